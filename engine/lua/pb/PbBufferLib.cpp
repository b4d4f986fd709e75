// The "pb.buffer" module: a writer of wire-format values, packed by a small format string.
//
// Format letters (spaces are ignored):
//   v U  varint (64-bit unsigned)     I  varint of an int64      i  varint of an int32 (sign-extended)
//   u    varint of a uint32           j  zig-zag sint32          J  zig-zag sint64
//   b    bool                         d  fixed32 (y: sfixed32)   q  fixed64 (Y: sfixed64)
//   f    float                        F  double                  s  length-delimited bytes
//   c    raw bytes, no length         k  field key from two arguments: number, wire type
//   ( )  a length-delimited region whose length is written when it is closed
#include <new>

#include <lua.hpp>

#include "engine/lua/pb/PbLua.h"
#include "engine/lua/pb/PbValue.h"
#include "engine/lua/pb/PbWire.h"

namespace nacre {

namespace {

const char* const kBufferType = "pb.Buffer";
constexpr int kMaxRegions = 64;

PbWriter& checkBuffer(lua_State* L, int arg) {
    return *static_cast<PbWriter*>(luaL_checkudata(L, arg, kBufferType));
}

struct PackFailure {
    int arg = 0;            // argument at fault, 0 for a fault of the format itself
    const char* why = "";
};

bool packInteger(lua_State* L, int arg, bool narrow, uint64_t& bits, PackFailure& fail) {
    if (!pbToBits(L, arg, bits, &fail.why)) {
        fail.arg = arg;
        return false;
    }
    if (narrow && !pbFits32(bits)) {
        fail = {arg, "integer out of 32-bit range"};
        return false;
    }
    return true;
}

bool packValues(lua_State* L, PbWriter& w, const char* fmt, int arg, PackFailure& fail) {
    size_t regions[kMaxRegions];
    int depth = 0;
    for (const char* c = fmt; *c; ++c) {
        uint64_t bits = 0;
        double d;
        switch (*c) {
        case ' ': continue;
        case '(':
            if (depth == kMaxRegions) { fail.why = "too many nested '('"; return false; }
            regions[depth++] = w.beginLength();
            continue;
        case ')':
            if (depth == 0) { fail.why = "')' without '('"; return false; }
            w.endLength(regions[--depth]);
            continue;
        case 'b':
            if (lua_type(L, arg) == LUA_TBOOLEAN) w.putByte(lua_toboolean(L, arg) ? 1 : 0);
            else if (lua_type(L, arg) == LUA_TNUMBER) w.putByte(lua_tonumber(L, arg) != 0 ? 1 : 0);
            else { fail = {arg, "boolean expected"}; return false; }
            ++arg;
            continue;
        case 'f': case 'F':
            if (!pbToDouble(L, arg, d)) { fail = {arg, "number expected"}; return false; }
            if (*c == 'f') w.putFixed32(pbFloatBits(static_cast<float>(d)));
            else w.putFixed64(pbDoubleBits(d));
            ++arg;
            continue;
        case 's': case 'c': {
            int t = lua_type(L, arg);
            if (t != LUA_TSTRING && t != LUA_TNUMBER) { fail = {arg, "string expected"}; return false; }
            size_t n;
            const char* s = lua_tolstring(L, arg, &n);
            if (*c == 's') w.putBytes(s, n);
            else w.putRaw(s, n);
            ++arg;
            continue;
        }
        case 'k': {
            uint64_t wt;
            if (!packInteger(L, arg, false, bits, fail) || !packInteger(L, arg + 1, false, wt, fail)) return false;
            if (bits < 1 || bits > 0x1fffffff) { fail = {arg, "field number out of range"}; return false; }
            if (wt > 5) { fail = {arg + 1, "wire type out of range"}; return false; }
            w.putVarint(bits << 3 | wt);
            arg += 2;
            continue;
        }
        case 'v': case 'U': case 'I': case 'J': case 'q': case 'Y':
            if (!packInteger(L, arg, false, bits, fail)) return false;
            break;
        case 'i': case 'u': case 'j': case 'd': case 'y':
            if (!packInteger(L, arg, true, bits, fail)) return false;
            break;
        default:
            fail.why = "invalid format letter";
            return false;
        }
        ++arg;
        auto low = static_cast<uint32_t>(bits);
        switch (*c) {
        case 'i': w.putVarint(static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(low)))); break;
        case 'u': w.putVarint(low); break;
        case 'j': w.putVarint(pbZigZag32(static_cast<int32_t>(low))); break;
        case 'J': w.putVarint(pbZigZag64(static_cast<int64_t>(bits))); break;
        case 'd': case 'y': w.putFixed32(low); break;
        case 'q': case 'Y': w.putFixed64(bits); break;
        default: w.putVarint(bits); break;
        }
    }
    if (depth) {
        fail.why = "'(' without ')'";
        return false;
    }
    return true;
}

