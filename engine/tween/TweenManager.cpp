/*
 * Keeps one shared list of tweens and steps them from the frame loop. The factory functions and
 * add enter a tween with the current frame number, update advances the entries from earlier frames
 * and then drops those killed or taken into a sequence. The bulk operations walk the same list.
 */
#include "engine/tween/TweenManager.h"

#include "engine/core/Player.h"
#include "engine/core/Time.h"

#include <vector>

namespace nacre {

namespace {

struct Entry {
    // Shared ownership: a tween that nobody else holds plays on until it is dropped from the list.
    TweenPtr tween;
    uint64_t frame; // the frame it was added in
};

std::vector<Entry>& entries()
{
    static std::vector<Entry> e;
    return e;
}

template <class F>
int forEachLive(F f)
{
    // Copy: a callback may add or kill tweens.
    auto list = entries();
    int n = 0;
    // The state is tested as the walk reaches each tween, so one killed by an earlier callback is
    // skipped and not counted.
    for (auto& e : list)
        if (e.tween->isActive() && !e.tween->inSequence()) {
            f(*e.tween);
            ++n;
        }
    return n;
}

} // namespace

std::shared_ptr<Tweener> TweenManager::to(Tweener::Getter getter, Tweener::Setter setter, float endValue,
                                          float duration)
{
    auto t = Tweener::make(std::move(getter), std::move(setter), endValue, duration);
    add(t);
    return t;
}

std::shared_ptr<Tweener> TweenManager::fromTo(Tweener::Setter setter, float startValue, float endValue, float duration)
{
    auto t = Tweener::make(std::move(setter), startValue, endValue, duration);
    add(t);
    return t;
}

std::shared_ptr<Sequence> TweenManager::sequence()
{
    auto s = Sequence::make();
    add(s);
    return s;
}

void TweenManager::add(const TweenPtr& tween)
{
    if (!tween)
        return;
    // A second entry for the same tween would step it twice per frame.
    for (auto& e : entries())
        if (e.tween == tween)
            return;
    entries().push_back({tween, Time::frameCount()});
}

void TweenManager::update(double deltaTime, double unscaledDeltaTime)
{
    auto& list = entries();
    const uint64_t frame = Time::frameCount();
    // By index: callbacks may add tweens, which wait for the next frame.
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].frame == frame)
            continue;
        // This copy keeps the tween alive if a callback clears the list or makes it reallocate.
        TweenPtr t = list[i].tween;
        t->advance(t->isUnscaled() ? unscaledDeltaTime : deltaTime);
    }
    // Removal waits until the walk is over, so the indexes stay valid during it.
    std::erase_if(list, [](const Entry& e) { return !e.tween->isActive() || e.tween->inSequence(); });
}

int TweenManager::killAll(bool complete)
{
    return forEachLive([complete](Tween& t) { t.kill(complete); });
}

int TweenManager::pauseAll()
{
    return forEachLive([](Tween& t) { t.pause(); });
}

int TweenManager::playAll()
{
    return forEachLive([](Tween& t) { t.play(); });
}

size_t TweenManager::activeCount()
{
    size_t n = 0;
    for (auto& e : entries())
        n += e.tween->isActive() && !e.tween->inSequence();
    return n;
}

void TweenManager::clear()
{
    // Moved out first: destroying a tween may release script functions that touch the list.
    auto old = std::move(entries());
    // A moved-from vector has no promised contents, so it is emptied explicitly. The old tweens
    // are destroyed on return, when the list is already empty.
    entries().clear();
}

void registerTweenTypes()
{
    static bool done = false;
    // A second hook would advance the tweens twice per frame.
    if (done)
        return;
    done = true;
    Player::addHook(FramePhase::Tween, [] { TweenManager::update(Time::deltaTime(), Time::unscaledDeltaTime()); });
}

} // namespace nacre
