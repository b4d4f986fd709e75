// A script function reference: C++ calls it with positional values and releases it when done;
// after release every call is refused with an error.
#pragma once

#include "engine/lua/LuaError.h"
#include "engine/lua/LuaRef.h"
#include "engine/lua/LuaStack.h"

namespace nacre {

class LuaFunction : public LuaRef {
public:
    static constexpr int kLuaType = LUA_TFUNCTION;
    static constexpr const char* kTypeName = "function";

    LuaFunction() = default;
    LuaFunction(lua_State* L, int idx) : LuaRef(L, idx) {}

    // Calls and converts the first result; a result of the wrong type throws LuaError.
    template <class R, class... A>
    R invoke(A&&... args) const
    {
        lua_State* L = callableState();
        LuaStackGuard guard(L);
        luaPushTraceback(L);
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_data->ref);
        (luaPush(L, std::forward<A>(args)), ...);
        luaCallTraced(L, guard.top, int(sizeof...(A)), 1);
        if (!LuaStack<R>::is(L, -1))
            throw LuaError(std::string("Lua function returned ") + luaL_typename(L, -1) + ", " +
                           LuaStack<R>::expected() + " expected");
        return LuaStack<R>::get(L, -1);
    }
};

template <class... A>
void LuaRef::call(A&&... args) const
{
    lua_State* L = callableState();
    LuaStackGuard guard(L);
    luaPushTraceback(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_data->ref);
    (luaPush(L, std::forward<A>(args)), ...);
    luaCallTraced(L, guard.top, int(sizeof...(A)), 0);
}

} // namespace nacre
