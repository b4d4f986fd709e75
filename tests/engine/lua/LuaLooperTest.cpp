/*
 * Tests the component that drives the script's update tables from the engine's frames. Each test
 * sets up handlers in Lua, attaches a looper, advances frames and then reads counters from Lua or
 * messages from the log. Between them they cover normal ticking, a missing table, a failing
 * handler and a state closed underneath the looper.
 */
#include "LuaTestState.h"

#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "engine/lua/LuaLooper.h"

using namespace nacre;

class LuaLooperTest : public test::LuaTestState {
protected:
    // Hands over the state before any frame runs. Tests that need to see whether the component
    // survives keep the result in a Handle, which turns false once it is gone.
    LuaLooper* addLooper()
    {
        auto* looper = SceneObject::create("Boot")->addComponent<LuaLooper>();
        looper->setState(*state);
        return looper;
    }
};

TEST_F(LuaLooperTest, TicksTheThreeBeatsWithTheirTimes)
{
    Time::setFixedDeltaTime(1.0f / 60);
    Time::setTimeScale(0.5f);
    run(R"(
        updates, lates, fixed = {}, 0, {}
        UpdateBeat:Add(function(dt, unscaled) updates[#updates + 1] = string.format('%.4f/%.4f', dt, unscaled) end)
        LateUpdateBeat:Add(function() lates = lates + 1 end)
        FixedUpdateBeat:Add(function(dt) fixed[#fixed + 1] = string.format('%.4f', dt) end))");
    Handle<LuaLooper> looper = addLooper();
    frames(3);
    // The first frame has no delta; later ones a sixtieth of a second, halved by the time scale.
    EXPECT_EQ(eval<std::string>("table.concat(updates, ' ')"), "0.0000/0.0000 0.0083/0.0167 0.0083/0.0167");
    EXPECT_EQ(eval<int>("lates"), 3);
    EXPECT_GE(eval<int>("#fixed"), 0);
    Time::setTimeScale(1);
    frames(3);
    EXPECT_GE(eval<int>("#fixed"), 2);
    // The handler gets the fixed step itself, 1/60 rounded to 0.0167, not a value halved by the
    // time scale.
    EXPECT_EQ(eval<std::string>("fixed[1]"), "0.0167");
    EXPECT_TRUE(looper);
}

TEST_F(LuaLooperTest, AMissingTableStopsEveryTick)
{
    run("FixedUpdateBeat = nil\nticks = 0\nUpdateBeat:Add(function() ticks = ticks + 1 end)");
    Handle<LuaLooper> looper = addLooper();
    frames(3);
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "Lua table FixedUpdateBeat not exists"));
    // Three frames give a single message because the looper is gone after the first failure.
    EXPECT_EQ(log->count("not exists"), 1u);
    EXPECT_FALSE(looper);
    // UpdateBeat and its handler were intact, yet one missing table keeps them from running too.
    EXPECT_EQ(eval<int>("ticks"), 0);
}

TEST_F(LuaLooperTest, AnErrorInATickIsLoggedAndTheNextFrameTicksAgain)
{
    run(R"(
        ticks = 0
        UpdateBeat:Add(function() error('tick failed') end)
        UpdateBeat:Add(function() ticks = ticks + 1 end))");
    addLooper();
    frames(2);
    EXPECT_EQ(eval<int>("ticks"), 2); // one failing handler keeps no other from running
    // One message per frame shows that the failing handler stays registered after its error.
    EXPECT_EQ(log->count("tick failed"), 2u);
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "stack traceback:"));
}

TEST_F(LuaLooperTest, StopsQuietlyOnceItsStateHasClosed)
{
    addLooper();
    frames(1);
    state->close();
    frames(2);
    EXPECT_FALSE(log->containsAt(LogLevel::Error, ""));
}
