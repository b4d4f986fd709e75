// The bridge's call costs: a bound method with two numbers called from a compiled Lua loop next to
// a raw lua_CFunction doing the same work, and a call from C++ to a global function by name; and
// what the sampling profiler adds to that loop.
#include "engine/core/Log.h"
#include "engine/lua/LuaBinder.h"
#include "engine/lua/LuaProfiler.h"
#include "engine/lua/LuaState.h"

#include <benchmark/benchmark.h>

using namespace nacre;

namespace {

struct Calculator {
    double bias = 1;
    double add(double a, double b) { return a + b + bias; }
};
struct Account : Calculator {}; // the same method on a class that also has properties

// The raw baseline: a hand-written lua_CFunction in a metatable's __index table, reading the
// object and both numbers (with Lua's own number checks) and pushing the sum. It trusts that the
// userdata is a Calculator, which a bound method checks.
int rawAdd(lua_State* L)
{
    auto* c = static_cast<Calculator*>(lua_touserdata(L, 1));
    if (!c)
        return luaL_error(L, "Calculator expected");
    lua_pushnumber(L, c->add(luaL_checknumber(L, 2), luaL_checknumber(L, 3)));
    return 1;
}

constexpr int kLoop = 10000;

std::unique_ptr<LuaState> makeState()
{
    Log::setConsoleEnabled(false);
    auto state = std::make_unique<LuaState>();
    state->openLibraries(false);
    state->start();
    LuaClass<Calculator>(*state, "Calculator").constructor<Calculator()>().method<&Calculator::add>("Add");
    LuaClass<Account>(*state, "Account")
        .constructor<Account()>()
        .method<&Account::add>("Add")
        .property<&Account::bias>("bias");
    lua_State* L = state->L();
    new (lua_newuserdata(L, sizeof(Calculator))) Calculator();
    lua_newtable(L);
    lua_newtable(L);
    lua_pushcfunction(L, rawAdd);
    lua_setfield(L, -2, "Add");
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    lua_setglobal(L, "rawCalculator");
    state->doString(R"(
        local raw, calc, account = rawCalculator, Calculator.New(), Account.New()
        function rawLoop(n) local s = 0 for i = 1, n do s = s + raw:Add(i, 2) end return s end
        function boundLoop(n) local s = 0 for i = 1, n do s = s + calc:Add(i, 2) end return s end
        function propertiesLoop(n) local s = 0 for i = 1, n do s = s + account:Add(i, 2) end return s end
        function handler(a, b) total = (total or 0) + a + b end
    )");
    return state;
}

void runLoop(benchmark::State& st, const char* fn)
{
    auto state = makeState();
    lua_State* L = state->L();
    for (auto _ : st) {
        lua_getglobal(L, fn);
        lua_pushinteger(L, kLoop);
        LuaState::call(L, 1, 1);
        benchmark::DoNotOptimize(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    st.SetItemsProcessed(st.iterations() * kLoop);
}

void BM_RawCFunctionMethod(benchmark::State& st) { runLoop(st, "rawLoop"); }
void BM_BoundMethod(benchmark::State& st) { runLoop(st, "boundLoop"); }
void BM_BoundMethodOnClassWithProperties(benchmark::State& st) { runLoop(st, "propertiesLoop"); }

// The bound loop with `nacre run --profile`'s sampling (every millisecond of CPU time) on.
void BM_BoundMethodProfiled(benchmark::State& st)
{
    auto state = makeState();
    LuaProfiler::start(state->L());
    lua_State* L = state->L();
    for (auto _ : st) {
        lua_getglobal(L, "boundLoop");
        lua_pushinteger(L, kLoop);
        LuaState::call(L, 1, 1);
        benchmark::DoNotOptimize(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    LuaProfiler::stop(L);
    st.counters["samples"] = double(LuaProfiler::report(1).samples);
    LuaProfiler::clear();
    st.SetItemsProcessed(st.iterations() * kLoop);
}

void BM_CallLuaFuncTwoArgs(benchmark::State& st)
{
    auto state = makeState();
    for (auto _ : st)
        state->callGlobal("handler", true, 1.5, 2.5);
    st.SetItemsProcessed(st.iterations());
}

} // namespace

BENCHMARK(BM_RawCFunctionMethod);
BENCHMARK(BM_BoundMethod);
BENCHMARK(BM_BoundMethodOnClassWithProperties);
BENCHMARK(BM_BoundMethodProfiled);
BENCHMARK(BM_CallLuaFuncTwoArgs);
