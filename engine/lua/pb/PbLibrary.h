// Registers the protocol-buffers Lua library (pb, pb.io, pb.conv, pb.buffer, pb.slice, protoc).
#pragma once

struct lua_State;

namespace nacre {

// Adds the modules to package.preload, so that `require "pb"` opens them; sets no globals. Scripts
// reach this through openPbModules (engine/lua/PbModules.h), which finds it linked in or in the
// module beside the executable.
void registerPbModules(lua_State* L);

} // namespace nacre
