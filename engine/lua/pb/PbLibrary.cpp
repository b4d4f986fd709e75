/*
 * Builds the module table of a userdata type and hands the module openers to package.preload, in
 * an order that must match kPbModuleNames.
 */
#include "engine/lua/pb/PbLibrary.h"

#include <lua.hpp>

#include "engine/lua/pb/PbLua.h"

namespace nacre {

int pbOpenTypeModule(lua_State* L, const char* type, const luaL_Reg* meta, const luaL_Reg* methods,
                     const luaL_Reg* functions) {
    // luaL_newmetatable leaves the metatable on the stack whether or not it is new, so the pop
    // below balances both cases.
    if (luaL_newmetatable(L, type)) {
        luaL_register(L, nullptr, meta);
        lua_newtable(L);
        luaL_register(L, nullptr, methods);
        lua_setfield(L, -2, "__index");
    }
    lua_pop(L, 1);
    lua_newtable(L);
    luaL_register(L, nullptr, functions);
    return 1;
}

void registerPbModules(lua_State* L) {
    static const lua_CFunction open[kPbModuleCount] = {pbOpenIo, pbOpenConv, pbOpenBuffer,
                                                       pbOpenSlice, pbOpenCore, pbOpenProtoc};
    setPbPreloads(L, open);
}

} // namespace nacre
