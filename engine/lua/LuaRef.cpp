/*
 * Keeps Lua values alive from C++ through registry slots and runs protected calls that report a
 * traceback. Copies of a LuaRef share one Data, whose slot is freed by release() or by the last
 * copy, whichever comes first. Calls and slot releases pick their thread through
 * luaRunningThread().
 */
#include "engine/lua/LuaRef.h"

#include "engine/lua/LuaError.h"
#include "engine/lua/LuaFunction.h"
#include "engine/lua/LuaState.h"
#include "engine/lua/LuaTable.h"

#include <stdexcept>

namespace nacre {

namespace {
// Only the address matters, as a registry key.
char kTracebackKey;

int traceback(lua_State* L)
{
    const char* msg = lua_tostring(L, 1);
    if (!msg) {
        // An error object without text gets its __tostring result, else a line such as "(error
        // object is a table value)".
        if (luaL_callmeta(L, 1, "__tostring") && lua_isstring(L, -1))
            msg = lua_tostring(L, -1);
        else
            msg = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
    }
    // Level 1 leaves this handler out of the trace.
    luaL_traceback(L, L, msg, 1);
    return 1;
}
} // namespace

namespace detail {
void luaInstallTraceback(lua_State* L)
{
    // Until this has run, luaPushTraceback pushes nil.
    lua_pushlightuserdata(L, &kTracebackKey);
    lua_pushcfunction(L, traceback);
    lua_rawset(L, LUA_REGISTRYINDEX);
}
} // namespace detail

void luaPushTraceback(lua_State* L)
{
    lua_pushlightuserdata(L, &kTracebackKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
}

lua_State* luaRunningThread(lua_State* main)
{
    lua_State* L = detail::luaEntered;
    if (!L || L == main || !main)
        return main;
    // A coroutine shares its state's registry; a thread of another state does not.
    return lua_topointer(L, LUA_REGISTRYINDEX) == lua_topointer(main, LUA_REGISTRYINDEX) ? L : main;
}

void luaCallTraced(lua_State* L, int base, int nargs, int nresults)
{
    if (lua_pcall(L, nargs, nresults, base + 1) == 0)
        return;
    size_t n = 0;
    const char* s = lua_tolstring(L, -1, &n);
    // Copied before the stack is cut, after which Lua may collect the string.
    std::string message = s ? std::string(s, n) : std::string("(error object is not a string)");
    lua_settop(L, base);
    throw LuaError(message);
}

LuaRef::LuaRef(lua_State* L, int idx)
{
    // nil takes no registry slot and leaves m_data null.
    if (lua_isnoneornil(L, idx))
        return;
    LuaState* state = LuaState::from(L);
    if (!state)
        throw std::logic_error("a Lua reference needs a bridge state");
    auto data = std::make_shared<Data>();
    data->life = state->life();
    lua_pushvalue(L, idx);
    data->ref = luaL_ref(L, LUA_REGISTRYINDEX);
    m_data = std::move(data);
}

LuaRef::Data::~Data()
{
    if (!released && life && life->L)
        luaL_unref(luaRunningThread(life->L), LUA_REGISTRYINDEX, ref);
}

void LuaRef::release()
{
    if (!m_data || m_data->released)
        return;
    if (m_data->life->L)
        luaL_unref(luaRunningThread(m_data->life->L), LUA_REGISTRYINDEX, m_data->ref);
    // The flag is shared by all copies and keeps the slot from being freed twice; by then it could
    // hold another reference's value.
    m_data->released = true;
}

void LuaRef::push(lua_State* L) const
{
    // Pushes exactly one value either way, so callers can pop without checking.
    if (isSet())
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_data->ref);
    else
        lua_pushnil(L);
}

int LuaRef::type() const
{
    lua_State* L = state();
    if (!isSet() || !L)
        return LUA_TNIL;
    push(L);
    int t = lua_type(L, -1);
    lua_pop(L, 1);
    return t;
}

lua_State* LuaRef::callableState() const
{
    // Tested in this order because the later checks read through m_data.
    if (!m_data)
        throw LuaError("Failed to call a Lua function: the reference holds no value");
    if (m_data->released)
        throw LuaError("Failed to call a Lua function: the reference has been released");
    if (!m_data->life->L)
        throw LuaError("Failed to call a Lua function: its script state is closed");
    return luaRunningThread(m_data->life->L);
}

size_t LuaTable::length() const
{
    lua_State* L = state();
    if (!isSet() || !L)
        return 0;
    push(L);
    // Raw length: a __len metamethod is not consulted.
    size_t n = lua_objlen(L, -1);
    lua_pop(L, 1);
    return n;
}

} // namespace nacre
