// Registers the protocol-buffers Lua library (pb, pb.io, pb.conv, pb.buffer, pb.slice, protoc).
#pragma once

struct lua_State;

namespace nacre {

// Adds the modules to package.preload, so that `require "pb"` opens them; sets no globals.
void openPbLibraries(lua_State* L);

} // namespace nacre
