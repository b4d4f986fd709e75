#include "engine/lua/pb/PbLibrary.h"

#include <lua.hpp>

#include "engine/lua/pb/PbLua.h"

namespace nacre {

int pbOpenTypeModule(lua_State* L, const char* type, const luaL_Reg* meta, const luaL_Reg* methods,
                     const luaL_Reg* functions) {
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
    static const luaL_Reg modules[] = {
        {"pb.io", pbOpenIo},
        {"pb.conv", pbOpenConv},
        {"pb.buffer", pbOpenBuffer},
        {"pb.slice", pbOpenSlice},
        {"pb", pbOpenCore},
        {"protoc", pbOpenProtoc},
    };
    lua_getglobal(L, "package");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        luaL_error(L, "the package library must be open before the protocol-buffers library");
        return;
    }
    lua_getfield(L, -1, "preload");
    for (const luaL_Reg& m : modules) {
        lua_pushcfunction(L, m.func);
        lua_setfield(L, -2, m.name);
    }
    lua_pop(L, 2);
}

} // namespace nacre
