// Vector2, Vector3, Vector4, Color, Quaternion and Rect cross as the bridge library's Lua tables: C++ pushes tables with the
// library's class tables as metatables, taken once the library has loaded.
#include "engine/lua/LuaRegistry.h"
#include "engine/lua/LuaStack.h"

#include <iterator>

namespace nacre::detail {

namespace {
char kValueTypeKeys[6];
} // namespace

void luaCaptureValueTypes(lua_State* L)
{
    const char* names[] = {"Vector2", "Vector3", "Color", "Vector4", "Quaternion", "Rect"};
    static_assert(std::size(names) == std::size(kValueTypeKeys));
    for (size_t i = 0; i < std::size(names); ++i) {
        lua_getfield(L, LUA_GLOBALSINDEX, names[i]);
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            lua_pushnil(L);
        }
        luaSetRegistry(L, &kValueTypeKeys[i]);
    }
}

void luaNewValueTable(lua_State* L, int kind, int fields)
{
    lua_createtable(L, 0, fields);
    luaPushRegistry(L, &kValueTypeKeys[kind]);
    if (lua_istable(L, -1))
        lua_setmetatable(L, -2);
    else
        lua_pop(L, 1);
}

float luaFieldNumber(lua_State* L, int idx, const char* key, float def)
{
    if (idx < 0)
        idx = lua_gettop(L) + idx + 1;
    lua_pushstring(L, key);
    lua_rawget(L, idx);
    float v = lua_type(L, -1) == LUA_TNUMBER ? float(lua_tonumber(L, -1)) : def;
    lua_pop(L, 1);
    return v;
}

} // namespace nacre::detail
