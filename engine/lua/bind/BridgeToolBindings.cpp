// The bridge's own tools in script: the sampling profiler and the script loader's search places.
#include "engine/lua/EngineBindings.h"
#include "engine/lua/LuaBinder.h"
#include "engine/lua/LuaProfiler.h"
#include "engine/lua/LuaState.h"

#include <optional>
#include <stdexcept>

namespace nacre {

namespace {

// Finds the loader through the lua_State of the running call, so each ScriptLoader function works
// on the state that asked. The reference stays owned by the LuaState and must not be kept past it.
LuaLoader& loaderOf(lua_State* L)
{
    LuaState* state = LuaState::from(L);
    // A reference cannot stand for "none", so a lua_State without a LuaState has to end in an
    // exception.
    if (!state)
        throw std::runtime_error("not a script state of the bridge");
    return state->loader();
}

// An unknown script gives an empty optional, which a script sees as nil; a found one gives a copy
// of its origin. Nothing is loaded or run by asking.
std::optional<std::string> where(lua_State* L, const std::string& name)
{
    auto script = loaderOf(L).find(name);
    if (!script)
        return std::nullopt;
    return script->origin;
}

// The profiler is the state's, whichever of its coroutines asks: its close stops it by the main thread.
lua_State* mainThreadOf(lua_State* L)
{
    // Without a LuaState this falls back to the thread given, where loaderOf throws.
    LuaState* state = LuaState::from(L);
    return state ? state->L() : L;
}

void startProfiler(lua_State* L, std::optional<int> intervalMs)
{
    // LuaProfiler::start reports failure by returning false and writing the reason into why, which
    // then becomes the exception's text. An interval left out becomes kDefaultIntervalMs; one that
    // is given is passed on unchanged, with no range check here.
    std::string why;
    if (!LuaProfiler::start(mainThreadOf(L), intervalMs.value_or(LuaProfiler::kDefaultIntervalMs), &why))
        throw std::runtime_error(why);
}

} // namespace

void bindBridgeToolTypes(LuaState& state)
{
    // An empty type that only gives LuaClass a C++ type of its own to register under; all entries
    // are static, so no object of it is made.
    struct ProfilerLib {};
    LuaClass<ProfilerLib>(state, "LuaProfiler",
                          "LuaJIT's sampling profiler over this state: the hottest functions and lines, and where "
                          "the VM spent its time.")
        .function<&startProfiler>("Start", "intervalMs",
                                  "Samples every intervalMs of CPU time (1, at most 1000); counts add up over runs.")
        .function<[](lua_State* L) { LuaProfiler::stop(mainThreadOf(L)); }>("Stop", "Stops sampling; the counts stay.")
        .function<&LuaProfiler::clear>("Clear", "Forgets the counts.")
        .function<[](std::optional<int> top) {
            // The clamp comes before the cast to size_t: a top of -5 becomes 1, where a direct
            // cast would turn it into a huge count. Nothing given means 30, and 50000 is cut to
            // 10000.
            return LuaProfiler::format(LuaProfiler::report(size_t(std::clamp(top.value_or(30), 1, 10000))));
        }>("Report", "top", "The report: samples, VM states, the top (30) hottest functions and lines.")
        .staticProperty<&LuaProfiler::isRunning>("isRunning", "Whether it samples now.");

    // Another empty tag, kept apart from ProfilerLib because each registered class needs its own
    // C++ type.
    struct LoaderLib {};
    // The lambdas call loaderOf at every call and capture no loader, so they hold no pointer that
    // could outlive its state.
    LuaClass<LoaderLib>(state, "ScriptLoader", "Where require and the entry script find game scripts.")
        .function<[](lua_State* L) { return loaderOf(L).folders(); }>(
            "SearchPaths", "The folders searched, in order (development runs; none with script bundles).")
        .function<[](lua_State* L) { return loaderOf(L).bundleKeys(); }>(
            "Bundles", "The script bundles searched after the folders, by key (\"lua\", \"lua_ui_main\").")
        .function<[](lua_State* L, const std::string& name) { return loaderOf(L).find(name).has_value(); }>(
            "Exists", "name", "Whether a script of that name (\"ui/main/Login\", \"ui.main.Login\") can be loaded.")
        .function<&where>("Where", "name",
                          "The file or script bundle entry (\"lua_ui_main/Login.lua.bytes\") the script would come "
                          "from, or nil.");
}

} // namespace nacre
