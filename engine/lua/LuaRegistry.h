// What the bridge keeps in the Lua registry, each under the address of a C++ object of its own, so
// no key can clash with a script's or a library's.
#pragma once

#include <lua.hpp>

namespace nacre::detail {

inline void luaPushRegistry(lua_State* L, const void* key)
{
    lua_pushlightuserdata(L, const_cast<void*>(key));
    lua_rawget(L, LUA_REGISTRYINDEX);
}

// Pops the value on top into the registry under key.
inline void luaSetRegistry(lua_State* L, const void* key)
{
    lua_pushlightuserdata(L, const_cast<void*>(key));
    lua_insert(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

} // namespace nacre::detail
