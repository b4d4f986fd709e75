/*
 * Drives the game frame by frame: runFrame() updates the time state, takes in queued outside work,
 * runs the world's updates, the routines and the registered hooks in a fixed order, then lets the
 * clock wait. The other run methods repeat it until a count, a condition or a quit request stops
 * them. Hooks and time state are shared by the whole process, while the clock and the fixed-step
 * accumulator belong to one Player.
 */
#include "engine/core/Player.h"

#include "engine/core/Application.h"
#include "engine/core/Input.h"
#include "engine/core/Log.h"
#include "engine/core/MainThread.h"
#include "engine/core/Messages.h"
#include "engine/core/QualitySettings.h"
#include "engine/core/Routine.h"
#include "engine/core/SceneManager.h"
#include "engine/core/Settings.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

namespace nacre {

namespace {

struct Hook {
    int id;
    FramePhase phase;
    std::function<void()> fn;
};

// EndOfFrame must stay the last phase, or a later one would index past byPhase.
constexpr size_t kPhases = size_t(FramePhase::EndOfFrame) + 1;
using HookList = std::vector<std::function<void()>>;

struct Hooks {
    std::vector<Hook> all;
    // What each phase runs, made again only when hooks are added or removed: a frame copies no
    // list. A hook that adds or removes hooks changes the next run, not the one in progress.
    std::shared_ptr<const HookList> byPhase[kPhases];
    bool stale = true;
};

Hooks& hooks()
{
    static Hooks h;
    return h;
}
int g_nextHook = 1;

void runHooks(FramePhase phase)
{
    Hooks& h = hooks();
    if (h.stale) {
        for (size_t p = 0; p < kPhases; ++p) {
            auto list = std::make_shared<HookList>();
            for (auto& hook : h.all)
                if (size_t(hook.phase) == p)
                    list->push_back(hook.fn);
            h.byPhase[p] = std::move(list);
        }
        h.stale = false;
    }
    // This reference keeps the list alive if a hook changes the hooks and a nested run replaces
    // the entry.
    std::shared_ptr<const HookList> run = h.byPhase[size_t(phase)];
    for (auto& fn : *run) {
        try {
            fn();
        } catch (const std::exception& e) {
            Log::error(std::string("Failed to run a frame hook: ") + e.what());
        }
    }
}

// A long stall (a debugger, a suspended laptop) must not turn into a burst of catch-up frames.
constexpr double kMaxDelta = 1.0 / 3.0;
constexpr int kMaxFixedSteps = 8;

} // namespace

int Player::addHook(FramePhase phase, std::function<void()> hook)
{
    int id = g_nextHook++;
    hooks().all.push_back({id, phase, std::move(hook)});
    hooks().stale = true;
    return id;
}

void Player::removeHook(int id)
{
    auto& h = hooks().all;
    h.erase(std::remove_if(h.begin(), h.end(), [id](const Hook& x) { return x.id == id; }), h.end());
    hooks().stale = true;
}

Player::Player(std::unique_ptr<Clock> clock) : m_clock(std::move(clock)) {}

Player::~Player() = default;

bool Player::quitting() const { return Application::isQuitRequested(); }

void Player::runFrame()
{
    World& world = World::get();
    TimeState& t = Time::state();

    double start = m_clock->now();
    // The first frame has no predecessor, so its delta is 0. m_lastStart takes the uncapped start,
    // so time cut off by the cap is dropped, not made up later.
    double unscaled = m_first ? 0.0 : std::min(start - m_lastStart, kMaxDelta);
    m_first = false;
    m_lastStart = start;
    t.frameCount += 1;
    t.unscaledDelta = float(unscaled);
    t.delta = float(unscaled * t.timeScale);
    t.unscaledTime += unscaled;
    t.time += unscaled * t.timeScale;
    t.realtime = start;

    // Outside work comes in before the first phase, so this frame's hooks and updates already see
    // its effects.
    MainThread::drain();
    Messages::deliver();
    Input::newFrame();
    runHooks(FramePhase::Poll);
    runHooks(FramePhase::Input);

    m_fixedAccumulator += t.delta;
    for (int i = 0; i < kMaxFixedSteps && m_fixedAccumulator >= t.fixedDelta; ++i) {
        m_fixedAccumulator -= t.fixedDelta;
        t.inFixed = true;
        world.runFixedUpdates();
        runHooks(FramePhase::FixedUpdate);
        t.inFixed = false;
    }
    // Time beyond the step limit is discarded: with a step of 0.02 and a delta of 0.3, eight steps
    // use 0.16 and the other 0.14 is lost. A remainder of less than one step carries over to the
    // next frame.
    if (m_fixedAccumulator > t.fixedDelta)
        m_fixedAccumulator = 0;

    world.runStarts();
    world.runUpdates();
    world.routines().step();
    runHooks(FramePhase::Animation);
    world.runLateUpdates();
    runHooks(FramePhase::LateUpdate);
    runHooks(FramePhase::Tween);
    runHooks(FramePhase::Render);
    world.flushDestroyed();
    SceneManager::processPending();
    runHooks(FramePhase::EndOfFrame);
    Settings::flush();

    // s_quitSent is shared with shutdown(), so the notification goes out once, whichever comes
    // first.
    if (Application::s_quitRequested && !Application::s_quitSent) {
        Application::s_quitSent = true;
        world.broadcastQuit();
    }

    m_clock->pace(start, QualitySettings::frameInterval());
}

void Player::runFrames(int count)
{
    for (int i = 0; i < count && !quitting(); ++i)
        runFrame();
}

int Player::runUntil(const std::function<bool()>& done, int maxFrames)
{
    int n = 0;
    // The predicate is tested before each frame, so one that already holds runs no frame and gives
    // 0.
    while (n < maxFrames && !quitting() && !done()) {
        runFrame();
        ++n;
    }
    return n;
}

int Player::runForSeconds(double seconds)
{
    // Measured in scaled time: at a time scale of 0.5, one second takes two unscaled seconds.
    double end = Time::time() + seconds;
    return runUntil([end] { return Time::time() >= end; }, 1 << 30);
}

void Player::shutdown()
{
    if (!Application::s_quitSent) {
        Application::s_quitSent = true;
        // Sent before clear(), while there are still objects to hear it.
        World::get().broadcastQuit();
    }
    World::get().clear();
    Settings::save(); // the last chance: whatever the pause after a failure
}

// While background tasks are busy, frames go on but simulated time stands still, for up to
// m_holdLimit real seconds. After that it advances on every call even if work remains, because
// m_holding and its start time stay set until busy() turns false.
void SimulatedClock::pace(double, double)
{
    if (m_holdLimit > 0 && MainThread::busy()) {
        auto now = std::chrono::steady_clock::now();
        if (!m_holding) {
            m_holding = true;
            m_holdStart = now;
        }
        if (std::chrono::duration<double>(now - m_holdStart).count() < m_holdLimit) {
            // Woken by the completion itself, so a headless run waits no longer than the work.
            MainThread::waitForTask(std::chrono::microseconds(500));
            return;
        }
    } else {
        m_holding = false;
    }
    m_now += m_step;
}

RealClock::RealClock() : m_start(std::chrono::steady_clock::now()) {}

double RealClock::now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
}

void RealClock::pace(double frameStart, double targetFrameTime)
{
    // Counted from the frame's start, so the frame's own work shortens the sleep; an overrun gives
    // a negative wait and no sleep.
    double wait = frameStart + targetFrameTime - now();
    if (wait > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(wait));
}

} // namespace nacre
