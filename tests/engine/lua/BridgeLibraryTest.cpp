/*
 * Checks the script library for beats, coroutines and value types by running Lua snippets and
 * reading the results back as C++ values. The fixture puts a LuaLooper on a scene object and hands
 * it the script state; from then on frames(n) is what moves UpdateBeat handlers and waiting
 * coroutines forward. Snippets keep their traces in Lua globals, because a later run or eval is a
 * separate chunk and cannot see an earlier chunk's locals.
 */
#include "LuaTestState.h"

#include "engine/core/SceneObject.h"
#include "engine/lua/LuaLooper.h"

using namespace nacre;

class BridgeLibraryTest : public test::LuaTestState {
protected:
    void SetUp() override
    {
        LuaTestState::SetUp();
        SceneObject::create("Boot")->addComponent<LuaLooper>()->setState(*state);
    }
};

TEST_F(BridgeLibraryTest, BeatHandlersAddAndRemoveEvenWhileRunning)
{
    // In frame one, obj and once are noted and the third handler registers late; frames two and
    // three then give obj and late. The check on the global added keeps that third handler from
    // registering late again.
    run(R"(
        seen = {}
        local obj = {name = 'obj'}
        function obj:tick() seen[#seen + 1] = self.name end
        local function once() seen[#seen + 1] = 'once' UpdateBeat:Remove(once) end
        local late = function() seen[#seen + 1] = 'late' end
        UpdateBeat:Add(obj.tick, obj)
        UpdateBeat:Add(once)
        UpdateBeat:Add(function() if not added then added = UpdateBeat:Add(late) end end))");
    frames(3);
    // A handler added during a beat runs from the next one; one removed during it stops at once.
    EXPECT_EQ(eval<std::string>("table.concat(seen, ',')"), "obj,once,obj,late,obj,late");
    // Remove takes the value Add returned here, while the handler above passed its own function.
    run("UpdateBeat:Remove(added) seen = {}");
    frames(1);
    EXPECT_EQ(eval<std::string>("table.concat(seen, ',')"), "obj");
    // The two left are obj.tick and the function that registered late; once and late are gone.
    EXPECT_EQ(eval<int>("UpdateBeat:Count()"), 2);
    EXPECT_NE(errorOf("UpdateBeat:Add(3)").find("UpdateBeat:Add expects a function"), std::string::npos);
}

TEST_F(BridgeLibraryTest, CoroutinesWaitForFramesGameTimeAndConditions)
{
    run(R"(
        trace = {}
        local function note(s) trace[#trace + 1] = s end
        coroutine.start(function()
          note('first')           -- runs inside start
          coroutine.step()
          note('frame')
          coroutine.wait(0.5)
          note('half')
          coroutine.waitUntil(function() return ready end)
          note('ready')
          coroutine.www(request)
          note('done')
        end)
        request = {isDone = false})");
    EXPECT_EQ(eval<std::string>("table.concat(trace, ',')"), "first");
    // Between frames is the start of the next one, so its wait is first counted on the one after.
    frames(1);
    EXPECT_EQ(eval<std::string>("table.concat(trace, ',')"), "first");
    frames(1);
    EXPECT_EQ(eval<std::string>("table.concat(trace, ',')"), "first,frame");
    // The half-second wait began in the second frame: 29 more frames fall short of it, and two
    // further ones pass it.
    frames(29);
    EXPECT_EQ(eval<std::string>("table.concat(trace, ',')"), "first,frame");
    frames(2);
    EXPECT_EQ(eval<std::string>("table.concat(trace, ',')"), "first,frame,half");
    run("ready = true");
    frames(1);
    run("request.isDone = true");
    frames(1);
    EXPECT_EQ(eval<std::string>("table.concat(trace, ',')"), "first,frame,half,ready,done");
    EXPECT_NE(errorOf("coroutine.wait(1)").find("must be called from inside a coroutine"), std::string::npos);
}

TEST_F(BridgeLibraryTest, AFailingCoroutineIsLoggedWithItsTraceback)
{
    run("coroutine.start(function() coroutine.step() error('routine failed') end)");
    EXPECT_NE(errorOf("coroutine.start(function() error('at once') end)").find("at once"), std::string::npos);
    // The routine steps once before failing, so its error comes up in the second frame. The count
    // of one below shows that it is not resumed or reported again.
    frames(2);
    EXPECT_EQ(log->count("routine failed"), 1u);
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "stack traceback:"));
}

TEST_F(BridgeLibraryTest, ValueTypes)
{
    EXPECT_EQ(eval<std::string>("tostring(Vector2(3, 4) + Vector2.one)"), "(4, 5)");
    EXPECT_EQ(eval<double>("Vector2(3, 4).magnitude"), 5);
    EXPECT_EQ(eval<std::string>("tostring(Vector3.Cross(Vector3.right, Vector3.up))"), "(0, 0, 1)");
    EXPECT_EQ(eval<std::string>("tostring(2 * Vector3(1, 2, 3) - Vector3.one)"), "(1, 3, 5)");
    // A factor of 2 is clamped to 1, which gives plain white instead of components of 2.
    EXPECT_EQ(eval<std::string>("tostring(Color.Lerp(Color.black, Color.white, 2))"), "RGBA(1, 1, 1, 1)");
    // Static values are fresh each time, so changing one changes no other.
    run("local z = Vector2.zero z.x = 9");
    EXPECT_EQ(eval<double>("Vector2.zero.x"), 0);
}
