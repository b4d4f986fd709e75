/*
 * Exercises calls between C++ and Lua in both directions: C++ holding a LuaFunction or LuaTable
 * and calling into the script, and scripts calling bound C++ functions that call back into Lua.
 * The tests run a script through the fixture's state, act on the references from C++, then read
 * the outcome back with eval or from the caught LuaError. The last two tests bind a local Hub type
 * and call back from coroutines, so a C++ frame sits between two stretches of Lua.
 */
#include "LuaTestState.h"

#include "engine/lua/LuaBinder.h"
#include "engine/lua/LuaDelegate.h"

using namespace nacre;
using LuaFunctionTest = test::LuaTestState;

namespace {
// Lives at file scope because the lambdas bound as template arguments cannot capture: Keep stores
// the script's function here and Fire calls it.
LuaFunction g_callback;
}

TEST_F(LuaFunctionTest, CallsWithPositionalValuesUntilReleased)
{
    // select('#', ...) counts nil arguments too, so the result is the number of values that
    // reached Lua.
    run("got = {} function record(...) got = {...} return select('#', ...) end");
    LuaFunction f = state->getFunction("record");
    ASSERT_TRUE(f.isSet());
    // nullptr arrives as nil in fourth place and must not cut off the value after it, so got[5]
    // still reads 5.5.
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
    // n starts at 0, the first handler adds 2 * 3 to give 6, its replacement takes off 5 to leave
    // 1, and mod.sub.f adds 100 to reach 101.
    run("n = 0 function handler(a, b) n = n + a * b end  mod = {sub = {f = function(x) n = n + x end}}");
    EXPECT_TRUE(state->callGlobal("handler", true, 2, 3));
    run("function handler(a, b) n = n - a - b end"); // replaced at run time
    EXPECT_TRUE(state->callGlobal("handler", true, 2, 3));
    EXPECT_TRUE(state->callGlobal("mod.sub.f", true, 100));
    EXPECT_EQ(eval<int>("n"), 6 - 5 + 100);

    EXPECT_FALSE(state->callGlobal("missing", true));
    EXPECT_TRUE(log->containsAt(LogLevel::Warning, "Lua function missing not exists"));
    // Drops the warning of the first lookup, so the last check sees only the lookups made with
    // false, which must stay silent.
    log->clear();
    EXPECT_FALSE(state->callGlobal("quiet", false));
    EXPECT_FALSE(state->getFunction("n", false).isSet()); // not a function
    EXPECT_FALSE(log->contains("not exists"));
}

TEST_F(LuaFunctionTest, ReferencesOutliveTheirStateSafely)
{
    run("function f() end");
    LuaFunction f = state->getFunction("f");
    // The comma operator runs the script first, so the global t exists by the time getTable looks
    // it up.
    LuaTable t = (run("t = {1, 2, 3, k = 'v'}"), state->getTable("t"));
    EXPECT_EQ(t.length(), 3u);
    EXPECT_EQ(t.get<std::string>("k"), "v");
    EXPECT_EQ(t.get<int>(2), 2);
    // k still holds 'v' here, which is no number, so the typed get gives an empty optional instead
    // of throwing.
    EXPECT_FALSE(t.get<int>("k").has_value());
    t.set("k", 7);
    EXPECT_EQ(eval<int>("t.k"), 7);
    // Both references are destroyed only after this close, at the end of the test. TearDown skips
    // its stack check then, because the state is no longer open.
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
    // Each Fire(i) returns 1275 + i, 1275 being the sum of 1 to 50. The coroutine yields 20 times,
    // once per multiple of 100, and the yield at i = 2000 needs one more resume before its status
    // is dead. The loop after each resume adds 0 and leaves the total alone.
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
    // 2,550,000 from the constant part plus 2,001,000 from the sum of 1 to 2000 makes 4,551,000.
    EXPECT_EQ(eval<double>("total"), 2000.0 * 1275 + 2000.0 * 2001 / 2);
    // Lets go of the script's function while its state is still open; the global would otherwise
    // hold it past TearDown.
    g_callback = {};
}

