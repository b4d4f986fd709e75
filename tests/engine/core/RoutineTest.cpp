// Routines on the simulated clock: each kind of wait, nesting, and stopping.
#include "engine/core/Routine.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "engine/core/WorkerPool.h"
#include "support/EngineFixture.h"

using namespace nacre;

namespace {

std::vector<std::string> g_all;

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
        co_await NextFrame{};
        throw std::runtime_error("routine broke");
    }
};

struct RoutineTest : test::EngineFixture {
    Runner* runner = nullptr;
    void SetUp() override
    {
        EngineFixture::SetUp();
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
    runner->flag = true;
    frames(1);
    EXPECT_EQ(runner->trace, (std::vector<std::string>{"flag@5"}));
}

TEST_F(RoutineTest, ParentResumesOnTheFrameAfterChildEnded)
{
    runner->startRoutine(runner->parent());
    EXPECT_EQ(runner->trace, (std::vector<std::string>{"parent0@1", "child0@1"}));
    frames(2);
    EXPECT_EQ(runner->trace, (std::vector<std::string>{"parent0@1", "child0@1", "child1@2", "parent1@3"}));
}

TEST_F(RoutineTest, WaitsForBackgroundJob)
{
    runner->startRoutine(runner->waitJob());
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
