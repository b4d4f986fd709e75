// The base of tweens and sequences: a timeline of delay plus loops of one duration, played by the
// tween manager once per frame (or by the sequence that holds it), with its callbacks.
#pragma once

#include "engine/tween/Ease.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace nacre {

enum class LoopType {
    Restart,     // each loop plays from the start
    Yoyo,        // every second loop plays backwards
    Incremental, // each loop goes on from where the last ended (float tweens; sequences restart)
};

class Tween;
using TweenPtr = std::shared_ptr<Tween>;
using TweenCallback = std::function<void()>;

class Tween : public std::enable_shared_from_this<Tween> {
public:
    virtual ~Tween() = default;
    Tween(const Tween&) = delete;
    Tween& operator=(const Tween&) = delete;

    // Settings; each returns the tween for chaining.
    Tween& setEase(Ease ease);
    // loops < 0 plays forever.
    Tween& setLoops(int loops, LoopType type = LoopType::Restart);
    Tween& setDelay(float seconds);
    // Unscaled: the tween ignores the time scale (and keeps playing while the game is paused by it).
    Tween& setUpdate(bool unscaled);
    // A finished tween is killed unless this is off; then it can be restarted.
    Tween& setAutoKill(bool autoKill);
    Tween& onStart(TweenCallback f);
    Tween& onUpdate(TweenCallback f);
    Tween& onStepComplete(TweenCallback f);
    Tween& onComplete(TweenCallback f);
    Tween& onKill(TweenCallback f);

    void play();
    void pause();
    void togglePause();
    // Back to the start, playing; nothing is called on the way back.
    void restart();
    // Jumps to the end, with the end's callbacks (an endless tween ends its current loop).
    void complete();
    // Ends the tween for good; with `complete`, it first jumps to its end.
    void kill(bool complete = false);
    // Moves to a time of the whole timeline (delay included) and, with `andPlay`, plays on.
    void gotoTime(float seconds, bool andPlay = false);

    bool isActive() const { return !m_killed; }
    bool isPlaying() const { return m_playing && !m_killed; }
    bool isComplete() const { return m_complete; }
    bool isUnscaled() const { return m_unscaled; }
    float delay() const { return m_delay; }
    // One loop's length.
    virtual float duration() const { return m_duration; }
    int loops() const { return m_loops; }
    // Delay and every loop; infinite for an endless tween.
    double fullDuration() const;
    // Time into the timeline, delay included.
    double position() const { return m_position; }
    int completedLoops() const { return m_completedLoops; }
    Ease ease() const { return m_ease; }
    LoopType loopType() const { return m_loopType; }
    // Held by a sequence, which plays it instead of the manager.
    bool inSequence() const { return m_parent; }

    // The manager's step.
    void advance(double seconds);

protected:
    Tween() = default;
    // Shows the state at `time` of loop `loop` (0-based). `previous` is the time shown last in this
    // loop, or negative at the loop's start; `backwards` for the reversed loops of a yoyo, whose
    // time runs from the duration down to 0.
    virtual void apply(int loop, double time, double previous, bool backwards) = 0;
    // Back to before the first step, without callbacks (sequences restarting their children).
    virtual void rewindQuietly();
    void setDuration(float seconds) { m_duration = seconds > 0 ? seconds : 0; }
    static void fire(const TweenCallback& f);
    // Reads a start value through a getter; a failing getter (a script error) is logged as a
    // failing callback is, and the value stays as it was.
    template <class T, class G>
    static void readStart(const G& getter, T& value)
    {
        if (getter)
            fire([&] { value = getter(); });
    }

private:
    friend class Sequence;
    void moveTo(double position);
    void show(int loop, double local);

    float m_duration = 0;
    float m_delay = 0;
    int m_loops = 1;
    LoopType m_loopType = LoopType::Restart;
    Ease m_ease = Ease::OutQuad;
    bool m_unscaled = false;
    bool m_autoKill = true;
    bool m_playing = true;
    bool m_killed = false;
    bool m_started = false;
    bool m_complete = false;
    bool m_parent = false;
    double m_position = 0;
    int m_shownLoop = -1;
    double m_shownTime = -1;
    int m_completedLoops = 0;
    uint64_t m_generation = 0;
    TweenCallback m_onStart, m_onUpdate, m_onStepComplete, m_onComplete, m_onKill;
};

} // namespace nacre
