// Routines on the simulated clock: each kind of wait, nesting, and stopping.
#include "engine/core/Routine.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "engine/core/WorkerPool.h"
#include "support/EngineFixture.h"

using namespace nacre;

namespace {

// Copy of the marks that outlives their Runner, for checks after the object is destroyed.
std::vector<std::string> g_all;

// The coroutines leave their steps in trace as name@frame, such as "next@2", so one comparison
// checks both order and timing.
struct Runner : Behaviour {
    std::vector<std::string> trace;
    bool flag = false;
    std::shared_ptr<BackgroundJob> job;

    void mark(const std::string& what)
    {
        trace.push_back(what + "@" + std::to_string(Time::frameCount()));
        g_all.push_back(trace.back());
    }

    Routine frames()
    {
        mark("begin");
        co_await NextFrame{};
        mark("next");
        co_await NextFrame{};
        mark("end");
    }
    Routine seconds()
    {
        mark("s0");
        co_await WaitSeconds{0.5f};
        mark("s1");
    }
    Routine until()
    {
        // The lambda reads flag through this at each test, so the Runner must live as long as the
        // wait.
        co_await WaitUntil{[this] { return flag; }};
        mark("flag");
    }
    Routine child()
    {
        mark("child0");
        co_await NextFrame{};
        mark("child1");
    }
    Routine parent()
    {
        mark("parent0");
        co_await child();
        mark("parent1");
    }
    Routine waitJob()
    {
        // Kept in a member so the test can ask for the outcome after the routine has ended.
        job = WorkerPool::run([] {});
        co_await job;
        mark("job");
    }
    Routine forever()
    {
        for (;;) {
            co_await NextFrame{};
            mark("tick");
        }
    }
    Routine failing()
    {
        // Waits first, so that the throw happens in a later frame and not inside startRoutine.
        co_await NextFrame{};
        throw std::runtime_error("routine broke");
    }
    // Records the frame it was due on (the first after `start` whose time reached its end) and
    // the frame it resumed on.
    Routine sleeper(std::string name, float s, bool real, std::shared_ptr<int> token)
    {
        mark(name + "0");
        uint64_t start = Time::frameCount();
        // Worked out before the wait, from the clock that the wait will use, so the test can find
        // the due frame on its own.
        double until = (real ? Time::unscaledTime() : Time::time()) + s;
        if (real)
            co_await WaitRealSeconds{s};
        else
            co_await WaitSeconds{s};
        mark(name + "1");
        resumed.push_back({start, until, real, Time::frameCount()});
        (void)token;
    }
    Routine clockLog()
    {
        for (;;) {
            // Logs both clocks in the start frame too, then once per frame.
            times.push_back({Time::frameCount(), Time::time(), Time::unscaledTime()});
            co_await NextFrame{};
        }
    }
    struct Resume {
        uint64_t start;
        double until;
        bool real;
        uint64_t frame;
    };
    std::vector<Resume> resumed;
    struct FrameTime {
        uint64_t frame;
        double time, unscaled;
    };
    std::vector<FrameTime> times;
};

struct RoutineTest : test::EngineFixture {
    Runner* runner = nullptr;
    void SetUp() override
    {
        EngineFixture::SetUp();
        // The list is global and would otherwise carry marks over from the test before.
        g_all.clear();
        runner = SceneObject::create("runner")->addComponent<Runner>();
        frames(1); // frame 1
    }
};

} // namespace

TEST_F(RoutineTest, FirstStepRunsInsideStartAndLaterStepsOnLaterFrames)
{
    auto h = runner->startRoutine(runner->frames());
    EXPECT_EQ(runner->trace, (std::vector<std::string>{"begin@1"}));
    EXPECT_TRUE(h.isRunning());
    frames(2);
    EXPECT_EQ(runner->trace, (std::vector<std::string>{"begin@1", "next@2", "end@3"}));
    frames(1);
    EXPECT_FALSE(h.isRunning());
}

TEST_F(RoutineTest, WaitSecondsUsesGameTime)
{
    runner->startRoutine(runner->seconds());
    seconds(0.45);
    // 0.45 s is short of the 0.5 s wait, so only "s0" is there; 0.1 s more passes it.
    EXPECT_EQ(runner->trace.size(), 1u);
    seconds(0.1);
    ASSERT_EQ(runner->trace.size(), 2u);
    EXPECT_GE(Time::time(), 0.5);
}

TEST_F(RoutineTest, WaitUntilIsTestedOncePerFrame)
{
    runner->startRoutine(runner->until());
    frames(3);
    EXPECT_TRUE(runner->trace.empty());
    // Frame 4 has passed by now, so the change is seen in frame 5.
    runner->flag = true;
    frames(1);
    EXPECT_EQ(runner->trace, (std::vector<std::string>{"flag@5"}));
}

