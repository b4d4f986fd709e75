/*
 * Sets a fuzz process up once and carries text into and out of Lua for it. A chunk run by runChunk
 * hands its results back through globals, which globalText then reads from the same state.
 */
#include "FuzzCommon.h"

#include "engine/core/Application.h"
#include "engine/lua/LuaState.h"
#include "shell/Shell.h"

#include <filesystem>
#include <unistd.h>

namespace nacre::fuzz {

void setUp()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    Log::setConsoleEnabled(false);
    registerShellTypes(); // the engine's types with the shell's, as templates in bundles use both
    // Nothing a target does may write outside a folder of its own.
    auto dir = std::filesystem::temp_directory_path() / ("nacre-fuzz-" + std::to_string(::getpid()));
    // The process id in the name keeps runs side by side out of each other's files.
    std::filesystem::create_directories(dir);
    Application::setPersistentDataPath(dir.string());
    Application::setPackagedContentPath(dir.string());
}

void runChunk(LuaState& state, std::string_view code, std::initializer_list<std::string_view> args, int first)
{
    lua_State* L = state.L();
    LuaStackGuard guard(L);
    luaPushTraceback(L);
    if (luaL_loadbuffer(L, code.data(), code.size(), "=fuzz") != 0)
        throw LuaError(lua_tostring(L, -1));
    int n = 0;
    // Zero is still passed on; only a negative value means no integer argument.
    if (first >= 0) {
        lua_pushinteger(L, first);
        ++n;
    }
    for (std::string_view a : args) {
        lua_pushlstring(L, a.data(), a.size());
        ++n;
    }
    luaCallTraced(L, guard.top, n, 0);
}

std::string globalText(LuaState& state, const char* name)
{
    lua_getglobal(state.L(), name);
    size_t n = 0;
    const char* s = lua_tolstring(state.L(), -1, &n);
    // The length, not a NUL, ends the copy, so binary text stays whole. It is made before the pop,
    // after which Lua may free the string.
    std::string out(s ? s : "", n);
    lua_pop(state.L(), 1);
    return out;
}

} // namespace nacre::fuzz
