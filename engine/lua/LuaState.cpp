/*
 * Builds one Lua state and runs scripts in it. The constructor makes the state, stores its owner
 * in the registry so that `from` can find it again, and points `require` at the loader;
 * openLibraries and start then add the native modules and the bridge's own library. Running code
 * follows one pattern: a traceback handler is pushed at the base, the chunk or function above it,
 * and luaCallTraced turns a script error into LuaError. The shared life record tells outstanding
 * references when close has ended the state.
 */
#include "engine/lua/LuaState.h"

#include "engine/core/Log.h"
#include "engine/lua/LuaApi.h"
#include "engine/lua/BridgeLibrary.h"
#include "engine/lua/LuaProfiler.h"
#include "engine/lua/StructLibrary.h"

#include "engine/lua/PbModules.h"

extern "C" {
int luaopen_cjson(lua_State* L);
int luaopen_cjson_safe(lua_State* L);
int luaopen_lpeg(lua_State* L);
int luaopen_socket_core(lua_State* L);
int luaopen_mime_core(lua_State* L);
}

namespace nacre {

namespace detail {
void luaOpenBridgeCore(lua_State* L);
void luaCaptureValueTypes(lua_State* L);
} // namespace detail

namespace {

char kStateKey;

// Where Debian installs pure-Lua modules, among them LuaSocket's socket.lua, mime.lua and ltn12.lua.
constexpr const char* kSystemLuaPath = "/usr/share/lua/5.1/?.lua;/usr/share/lua/5.1/?/init.lua";

// An error outside any protected call has nowhere to go in Lua; turn it into a C++ exception so
// the caller's boundary logs it instead of the process exiting.
int panic(lua_State* L)
{
    const char* msg = lua_tostring(L, -1);
    throw LuaError(std::string("Unprotected Lua error: ") + (msg ? msg : "(no message)"));
}

// "socket.l" is the same module as "socket.core".
int requireSocketCore(lua_State* L)
{
    // Going through require lets package.loaded serve both names, so the library is opened once
    // whichever name comes first.
    lua_getglobal(L, "require");
    lua_pushliteral(L, "socket.core");
    lua_call(L, 1, 1);
    return 1;
}

void setPackageField(lua_State* L, const char* table, const char* name, lua_CFunction f)
{
    lua_getglobal(L, "package");
    lua_getfield(L, -1, table);
    lua_pushcfunction(L, f);
    lua_setfield(L, -2, name);
    lua_pop(L, 2);
}

// Runs a library's open function and records its module in package.loaded under `name`.
void openModule(lua_State* L, const char* name, lua_CFunction open)
{
    LuaStackGuard guard(L);
    luaPushTraceback(L);
    lua_pushcfunction(L, open);
    lua_pushstring(L, name);
    luaCallTraced(L, guard.top, 1, 1);
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "loaded");
    // The stack now holds handler, module, package and loaded, so -3 is the module the open
    // function returned.
    lua_pushvalue(L, -3);
    lua_setfield(L, -2, name);
}

} // namespace

LuaState::LuaState(std::unique_ptr<LuaLoader> loader, LuaApi* api)
    : m_life(std::make_shared<LuaStateLife>()), m_loader(loader ? std::move(loader) : std::make_unique<LuaLoader>())
{
    m_L = luaL_newstate();
    if (!m_L)
        throw LuaError("Failed to create a script state: out of memory");
    m_life->L = m_L;
    // Set before the libraries open, since the calls below run outside any protected call.
    lua_atpanic(m_L, panic);
    luaL_openlibs(m_L);
    // All coroutines of a state share its registry, which is why `from` works from any of them.
    lua_pushlightuserdata(m_L, &kStateKey);
    lua_pushlightuserdata(m_L, this);
    lua_rawset(m_L, LUA_REGISTRYINDEX);
    if (api)
        LuaApi::attach(m_L, api);
    detail::luaOpenBridgeCore(m_L);

    // Game scripts come only from the loader; native modules are linked in, never read from disk.
    lua_getglobal(m_L, "package");
    lua_pushstring(m_L, kSystemLuaPath);
    lua_setfield(m_L, -2, "path");
    lua_pushliteral(m_L, "");
    lua_setfield(m_L, -2, "cpath");
    lua_pop(m_L, 1);
    m_loader->install(m_L);
}

LuaState::~LuaState() { close(); }

