// The binary packing library "struct": struct.pack, struct.unpack and struct.size over format strings.
#pragma once

struct lua_State;

namespace nacre {

// The library's open function: leaves the module table on the stack and sets the global "struct".
int openStructLibrary(lua_State* L);

} // namespace nacre
