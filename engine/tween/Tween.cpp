/*
 * Runs a timeline made of a delay followed by repeated loops. Stepping, jumping and completing all
 * go through moveTo, which turns a position into a loop number and a time within that loop, then
 * shows the state and fires the callbacks. show mirrors the time for yoyo loops and passes it to
 * the subclass's apply. Callbacks may call back into the same tween, so m_killed and m_generation
 * tell a step in progress that it is out of date.
 */
#include "engine/tween/Tween.h"

#include "engine/core/Log.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

namespace nacre {

void Tween::fire(const TweenCallback& f)
{
    if (!f)
        return;
    // A failing callback (a script error, mostly) must not stop the frame or the other tweens.
    try {
        f();
    } catch (const std::exception& e) {
        Log::error(std::string("Tween callback failed: ") + e.what());
    } catch (...) {
        Log::error("Tween callback failed");
    }
}

Tween& Tween::setEase(Ease ease)
{
    m_ease = ease;
    return *this;
}

Tween& Tween::setLoops(int loops, LoopType type)
{
    // Zero becomes one loop and any negative count becomes -1, so moveTo can take m_loops - 1 as
    // the index of the last loop.
    m_loops = loops < 0 ? -1 : (loops == 0 ? 1 : loops);
    m_loopType = type;
    return *this;
}

Tween& Tween::setDelay(float seconds)
{
    // Negative and NaN delays both fail the comparison and become 0.
    m_delay = seconds > 0 ? seconds : 0;
    return *this;
}

Tween& Tween::setUpdate(bool unscaled)
{
    m_unscaled = unscaled;
    return *this;
}

Tween& Tween::setAutoKill(bool autoKill)
{
    m_autoKill = autoKill;
    return *this;
}

Tween& Tween::onStart(TweenCallback f)
{
    m_onStart = std::move(f);
    return *this;
}
Tween& Tween::onUpdate(TweenCallback f)
{
    m_onUpdate = std::move(f);
    return *this;
}
Tween& Tween::onStepComplete(TweenCallback f)
{
    m_onStepComplete = std::move(f);
    return *this;
}
Tween& Tween::onComplete(TweenCallback f)
{
    m_onComplete = std::move(f);
    return *this;
}
Tween& Tween::onKill(TweenCallback f)
{
    m_onKill = std::move(f);
    return *this;
}

void Tween::play() { m_playing = true; }
void Tween::pause() { m_playing = false; }
void Tween::togglePause() { m_playing = !m_playing; }

double Tween::fullDuration() const
{
    if (m_loops < 0)
        return std::numeric_limits<double>::infinity();
    // A delay of 0.5 with three loops of 2 seconds gives 6.5.
    return double(m_delay) + double(duration()) * m_loops;
}

void Tween::rewindQuietly()
{
    m_position = 0;
    m_started = false;
    m_complete = false;
    m_shownLoop = -1;
    m_shownTime = -1;
    m_completedLoops = 0;
    // A moveTo further up the call stack sees the new number and returns without writing over the
    // state reset here.
    ++m_generation;
}

void Tween::restart()
{
    if (m_killed)
        return;
    rewindQuietly();
    m_playing = true;
}

void Tween::complete()
{
    if (m_killed || m_complete)
        return;
    if (m_loops < 0) {
        // With delay 1, loops of 2 seconds and position 6, five seconds are played, so loop 2 is
        // current, m_loops becomes 3 and the end lies at 7.
        double dur = duration();
        double into = std::max(0.0, m_position - m_delay);
        double loop = dur > 0 ? std::floor(into / dur) : 0;
        // The current loop becomes the last one.
        m_loops = int(std::min(loop + 1, 1e9));
    }
    moveTo(fullDuration());
}

void Tween::kill(bool andComplete)
{
    if (m_killed)
        return;
    if (andComplete)
        complete();
    if (m_killed) // completing killed it already
        return;
    // Set before the callback, so a kill made from inside it returns at once and onKill fires
    // once.
    m_killed = true;
    m_playing = false;
    fire(m_onKill);
}

void Tween::gotoTime(float seconds, bool andPlay)
{
    if (m_killed)
        return;
    // Going back starts over, so what lies before the new time has happened exactly once.
    if (seconds < m_position)
        rewindQuietly();
    moveTo(seconds);
    if (andPlay)
        m_playing = true;
    else
        m_playing = false;
}

void Tween::advance(double seconds)
{
    if (!m_playing || m_killed || m_parent)
        return;
    moveTo(m_position + seconds);
}

void Tween::moveTo(double pos)
{
    if (m_killed)
        return;
    const uint64_t generation = m_generation;
    // A callback may kill, restart or move this tween; the rest of the step is then stale.
    auto stale = [&] { return m_killed || m_generation != generation; };

    const double total = fullDuration();
    pos = std::clamp(pos, 0.0, total);
    const bool backwards = pos < m_position;
    // Stored before any callback runs, so a callback that reads the position or calls gotoTime
    // works from the new time.
    m_position = pos;
    if (pos < m_delay || (m_complete && !backwards))
        return;
    if (!m_started) {
        m_started = true;
        m_shownLoop = 0;
        m_shownTime = -1;
        fire(m_onStart);
        if (stale())
            return;
    }

    const double dur = duration();
    const double t = pos - m_delay;
    int loop = 0;
    double local = 0;
    // With three loops of 2 seconds, t = 5 is loop 2 at 1. At t = 6 the division gives loop 3,
    // which does not exist, so the end of loop 2 is shown instead.
    if (dur > 0) {
        double l = std::floor(t / dur);
        loop = l > 1e9 ? int(1e9) : int(l);
        local = t - loop * dur;
        if (m_loops >= 0 && loop >= m_loops) {
            loop = m_loops - 1;
            local = dur;
        }
    } else {
        // Loops without length all pass at once: a finite tween goes straight to its last loop, an
        // endless one stays in loop 0.
        loop = m_loops < 0 ? 0 : m_loops - 1;
    }

    // Finish every loop passed since the last step.
    while (m_shownLoop < loop) {
        // Going from t = 1.5 to 4.5 with 2-second loops ends loops 0 and 1 here, then shows loop 2
        // at 0.5 below.
        show(m_shownLoop, dur);
        if (stale())
            return;
        ++m_completedLoops;
        fire(m_onStepComplete);
        if (stale())
            return;
        ++m_shownLoop;
        m_shownTime = -1;
    }
    show(loop, local);
    if (stale())
        return;
    fire(m_onUpdate);
    if (stale())
        return;

    // The loop above stops short of the last loop, so that one's step callback fires here, before
    // onComplete.
    if (pos >= total && !m_complete) {
        m_complete = true;
        m_completedLoops = m_loops;
        fire(m_onStepComplete);
        if (stale())
            return;
        fire(m_onComplete);
        if (stale())
            return;
        if (m_autoKill && !m_parent)
            kill();
    }
}

void Tween::show(int loop, double local)
{
    const double dur = duration();
    const bool back = m_loopType == LoopType::Yoyo && loop % 2 == 1;
    // In loop 1 of a 2-second yoyo, a local time of 0.5 becomes 1.5. The previous time is mirrored
    // the same way, and -1 stands for nothing shown yet in this loop.
    double time = back ? dur - local : local;
    double previous = m_shownTime < 0 ? -1 : (back ? dur - m_shownTime : m_shownTime);
    // Stored before apply, whose setter may move this tween again; storing it afterwards would
    // overwrite what the nested step recorded.
    m_shownTime = local;
    apply(loop, time, previous, back);
}

} // namespace nacre
