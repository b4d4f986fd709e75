// The "pb.conv" module: the integer, zig-zag and float bit conversions of the wire format.
// 64-bit results are numbers when a double holds them exactly, else decimal strings.
#include <lua.hpp>

#include "engine/lua/pb/PbLua.h"
#include "engine/lua/pb/PbValue.h"
#include "engine/lua/pb/PbWire.h"

namespace nacre {

namespace {

uint64_t checkBits(lua_State* L, int arg) {
    uint64_t bits = 0;
    const char* why = "integer expected";
    if (!pbToBits(L, arg, bits, &why)) luaL_argerror(L, arg, why);
    return bits;
}

uint32_t check32(lua_State* L, int arg) {
    uint64_t bits = checkBits(L, arg);
    if (!pbFits32(bits)) luaL_argerror(L, arg, "integer out of 32-bit range");
    return static_cast<uint32_t>(bits);
}

/// conv.encode_int32(n) -> the 32-bit pattern of n as an unsigned number (-1 -> 4294967295)
int encodeUint32(lua_State* L) { lua_pushnumber(L, check32(L, 1)); return 1; }
/// conv.decode_int32(u) -> the low 32 bits of u read as a signed number (4294967295 -> -1)
int decodeInt32(lua_State* L) {
    lua_pushnumber(L, static_cast<int32_t>(static_cast<uint32_t>(checkBits(L, 1))));
    return 1;
}
/// conv.decode_uint32(u) -> the low 32 bits of u as an unsigned number
int decodeUint32(lua_State* L) { lua_pushnumber(L, static_cast<uint32_t>(checkBits(L, 1))); return 1; }

/// conv.encode_sint32(n) -> zig-zag form;  conv.decode_sint32(u) -> n
int encodeSint32(lua_State* L) { lua_pushnumber(L, pbZigZag32(static_cast<int32_t>(check32(L, 1)))); return 1; }
int decodeSint32(lua_State* L) { lua_pushnumber(L, pbUnZigZag32(static_cast<uint32_t>(checkBits(L, 1)))); return 1; }

/// conv.encode_sint64(n) -> zig-zag form;  conv.decode_sint64(u) -> n
int encodeSint64(lua_State* L) {
    pbPushUInt64(L, pbZigZag64(static_cast<int64_t>(checkBits(L, 1))), PbInt64Mode::Number);
    return 1;
}
int decodeSint64(lua_State* L) {
    pbPushInt64(L, pbUnZigZag64(checkBits(L, 1)), PbInt64Mode::Number);
    return 1;
}

/// conv.encode_float(x) -> the IEEE single bits;  conv.decode_float(u) -> x
int encodeFloat(lua_State* L) {
    lua_pushnumber(L, pbFloatBits(static_cast<float>(luaL_checknumber(L, 1))));
    return 1;
}
int decodeFloat(lua_State* L) {
    lua_pushnumber(L, pbBitsFloat(static_cast<uint32_t>(checkBits(L, 1))));
    return 1;
}

/// conv.encode_double(x) -> the IEEE double bits;  conv.decode_double(u) -> x
int encodeDouble(lua_State* L) {
    pbPushUInt64(L, pbDoubleBits(luaL_checknumber(L, 1)), PbInt64Mode::Number);
    return 1;
}
int decodeDouble(lua_State* L) {
    lua_pushnumber(L, pbBitsDouble(checkBits(L, 1)));
    return 1;
}

} // namespace

int pbOpenConv(lua_State* L) {
    static const luaL_Reg functions[] = {
        {"encode_int32", encodeUint32}, {"decode_int32", decodeInt32},
        {"encode_uint32", encodeUint32}, {"decode_uint32", decodeUint32},
        {"encode_sint32", encodeSint32}, {"decode_sint32", decodeSint32},
        {"encode_sint64", encodeSint64}, {"decode_sint64", decodeSint64},
        {"encode_float", encodeFloat}, {"decode_float", decodeFloat},
        {"encode_double", encodeDouble}, {"decode_double", decodeDouble},
        {nullptr, nullptr},
    };
    lua_newtable(L);
    luaL_register(L, nullptr, functions);
    return 1;
}

} // namespace nacre
