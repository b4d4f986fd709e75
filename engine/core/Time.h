// Frame time as the game sees it; the frame loop is the only writer.
#pragma once

#include <cstdint>

namespace nacre {

struct TimeState {
    float delta = 0, unscaledDelta = 0;
    double time = 0, unscaledTime = 0, realtime = 0;
    uint64_t frameCount = 0;
    float fixedDelta = 0.02f;
    float timeScale = 1;
    bool inFixed = false;
};

class Time {
public:
    static float deltaTime() { return s.delta; }
    static float unscaledDeltaTime() { return s.unscaledDelta; }
    static double time() { return s.time; }
    static double unscaledTime() { return s.unscaledTime; }
    static double realtimeSinceStartup() { return s.realtime; }
    static uint64_t frameCount() { return s.frameCount; }
    static float fixedDeltaTime() { return s.fixedDelta; }
    static void setFixedDeltaTime(float v) { s.fixedDelta = v > 0 ? v : s.fixedDelta; }
    static float timeScale() { return s.timeScale; }
    static void setTimeScale(float v) { s.timeScale = v < 0 ? 0 : v; }
    // True while the fixed-update phase runs, so deltaTime reads the fixed step there.
    static bool inFixedStep() { return s.inFixed; }

    static TimeState& state() { return s; }
    static void reset() { s = TimeState{}; }

private:
    static inline TimeState s;
};

} // namespace nacre
