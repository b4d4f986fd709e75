/*
 * Keeps tweens and callbacks in a list sorted by start time and plays them from one clock. Adding
 * a tween first adopts it, which marks it as owned and rewinds it, then places it and stretches
 * the length if needed. Each step compares the previous and current time with each item's span,
 * moves the tweens it touches to their local time and fires the callbacks it crosses. A negative
 * previous time marks the start of a loop.
 */
#include "engine/tween/Sequence.h"

#include "engine/core/Log.h"

#include <algorithm>

namespace nacre {

std::shared_ptr<Sequence> Sequence::make()
{
    return std::make_shared<Sequence>(Key{});
}

bool Sequence::adopt(const TweenPtr& tween)
{
    if (!tween || tween.get() == this) {
        Log::warning("Failed to add a tween to a sequence: no tween, or the sequence itself.");
        return false;
    }
    if (tween->m_parent || !tween->isActive()) {
        Log::warning("Failed to add a tween to a sequence: it is already in one, or was killed.");
        return false;
    }
    // An endless child would have no finite length to place later items after.
    if (tween->loops() < 0) {
        Log::warning("An endless tween added to a sequence plays once.");
        tween->setLoops(1, tween->loopType());
    }
    // From now on the sequence plays it; the manager lets it go.
    tween->m_parent = true;
    tween->rewindQuietly();
    return true;
}

void Sequence::add(Item item)
{
    double end = item.at + (item.tween ? item.tween->fullDuration() : 0);
    // The upper bound puts an item after those with the same start, which keeps the order of
    // adding.
    auto pos = std::upper_bound(m_items.begin(), m_items.end(), item.at,
                                [](double at, const Item& i) { return at < i.at; });
    m_lastStart = item.at;
    m_items.insert(pos, std::move(item));
    m_length = std::max(m_length, end);
}

Sequence& Sequence::append(const TweenPtr& tween)
{
    if (adopt(tween))
        add({m_length, tween, {}});
    return *this;
}

Sequence& Sequence::appendInterval(float seconds)
{
    if (seconds > 0)
        m_length += seconds;
    // A join straight after an interval therefore starts at the interval's end.
    m_lastStart = m_length;
    return *this;
}

Sequence& Sequence::appendCallback(TweenCallback callback)
{
    add({m_length, nullptr, std::move(callback)});
    return *this;
}

Sequence& Sequence::join(const TweenPtr& tween)
{
    if (adopt(tween)) {
        // Joining a 3 second tween to a 2 second one appended at 0 also starts it at 0; the length
        // becomes 3, where the next append goes.
        double at = m_lastStart;
        add({at, tween, {}});
        m_lastStart = at;
    }
    return *this;
}

Sequence& Sequence::prepend(const TweenPtr& tween)
{
    if (!adopt(tween))
        return *this;
    double shift = tween->fullDuration();
    // Shifting every start by the same amount keeps the list sorted, and the new item at 0 can go
    // straight to the front.
    for (auto& i : m_items)
        i.at += shift;
    m_length += shift;
    m_items.insert(m_items.begin(), Item{0, tween, {}});
    return *this;
}

Sequence& Sequence::prependInterval(float seconds)
{
    if (seconds <= 0)
        return *this;
    for (auto& i : m_items)
        i.at += seconds;
    m_length += seconds;
    return *this;
}

Sequence& Sequence::insert(float atSeconds, const TweenPtr& tween)
{
    if (adopt(tween))
        add({std::max(0.f, atSeconds), tween, {}});
    return *this;
}

Sequence& Sequence::insertCallback(float atSeconds, TweenCallback callback)
{
    double at = std::max(0.f, atSeconds);
    add({at, nullptr, std::move(callback)});
    m_length = std::max(m_length, at);
    return *this;
}

void Sequence::rewindQuietly()
{
    Tween::rewindQuietly();
    for (auto& i : m_items)
        if (i.tween)
            i.tween->rewindQuietly();
}

bool Sequence::dueBetween(double previous, double time) const
{
    for (const auto& i : m_items) {
        if (i.at > time)
            break; // sorted by start
        // A tween counts until its end has been reached, so one that is already running is due on
        // every frame; a callback counts only when its start is crossed.
        if (i.tween ? previous < i.at + i.tween->fullDuration() : previous < i.at)
            return true;
    }
    return false;
}

void Sequence::apply(int, double time, double previous, bool backwards)
{
    const uint64_t generation = m_generation;
    // A child or callback may end this sequence or change its generation, so this is checked after
    // each item and the rest of the step is dropped.
    auto stale = [&] { return !isActive() || m_generation != generation; };
    // The start of a loop is never skipped, since the children must be rewound.
    if (!backwards && previous >= 0 && !dueBetween(previous, time))
        return; // waiting inside an interval: the usual frame of a delayed call
    // Copy: a callback may add items.
    std::vector<Item> items = m_items;
    if (!backwards) {
        // Each forward loop plays its children from their start again.
        if (previous < 0)
            for (auto& i : items)
                if (i.tween)
                    i.tween->rewindQuietly();
        for (auto& i : items) {
            if (i.tween) {
                double full = i.tween->fullDuration();
                // A long frame still lands a child on its end: for one at 1 lasting 2, a step from
                // 2.5 to 4 moves it to 2, and the next step leaves it alone.
                if (time >= i.at && previous < i.at + full)
                    i.tween->moveTo(std::min(time - i.at, full));
            } else if (previous < i.at && i.at <= time) {
                fire(i.callback);
            }
            if (stale())
                return;
        }
        return;
    }
    // A yoyo's way back: the end's callbacks ran at the turn, those at the start run last.
    double from = previous < 0 ? m_length : previous;
    // Items are undone in reverse order, latest start first.
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        if (it->tween) {
            // A child whose start is passed lands on 0: for one at 1, a step back from 2 to 0.5
            // gives -0.5, raised to 0.
            if (time < it->at + it->tween->fullDuration() && from > it->at)
                it->tween->moveTo(std::max(time - it->at, 0.0));
        } else if (time <= it->at && it->at < from) {
            fire(it->callback);
        }
        if (stale())
            return;
    }
}

} // namespace nacre
