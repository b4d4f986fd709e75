// The protocol-buffers modules for scripts ("pb", "pb.io", "pb.conv", "pb.buffer", "pb.slice",
// "protoc"). Tests, tools and benchmarks link them in; the runtime keeps them, with protobuf, in a
// module of their own beside the executable (libnacre_pb.so), opened at the first require: a start
// that never requires them maps none of protobuf's 1.3 MB of code.
#pragma once

struct lua_State;

namespace nacre {

// Adds the modules to package.preload; sets no globals. A require of one when they are not linked
// in opens the module, or raises an error naming it and the reason.
void openPbModules(lua_State* L);

} // namespace nacre