TEST_F(RoutineTest, ParentResumesOnTheFrameAfterChildEnded)
{
    runner->startRoutine(runner->parent());
    EXPECT_EQ(runner->trace, (std::vector<std::string>{"parent0@1", "child0@1"}));
    // The child ends in frame 2, and the parent goes on in frame 3, not in the same step.
    frames(2);
    EXPECT_EQ(runner->trace, (std::vector<std::string>{"parent0@1", "child0@1", "child1@2", "parent1@3"}));
}

TEST_F(RoutineTest, WaitsForBackgroundJob)
{
    runner->startRoutine(runner->waitJob());
    // Without this the worker could still be busy when frame 2 starts, and the resume frame would
    // vary.
    WorkerPool::waitIdle();
    frames(1); // completion drained at the start of frame 2, seen by the routine step of frame 2
    EXPECT_EQ(runner->trace, (std::vector<std::string>{"job@2"}));
    EXPECT_TRUE(runner->job->succeeded());
}

TEST_F(RoutineTest, StopsByHandleAndWithItsOwner)
{
    auto h = runner->startRoutine(runner->forever());
    frames(2);
    runner->stopRoutine(h);
    frames(2);
    EXPECT_EQ(runner->trace.size(), 2u);

    // The first routine ticked in frames 2 and 3. This one ticks in frame 6 and, with its object
    // already marked for destruction, in frame 7, which makes the 4 in g_all.
    runner->startRoutine(runner->forever());
    frames(1);
    World::get().destroy(runner->sceneObject());
    frames(3);
    EXPECT_EQ(g_all.size(), 4u); // destruction waits for the end of the next frame, which still ticks once
}

TEST_F(RoutineTest, ExceptionEndsRoutineWithLogLine)
{
    auto h = runner->startRoutine(runner->failing());
    frames(2);
    EXPECT_FALSE(h.isRunning());
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "routine broke"));
}

TEST_F(RoutineTest, TimedWaitsResumeOnTheFrameTheyAreDueInTheOrderStarted)
{
    runner->startRoutine(runner->clockLog());
    auto none = std::shared_ptr<int>();
    runner->startRoutine(runner->sleeper("a", 0.05f, false, none));
    runner->startRoutine(runner->forever());
    runner->startRoutine(runner->sleeper("b", 0.05f, false, none));
    // The routine holds a copy of this pointer as a parameter, so the count falls back to 1 only
    // once its coroutine frame is destroyed.
    auto token = std::make_shared<int>(0);
    auto stopped = runner->startRoutine(runner->sleeper("gone", 0.05f, false, token));
    // Many sleepers of both clocks at once, with the game clock slowed for a while.
    for (int i = 0; i < 300; ++i)
        runner->startRoutine(runner->sleeper("s", float(i % 13) / 60.0f, i % 3 == 0, none));
    frames(1);
    runner->stopRoutine(stopped);
    frames(1);
    EXPECT_EQ(token.use_count(), 1); // a stopped sleeper is let go at once, not when it would be due
    // Game time now falls behind real time. Of the 300 sleepers above, 100 wait on real time and
    // 200 on game time, for 0 to 12/60 s, so mixing up the clocks would show as a wrong frame.
    Time::setTimeScale(0.5f);
    frames(10);
    Time::setTimeScale(1);
    frames(30);

    // Index of the first mark with this name, or the size of trace if there is none.
    auto at = [&](const std::string& what) {
        auto it = std::find_if(runner->trace.begin(), runner->trace.end(), [&](const std::string& t) {
            return t.rfind(what + "@", 0) == 0;
        });
        return it - runner->trace.begin();
    };
    ASSERT_LT(size_t(at("b1")), runner->trace.size());
    // substr(3) drops "a1@" or "b1@" and leaves the frame number.
    EXPECT_EQ(runner->trace[size_t(at("a1"))].substr(3), runner->trace[size_t(at("b1"))].substr(3));
    // On that frame: a, then the ticker started between them, then b.
    EXPECT_LT(at("a1"), at("b1"));
    EXPECT_EQ(runner->trace[size_t(at("a1")) + 1], "tick@" + runner->trace[size_t(at("a1"))].substr(3));
    EXPECT_EQ(std::count(runner->trace.begin(), runner->trace.end(), "gone1@" + runner->trace[size_t(at("a1"))].substr(3)), 0);
    EXPECT_EQ(std::count_if(runner->trace.begin(), runner->trace.end(), [](const std::string& t) { return t.rfind("gone1", 0) == 0; }), 0);

    // a, b and the 300 from the loop; the stopped one never gets to its record.
    ASSERT_EQ(runner->resumed.size(), 302u);
    for (const auto& r : runner->resumed) {
        // The first frame after the start whose clock reached the end.
        uint64_t due = 0;
        // Only frames after the start count, so a wait of 0 s is due one frame later. The log is
        // in frame order, so the first match is the earliest; with no match due stays 0 and the
        // comparison fails.
        for (const auto& f : runner->times)
            if (f.frame > r.start && (r.real ? f.unscaled : f.time) >= r.until) {
                due = f.frame;
                break;
            }
        EXPECT_EQ(r.frame, due) << "started @" << r.start << (r.real ? " real" : " game") << " until " << r.until;
    }
}
