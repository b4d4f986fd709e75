// The bridge's own Lua library, embedded in the binary: the update beats, coroutine helpers that
// wait on frames, game time and web requests, and the Vector2, Vector3 and Color value types.
#pragma once

struct lua_State;

namespace nacre {

// Runs the library's modules in order; throws LuaError if one fails.
void openBridgeLibrary(lua_State* L);

} // namespace nacre
