// The frame loop: one call runs one whole frame through every phase, on a real or simulated clock.
#pragma once

#include "engine/core/Clock.h"

#include <functional>
#include <memory>

namespace nacre {

enum class FramePhase {
    Poll,        // the system's events and replayed input are fed in, after named-object messages
    Input,       // input is processed (the event system), after Poll
    FixedUpdate, // after the behaviours' fixed updates, once per fixed step (physics)
    Animation,   // after the updates and routine steps, before the late updates
    LateUpdate,  // after the behaviours' late updates
    Tween,       // tween steps
    Render,      // drawing
    EndOfFrame,  // after deferred destruction
};

class Player {
public:
    explicit Player(std::unique_ptr<Clock> clock = std::make_unique<SimulatedClock>());
    ~Player();

    void runFrame();
    void runFrames(int count);
    // Frames until the predicate holds, the game quits or maxFrames ran; returns frames run.
    int runUntil(const std::function<bool()>& done, int maxFrames);
    // Frames until this many seconds of game time have passed (or the game quits).
    int runForSeconds(double seconds);
    // Sends the quit notification once and destroys every object.
    void shutdown();

    Clock& clock() { return *m_clock; }
    bool quitting() const;

    // Extension points for subsystems outside the core; hooks run in the order added.
    static int addHook(FramePhase phase, std::function<void()> hook);
    static void removeHook(int id);

private:
    std::unique_ptr<Clock> m_clock;
    bool m_first = true;
    double m_lastStart = 0;
    double m_fixedAccumulator = 0;
};

} // namespace nacre
