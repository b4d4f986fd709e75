// What the desktop player watches while a game runs: Ctrl-C and SIGTERM, which end the run through
// the game's own quit sequence; start-up waiting on the player, said once in the terminal with the
// option that answers it in a headless run; the entry script failing, which ends the run with
// status 2; and, when asked, the frame times.
#pragma once

#include <chrono>
#include <vector>

namespace nacre::tools {

class RunWatch {
public:
    RunWatch(bool headless, bool stats);
    ~RunWatch();
    RunWatch(const RunWatch&) = delete;
    RunWatch& operator=(const RunWatch&) = delete;

    // The run should stop now: the entry script failed.
    bool stopRequested() const { return m_entryFailed; }
    // 0 for a clean run, 2 when the game's entry script failed to load or run.
    int status() const { return m_entryFailed ? 2 : 0; }
    // The frame statistics line, when asked for (median, 99th percentile and longest frame).
    void report() const;

private:
    void onFrame();
    void onFrameEnd();

    bool m_headless;
    bool m_stats;
    bool m_entryFailed = false;
    int m_frame = 0;
    int m_waitChecks = 0;
    int m_saidWait = 0;
    bool m_startupOver = false;
    std::vector<int> m_hooks;
    std::vector<float> m_frameMs;
    std::chrono::steady_clock::time_point m_lastFrameEnd{};
};

} // namespace nacre::tools
