/*
 * Ties a running game to the terminal through hooks in the frame loop. The constructor installs
 * the signal handlers and the hooks, and the destructor undoes both. Each frame, onFrame turns a
 * recorded signal or a failed entry script into a quit request; until the Lua client is inited it
 * also samples what start-up is waiting for and warns when a wait lasts. With statistics on,
 * onFrameEnd collects the times that report() sums up in one line.
 */
#include "tools/nacre/RunWatch.h"

#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Player.h"
#include "shell/boot/StartupScene.h"
#include "shell/script/LuaClient.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>

namespace nacre::tools {

namespace {

// Zero means no signal is pending. A handler may interrupt any instruction, so it does no more
// than store into this type, which is written in one piece.
volatile std::sig_atomic_t g_signal = 0;

// Only records the signal; the frame loop quits at the next frame. The handler resets itself, so a
// second Ctrl-C ends a run that no longer answers.
void onSignal(int sig) { g_signal = sig; }

// The handling in force before the watch, put back by the destructor. There is one copy for the
// process, so two watches must not be alive at once.
struct sigaction g_oldInt, g_oldTerm;

// A wait this many frames long is said in the terminal; shorter ones pass unremarked.
constexpr int kWaitFrames = 30;
// Frames between two looks at start-up; 30 / 10 makes the third look in a row that finds a wait
// the one that speaks.
constexpr int kWaitCheck = 10;

std::string waitLine(StartupWait wait, bool headless)
{
    switch (wait) {
    case StartupWait::Agreement:
        return std::string("start-up waits for the player to accept the user agreement (stored setting \"xieyi\")") +
               (headless ? "; a headless run answers it with --pref xieyi=1, or an --input that clicks "
                           "'UpdatePanel/Panel/xieyi/btnOk'"
                         : "; accept it in the window, or start with --pref xieyi=1");
    case StartupWait::StoragePermission:
        return "start-up stops at the storage permission notice: android.permission.WRITE_EXTERNAL_STORAGE was "
               "refused; grant it in app.json (device.permissions.granted, or device.permissions.onRequest "
               "\"grant\"), then run again";
    case StartupWait::NewPackage:
        return std::string("start-up stops at the new-package prompt: the server's content needs a newer application "
                           "(its major version is above the packaged one)") +
               (headless ? "; an --input that clicks 'UpdatePanel/Panel/download/btnOk' opens the store page, "
                           "'.../btnCancel' quits"
                         : "");
    case StartupWait::None: break;
    }
    return {};
}

} // namespace

RunWatch::RunWatch(bool headless, bool stats) : m_headless(headless), m_stats(stats)
{
    g_signal = 0;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &sa, &g_oldInt);
    sigaction(SIGTERM, &sa, &g_oldTerm);
    m_hooks.push_back(Player::addHook(FramePhase::Input, [this] { onFrame(); }));
    if (m_stats)
        m_hooks.push_back(Player::addHook(FramePhase::EndOfFrame, [this] { onFrameEnd(); }));
}

RunWatch::~RunWatch()
{
    // The hooks capture this, so they must be gone before the object is.
    for (int h : m_hooks)
        Player::removeHook(h);
    sigaction(SIGINT, &g_oldInt, nullptr);
    sigaction(SIGTERM, &g_oldTerm, nullptr);
}

void RunWatch::onFrame()
{
    if (int sig = g_signal) {
        g_signal = 0;
        Log::info(std::string("nacre run: ") + (sig == SIGINT ? "interrupted (SIGINT)" : "asked to stop (SIGTERM)") +
                  "; quitting");
        Application::quit();
    }
    // m_entryFailed doubles as a latch: the failure is logged and the quit requested once, however
    // many frames still follow.
    if (!m_entryFailed && !LuaClient::startFailure().empty()) {
        m_entryFailed = true;
        Log::error("nacre run: the game's entry script failed; stopping with status 2");
        Application::quit();
    }
    // Start-up's waits are over once the scripts run; until then a look every few frames will do,
    // as finding the update screen walks the scene.
    if (m_startupOver || ++m_frame % kWaitCheck != 0)
        return;
    if (LuaClient* client = LuaClient::Instance(); client && client->isInited()) {
        m_startupOver = true;
        return;
    }
    StartupWait wait = startupWait();
    if (wait == StartupWait::None) {
        m_waitChecks = 0;
        return;
    }
    // Testing for equality, not for "at least", speaks once per unbroken stretch of waiting.
    // m_saidWait also keeps the same wait quiet if it comes back after a look that found none.
    if (++m_waitChecks == kWaitFrames / kWaitCheck && m_saidWait != int(wait)) {
        m_saidWait = int(wait);
        Log::warning("nacre run: " + waitLine(wait, m_headless));
    }
}

void RunWatch::onFrameEnd()
{
    auto now = std::chrono::steady_clock::now();
    // The first frame end has no predecessor and only sets the starting point, so n frame ends
    // give n - 1 times.
    if (m_lastFrameEnd != std::chrono::steady_clock::time_point{})
        m_frameMs.push_back(std::chrono::duration<float, std::milli>(now - m_lastFrameEnd).count());
    m_lastFrameEnd = now;
}

void RunWatch::report() const
{
    if (!m_stats)
        return;
    if (m_frameMs.empty()) {
        Log::info("nacre stats: too few frames to time");
        return;
    }
    std::vector<float> sorted = m_frameMs;
    std::sort(sorted.begin(), sorted.end());
    // Picks the nearest rank without interpolating: with 101 times, 0.5 gives index 50 and 0.99
    // gives index 99.
    auto at = [&](double q) { return sorted[std::min(sorted.size() - 1, size_t(q * double(sorted.size() - 1) + 0.5))]; };
    // Searched in the unsorted times, where the index still tells the frame. Index 0 is the time
    // that ended with frame 2, hence the + 2 when printed.
    size_t longest = size_t(std::max_element(m_frameMs.begin(), m_frameMs.end()) - m_frameMs.begin());
    char line[200];
    std::snprintf(line, sizeof line,
                  "nacre stats: %zu frames; frame time median %.3f ms, 99th percentile %.3f ms, longest %.3f ms "
                  "(frame %zu)",
                  sorted.size(), at(0.5), at(0.99), sorted.back(), longest + 2);
    Log::info(line);
}

} // namespace nacre::tools
