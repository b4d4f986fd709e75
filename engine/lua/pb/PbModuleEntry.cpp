// The entry point of libnacre_pb.so, the runtime's protocol-buffers module (engine/lua/PbModules.h).
#include "engine/lua/pb/PbLibrary.h"

extern "C" __attribute__((visibility("default"))) void nacre_pb_register(lua_State* L)
{
    nacre::registerPbModules(L);
}
