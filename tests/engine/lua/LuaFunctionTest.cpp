#include "LuaTestState.h"

#include "engine/lua/LuaBinder.h"

using namespace nacre;
using LuaFunctionTest = test::LuaTestState;

namespace {
LuaFunction g_callback;
}

TEST_F(LuaFunctionTest, CallsWithPositionalValuesUntilReleased)
{
    run("got = {} function record(...) got = {...} return select('#', ...) end");
    LuaFunction f = state->getFunction("record");
    ASSERT_TRUE(f.isSet());
    f.call(1, "two", true, nullptr, 5.5);
    EXPECT_EQ(eval<std::string>("tostring(got[1]) .. got[2] .. tostring(got[3]) .. tostring(got[4]) .. got[5]"),
              "1twotruenil5.5");
    EXPECT_EQ(f.invoke<int>("a", "b"), 2);

    LuaFunction copy = f;
    f.release();
    EXPECT_FALSE(copy.isSet()); // release is for every copy of the reference
    try {
        copy.call();
        FAIL() << "a released reference was called";
    } catch (const LuaError& e) {
        EXPECT_NE(std::string(e.what()).find("released"), std::string::npos);
    }
}

TEST_F(LuaFunctionTest, AScriptErrorBecomesAnErrorOfTheCallerWithTraceback)
{
    run("function inner() error('broken') end\nfunction outer() inner() end");
    try {
        state->getFunction("outer").call();
        FAIL();
    } catch (const LuaError& e) {
        std::string m = e.what();
        EXPECT_NE(m.find("test:1: broken"), std::string::npos) << m;
        EXPECT_NE(m.find("stack traceback:"), std::string::npos) << m;
        EXPECT_NE(m.find("in function 'inner'"), std::string::npos) << m;
    }
    EXPECT_THROW(state->getFunction("outer").invoke<int>(), LuaError);
    run("function text() return 'x' end");
    EXPECT_THROW(state->getFunction("text").invoke<int>(), LuaError); // wrong result type
}

TEST_F(LuaFunctionTest, GlobalsAreLookedUpAtEveryCall)
{
    run("n = 0 function handler(a, b) n = n + a * b end  mod = {sub = {f = function(x) n = n + x end}}");
    EXPECT_TRUE(state->callGlobal("handler", true, 2, 3));
    run("function handler(a, b) n = n - a - b end"); // replaced at run time
    EXPECT_TRUE(state->callGlobal("handler", true, 2, 3));
    EXPECT_TRUE(state->callGlobal("mod.sub.f", true, 100));
    EXPECT_EQ(eval<int>("n"), 6 - 5 + 100);

    EXPECT_FALSE(state->callGlobal("missing", true));
    EXPECT_TRUE(log->containsAt(LogLevel::Warning, "Lua function missing not exists"));
    log->clear();
    EXPECT_FALSE(state->callGlobal("quiet", false));
    EXPECT_FALSE(state->getFunction("n", false).isSet()); // not a function
    EXPECT_FALSE(log->contains("not exists"));
}

TEST_F(LuaFunctionTest, ReferencesOutliveTheirStateSafely)
{
    run("function f() end");
    LuaFunction f = state->getFunction("f");
    LuaTable t = (run("t = {1, 2, 3, k = 'v'}"), state->getTable("t"));
    EXPECT_EQ(t.length(), 3u);
    EXPECT_EQ(t.get<std::string>("k"), "v");
    EXPECT_EQ(t.get<int>(2), 2);
    EXPECT_FALSE(t.get<int>("k").has_value());
    t.set("k", 7);
    EXPECT_EQ(eval<int>("t.k"), 7);
    state->close();
    EXPECT_FALSE(f.isSet());
    EXPECT_THROW(f.call(), LuaError);
    EXPECT_EQ(t.length(), 0u);
}

// C++ calling back into Lua from inside a coroutine, with compiled loops on both sides.
TEST_F(LuaFunctionTest, CallbacksFromInsideCoroutinesAndCompiledLoops)
{
    struct Hub {};
    LuaClass<Hub>(*state, "Hub")
        .function<[](LuaFunction f) { g_callback = std::move(f); }>("Keep")
        .function<[](int i) { return g_callback.invoke<int>(i); }>("Fire");
    run(R"(
        Hub.Keep(function(i) local s = 0 for k = 1, 50 do s = s + k end return s + i end)
        total = 0
        local co = coroutine.create(function()
          for i = 1, 2000 do
            total = total + Hub.Fire(i)
            if i % 100 == 0 then coroutine.yield() end
          end
        end)
        while coroutine.status(co) ~= 'dead' do
          assert(coroutine.resume(co))
          for j = 1, 200 do total = total + 0 end
        end)");
    EXPECT_EQ(eval<double>("total"), 2000.0 * 1275 + 2000.0 * 2001 / 2);
    g_callback = {};
}