// Packs the arguments from arg on by the format at fmtArg; on failure the writer is unchanged.
int pack(lua_State* L, PbWriter& w, int fmtArg) {
    const char* fmt = luaL_checkstring(L, fmtArg);
    size_t mark = w.size();
    PackFailure fail;
    bool ok = false, memory = false;
    try {
        ok = packValues(L, w, fmt, fmtArg + 1, fail);
    } catch (const std::bad_alloc&) {
        memory = true;
    }
    if (ok) return 0;
    w.resize(mark);
    if (memory) return luaL_error(L, "not enough memory");
    if (fail.arg) return luaL_argerror(L, fail.arg, fail.why);
    return luaL_error(L, "bad format '%s': %s", fmt, fail.why);
}

int newBuffer(lua_State* L) {
    int n = lua_gettop(L);
    void* mem = lua_newuserdata(L, sizeof(PbWriter));
    auto* w = new (mem) PbWriter();
    luaL_getmetatable(L, kBufferType);
    lua_setmetatable(L, -2);
    for (int i = 1; i <= n; ++i) {
        size_t len;
        const char* s = luaL_checklstring(L, i, &len);
        bool ok = true;
        try { w->putRaw(s, len); } catch (const std::bad_alloc&) { ok = false; }
        if (!ok) return luaL_error(L, "not enough memory");
    }
    return 1;
}

/// buffer.new([bytes...]) -> a buffer holding the bytes given
int bufferNew(lua_State* L) { return newBuffer(L); }

/// buffer.pack(fmt, ...) -> bytes, without keeping a buffer
int bufferPackString(lua_State* L) {
    lua_pushcfunction(L, newBuffer);
    lua_call(L, 0, 1);
    PbWriter& w = checkBuffer(L, -1);
    pack(L, w, 1);
    lua_pushlstring(L, w.data(), w.size());
    w.release();
    return 1;
}

/// buf:pack(fmt, ...) -> buf
int bufferPack(lua_State* L) {
    pack(L, checkBuffer(L, 1), 2);
    lua_settop(L, 1);
    return 1;
}

/// buf:result([i [, j]]) -> bytes of the buffer (or of bytes i..j)
int bufferResult(lua_State* L) {
    PbWriter& w = checkBuffer(L, 1);
    auto len = static_cast<ptrdiff_t>(w.size());
    ptrdiff_t i = luaL_optinteger(L, 2, 1), j = luaL_optinteger(L, 3, -1);
    if (i < 0) i += len + 1;
    if (j < 0) j += len + 1;
    if (i < 1) i = 1;
    if (j > len) j = len;
    if (i > j) lua_pushliteral(L, "");
    else lua_pushlstring(L, w.data() + i - 1, static_cast<size_t>(j - i + 1));
    return 1;
}

/// buf:reset() -> buf, emptied
int bufferReset(lua_State* L) {
    checkBuffer(L, 1).clear();
    lua_settop(L, 1);
    return 1;
}

/// buf:delete(): frees the buffer's memory; it stays usable, empty
int bufferDelete(lua_State* L) {
    checkBuffer(L, 1).release();
    return 0;
}

/// #buf, buf:len() -> number of bytes written
int bufferLen(lua_State* L) {
    lua_pushnumber(L, static_cast<lua_Number>(checkBuffer(L, 1).size()));
    return 1;
}

int bufferToString(lua_State* L) {
    PbWriter& w = checkBuffer(L, 1);
    lua_pushfstring(L, "pb.Buffer: %p (%d bytes)", static_cast<void*>(&w), static_cast<int>(w.size()));
    return 1;
}

int bufferGc(lua_State* L) {
    checkBuffer(L, 1).~PbWriter();
    return 0;
}

} // namespace

int pbOpenBuffer(lua_State* L) {
    static const luaL_Reg methods[] = {
        {"pack", bufferPack}, {"result", bufferResult}, {"reset", bufferReset},
        {"delete", bufferDelete}, {"len", bufferLen}, {nullptr, nullptr},
    };
    static const luaL_Reg meta[] = {
        {"__len", bufferLen}, {"__tostring", bufferToString}, {"__gc", bufferGc}, {nullptr, nullptr},
    };
    static const luaL_Reg functions[] = {
        {"new", bufferNew}, {"pack", bufferPackString}, {nullptr, nullptr},
    };
    return pbOpenTypeModule(L, kBufferType, meta, methods, functions);
}

} // namespace nacre
