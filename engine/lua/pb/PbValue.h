// Conversions between Lua values and the integers of the wire format. Lua numbers are doubles, so
// 64-bit values that a double cannot hold exactly travel as decimal (or "0x") strings.
#pragma once

#include <cstdint>

#include "engine/lua/pb/PbState.h"

struct lua_State;

namespace nacre {

// Reads a number, a numeric string ("-12", "0x1f", "#12") or a LuaJIT 64-bit integer cdata as a
// 64-bit two's complement pattern. Accepts -2^63 .. 2^64-1; false (with *why) for anything else.
bool pbToBits(lua_State* L, int idx, uint64_t& bits, const char** why);

// Reads a number or numeric string as a double; false if the value is neither.
bool pbToDouble(lua_State* L, int idx, double& out);

// A 32-bit field takes both readings of 32 bits: -2^31 .. 2^32-1.
inline bool pbFits32(uint64_t bits) {
    return bits <= 0xffffffffu || (static_cast<int64_t>(bits) < 0 && static_cast<int64_t>(bits) >= INT32_MIN);
}

void pbPushInt64(lua_State* L, int64_t v, PbInt64Mode mode);
void pbPushUInt64(lua_State* L, uint64_t v, PbInt64Mode mode);

// Pushes the value a field holds when it is absent from the wire.
void pbPushDefaultValue(lua_State* L, const PbState& st, const PbField& f);

} // namespace nacre