LuaState* LuaState::from(lua_State* L)
{
    lua_pushlightuserdata(L, &kStateKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    // In a state without this entry the lookup yields nil, and lua_touserdata turns that into
    // null.
    auto* state = static_cast<LuaState*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return state;
}

void LuaState::close()
{
    if (!m_L)
        return;
    lua_State* L = m_L;
    // A profiler left sampling a closed state would sample freed memory.
    LuaProfiler::stop(L);
    // References see the state as gone before the collector runs the last finalizers.
    m_life->L = nullptr;
    m_L = nullptr;
    lua_close(L);
}

void LuaState::openLibraries(bool openSocket)
{
    lua_State* L = m_L;
    openPbModules(L); // protocol buffers first: io, conv, buffer and slice, then the core
    openModule(L, "struct", openStructLibrary);
    openModule(L, "lpeg", luaopen_lpeg);
    openModule(L, "cjson", luaopen_cjson);
    openModule(L, "cjson.safe", luaopen_cjson_safe);
    if (openSocket) {
        // A preload entry only registers the opener, which runs at the first require; struct, lpeg
        // and cjson above are opened at once.
        setPackageField(L, "preload", "socket.core", luaopen_socket_core);
        setPackageField(L, "preload", "socket.l", requireSocketCore);
        setPackageField(L, "preload", "mime.core", luaopen_mime_core);
    }
}

void LuaState::start()
{
    openBridgeLibrary(m_L);
    // Must follow the bridge library: it looks up globals such as Vector2 and stores nil for a
    // missing one, after which C++ would push those values as plain tables without a metatable.
    detail::luaCaptureValueTypes(m_L);
}

void LuaState::doFile(std::string_view name)
{
    std::string looked;
    auto script = m_loader->find(name, &looked);
    if (!script)
        throw LuaError("Failed to run script '" + std::string(name) + "': not found" + looked);
    lua_State* L = running();
    LuaStackGuard guard(L);
    luaPushTraceback(L);
    // A failed load leaves its message on the stack in place of the chunk; the exception copies it
    // into its own string.
    if (luaL_loadbuffer(L, script->source.data(), script->source.size(), script->chunkName.c_str()) != 0)
        throw LuaError("Failed to load script '" + std::string(name) + "': " + lua_tostring(L, -1));
    luaCallTraced(L, guard.top, 0, 0);
}

void LuaState::doString(std::string_view code, std::string_view chunkName)
{
    lua_State* L = running();
    LuaStackGuard guard(L);
    luaPushTraceback(L);
    // Lua takes the chunk name as a zero-terminated string, which a string_view does not promise.
    std::string chunk(chunkName);
    if (luaL_loadbuffer(L, code.data(), code.size(), chunk.c_str()) != 0)
        throw LuaError("Failed to load chunk '" + chunk + "': " + lua_tostring(L, -1));
    luaCallTraced(L, guard.top, 0, 0);
}

// Walks the path one part at a time, keeping just the current value on the stack: for "a.b" the
// globals table is replaced by a, then a by b. Access is raw, so __index metamethods on the way
// are not consulted.
bool LuaState::pushGlobal(lua_State* L, std::string_view name)
{
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    size_t start = 0;
    for (;;) {
        size_t dot = name.find('.', start);
        std::string_view part = name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            return false;
        }
        lua_pushlstring(L, part.data(), part.size());
        lua_rawget(L, -2);
        lua_remove(L, -2);
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    return true;
}

void LuaState::pushTraceback(lua_State* L) { luaPushTraceback(L); }

void LuaState::callTraced(lua_State* L, int base, int nargs, int nresults) { luaCallTraced(L, base, nargs, nresults); }

void LuaState::call(lua_State* L, int nargs, int nresults)
{
    // With two arguments above a function at index 5, the top is 7 and fn is 5; the insert puts
    // the handler at 5 and moves the function to 6, so the base is 4. Removing index 5 afterwards
    // leaves just the results.
    int fn = lua_gettop(L) - nargs;
    luaPushTraceback(L);
    lua_insert(L, fn);
    luaCallTraced(L, fn - 1, nargs, nresults);
    lua_remove(L, fn);
}

void LuaState::logMissingFunction(std::string_view name)
{
    Log::warning("Lua function " + std::string(name) + " not exists");
}

LuaFunction LuaState::getFunction(std::string_view name, bool logMiss) const
{
    lua_State* L = running();
    LuaStackGuard guard(L);
    if (pushGlobal(L, name) && lua_type(L, -1) == LUA_TFUNCTION)
        return LuaFunction(L, -1);
    if (logMiss)
        logMissingFunction(name);
    return {};
}

LuaTable LuaState::getTable(std::string_view name) const
{
    lua_State* L = running();
    LuaStackGuard guard(L);
    if (pushGlobal(L, name) && lua_type(L, -1) == LUA_TTABLE)
        return LuaTable(L, -1);
    return {};
}

} // namespace nacre
