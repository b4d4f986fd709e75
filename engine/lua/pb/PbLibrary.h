// Registers the protocol-buffers Lua library (pb, pb.io, pb.conv, pb.buffer, pb.slice, protoc).
#pragma once

#include <lua.hpp>

#include <cstddef>

namespace nacre {

// The modules, in the order they are registered: the parts before the core that uses them.
inline constexpr const char* kPbModuleNames[] = {"pb.io", "pb.conv", "pb.buffer", "pb.slice", "pb", "protoc"};
inline constexpr size_t kPbModuleCount = sizeof(kPbModuleNames) / sizeof(kPbModuleNames[0]);

// package.preload[kPbModuleNames[i]] = open[i]; raises a Lua error without the package library.
inline void setPbPreloads(lua_State* L, const lua_CFunction (&open)[kPbModuleCount])
{
    lua_getglobal(L, "package");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        luaL_error(L, "the package library must be open before the protocol-buffers library");
        return;
    }
    lua_getfield(L, -1, "preload");
    for (size_t i = 0; i < kPbModuleCount; ++i) {
        lua_pushcfunction(L, open[i]);
        lua_setfield(L, -2, kPbModuleNames[i]);
    }
    lua_pop(L, 2);
}

// Adds the modules to package.preload, so that `require "pb"` opens them; sets no globals. Scripts
// reach this through openPbModules (engine/lua/PbModules.h), which finds it linked in or in the
// module beside the executable.
void registerPbModules(lua_State* L);

} // namespace nacre