// Fault guarded: a call from C++ into Lua made while a script coroutine ran went to the main
// thread, which waits inside resume and must not run anything, and the process crashed. Every
// kind of call now runs on the coroutine, and its errors are script errors there, whatever kind
// of coroutine made the call.
TEST_F(LuaFunctionTest, CallbacksRaisedFromCoroutinesRunOnThemAndFailAsScriptErrors)
{
    // A static local can be used in a lambda without a capture. It is assigned in a separate
    // statement because a static's initialiser runs only once, while each run of the test has a
    // new state.
    static LuaState* s_state;
    s_state = state.get();
    struct Hub {};
    LuaClass<Hub>(*state, "Hub")
        .function<[](LuaFunction f, int n) {
            // With n = 2 the second call can fail after the first has succeeded, which is the
            // situation the kind named twice sets up.
            for (int i = 1; i <= n; ++i)
                f.call(i);
        }>("Call")
        .function<[](LuaFunction f) { return f.invoke<int>(); }>("Invoke")
        .function<[](std::function<void()> f) { f(); }>("Delegate")
        .function<[] { s_state->callGlobal("callback", true); }>("ByName")
        .function<[](const std::string& code) { s_state->doString(code); }>("Run");
    // The round number in 'boom ' .. i ties each caught error to its own call, so a message left
    // over from an earlier round is not counted.
    run(R"(
        local kinds = {
          reference = function(f) Hub.Call(f, 1) end,
          twice = function(f) Hub.Call(function(i) if i == 2 then f() end end, 2) end,
          result = function(f) assert(Hub.Invoke(function() f() return 1 end) == 1) end,
          delegate = function(f) Hub.Delegate(f) end,
          name = function(f) callback = f Hub.ByName() end,
          chunk = function(f) chunkf = f Hub.Run('chunkf()') end,
        }
        -- Runs inside a coroutine: each kind of callback succeeds, raises and tries to yield, many
        -- times over so that compiled code is on both sides.
        function try()
          local out = {}
          for _, kind in ipairs({'reference', 'twice', 'result', 'delegate', 'name', 'chunk'}) do
            local ran, raised, refused = 0, 0, 0
            for i = 1, 100 do
              pcall(kinds[kind], function() ran = ran + 1 end)
              local ok, err = pcall(kinds[kind], function() error('boom ' .. i) end)
              if not ok and err:find('boom ' .. i, 1, true) then raised = raised + 1 end
              ok, err = pcall(kinds[kind], function() coroutine.yield() end)
              if not ok and err:find('yield', 1, true) then refused = refused + 1 end
            end
            for i = 1, 20 do -- compiled code right after a failed call
              pcall(kinds[kind], function() error('x') end)
              local t = {}
              for k = 1, 100 do t[k] = k * i end
            end
            out[#out + 1] = kind .. '=' .. ran .. '/' .. raised .. '/' .. refused
          end
          return table.concat(out, ' ')
        end
        -- And one error nobody catches inside the coroutine ends it, as any script error would.
        function unprotected() kinds.reference(function() error('uncaught') end) end

        results = {}
        local ok, r = coroutine.resume(coroutine.create(try))
        results.create = tostring(r)
        results.wrap = coroutine.wrap(try)()
        coroutine.start(function()
          results.first = try()
          coroutine.step()
          results.later = try()
        end)
        local ok, err = coroutine.resume(coroutine.create(unprotected))
        results.uncaught = tostring(not ok and err:find('uncaught', 1, true) ~= nil)
    )");
    // No looper runs in this test, so the beat is called by hand; without it results.later would
    // stay nil.
    run("UpdateBeat(1 / 60, 1 / 60) UpdateBeat(1 / 60, 1 / 60)"); // the started coroutine's later step
    // The 20 extra failing calls per kind are not counted, so each figure stays at 100.
    const std::string all = "reference=100/100/100 twice=100/100/100 result=100/100/100 "
                            "delegate=100/100/100 name=100/100/100 chunk=100/100/100";
    for (const char* kind : {"create", "wrap", "first", "later"})
        EXPECT_EQ(eval<std::string>(std::string("results.") + kind), all) << kind;
    EXPECT_EQ(eval<std::string>("results.uncaught"), "true");
}
