// The "pb.slice" module: a reader over wire bytes with a position and nested length-delimited views.
//
// s:unpack(fmt) reads by the letters of pb.buffer's pack (without "(" and ")"), plus:
//   cN   N raw bytes               k  a field key, read as two values: number, wire type
//   @    the current position (1-based), reading nothing
// A read past the end of the view returns nil and a message, and leaves the position unchanged.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <lua.hpp>

#include "engine/lua/pb/PbLua.h"
#include "engine/lua/pb/PbValue.h"
#include "engine/lua/pb/PbWire.h"

namespace nacre {

namespace {

const char* const kSliceType = "pb.Slice";

struct PbSliceView {
    size_t begin, end, pos;   // 0-based offsets into the data
};

struct PbSlice {
    std::string data;
    std::vector<PbSliceView> views;   // views[0] is the whole slice, the last one the current view

    PbSliceView& view() { return views.back(); }
    PbReader reader() {
        auto* base = reinterpret_cast<const uint8_t*>(data.data());
        return PbReader{base + view().pos, base + view().end};
    }
    void moveTo(const PbReader& r) {
        view().pos = static_cast<size_t>(r.p - reinterpret_cast<const uint8_t*>(data.data()));
    }
};

PbSlice& checkSlice(lua_State* L, int arg) { return *static_cast<PbSlice*>(luaL_checkudata(L, arg, kSliceType)); }

// Puts bytes (arg) from i to j into the slice; false only when memory runs out.
bool assign(lua_State* L, PbSlice& s, int arg) {
    size_t n;
    const char* p = luaL_checklstring(L, arg, &n);
    auto len = static_cast<ptrdiff_t>(n);
    ptrdiff_t i = luaL_optinteger(L, arg + 1, 1), j = luaL_optinteger(L, arg + 2, -1);
    if (i < 0) i += len + 1;
    if (j < 0) j += len + 1;
    if (i < 1) i = 1;
    if (j > len) j = len;
    if (i > j) i = j + 1;
    try {
        s.data.assign(p + i - 1, static_cast<size_t>(j - i + 1));
        s.views.assign(1, PbSliceView{0, s.data.size(), 0});
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

/// slice.new(bytes [, i [, j]]) -> a slice over bytes i..j
int sliceNew(lua_State* L) {
    lua_settop(L, 3);
    void* mem = lua_newuserdata(L, sizeof(PbSlice));
    auto* s = new (mem) PbSlice();
    luaL_getmetatable(L, kSliceType);
    lua_setmetatable(L, -2);
    if (!assign(L, *s, 1)) return luaL_error(L, "not enough memory");
    return 1;
}

/// s:reset(bytes [, i [, j]]) -> s, now reading bytes i..j from the start
int sliceReset(lua_State* L) {
    if (!assign(L, checkSlice(L, 1), 2)) return luaL_error(L, "not enough memory");
    lua_settop(L, 1);
    return 1;
}

// Pushes the values read by fmt; returns how many, or with *why set -1 when the data ran out and
// -2 for a fault of the format.
int unpackValues(lua_State* L, PbSlice& s, const char* fmt, const char** why) {
    PbReader r = s.reader();
    const uint8_t* base = reinterpret_cast<const uint8_t*>(s.data.data());
    int count = 0;
    for (const char* c = fmt; *c; ++c) {
        if (*c == ' ') continue;
        if (!lua_checkstack(L, 3)) { *why = "too many results"; return -1; }
        uint64_t v;
        uint32_t u;
        bool ok = true;
        switch (*c) {
        case 'v': case 'U': ok = r.varint(v); if (ok) pbPushUInt64(L, v, PbInt64Mode::Number); break;
        case 'I': ok = r.varint(v); if (ok) pbPushInt64(L, static_cast<int64_t>(v), PbInt64Mode::Number); break;
        case 'J': ok = r.varint(v); if (ok) pbPushInt64(L, pbUnZigZag64(v), PbInt64Mode::Number); break;
        case 'i': ok = r.varint(v); if (ok) lua_pushnumber(L, static_cast<int32_t>(static_cast<uint32_t>(v))); break;
        case 'u': ok = r.varint(v); if (ok) lua_pushnumber(L, static_cast<uint32_t>(v)); break;
        case 'j': ok = r.varint(v); if (ok) lua_pushnumber(L, pbUnZigZag32(static_cast<uint32_t>(v))); break;
        case 'b': ok = r.varint(v); if (ok) lua_pushboolean(L, v != 0); break;
        case 'd': ok = r.fixed32(u); if (ok) lua_pushnumber(L, u); break;
        case 'y': ok = r.fixed32(u); if (ok) lua_pushnumber(L, static_cast<int32_t>(u)); break;
        case 'f': ok = r.fixed32(u); if (ok) lua_pushnumber(L, pbBitsFloat(u)); break;
        case 'q': ok = r.fixed64(v); if (ok) pbPushUInt64(L, v, PbInt64Mode::Number); break;
        case 'Y': ok = r.fixed64(v); if (ok) pbPushInt64(L, static_cast<int64_t>(v), PbInt64Mode::Number); break;
        case 'F': ok = r.fixed64(v); if (ok) lua_pushnumber(L, pbBitsDouble(v)); break;
        case 's': {
            const uint8_t* d;
            size_t n;
            ok = r.bytes(d, n);
            if (ok) lua_pushlstring(L, reinterpret_cast<const char*>(d), n);
            break;
        }
        case 'c': {
            size_t n = 0;
            if (c[1] < '0' || c[1] > '9') { *why = "'c' needs a byte count, as in \"c4\""; return -2; }
            while (c[1] >= '0' && c[1] <= '9' && n < (size_t{1} << 40)) n = n * 10 + static_cast<size_t>(*++c - '0');
            ok = n <= r.left();
            if (ok) {
                lua_pushlstring(L, reinterpret_cast<const char*>(r.p), n);
                r.p += n;
            }
            break;
        }
        case 'k':
            ok = r.varint(v) && (v >> 3) != 0 && (v & 7) <= 5 && (v >> 3) <= 0x1fffffff;
            if (ok) {
                lua_pushnumber(L, static_cast<lua_Number>(v >> 3));
                lua_pushnumber(L, static_cast<lua_Number>(v & 7));
                ++count;
            }
            break;
        case '@': lua_pushnumber(L, static_cast<lua_Number>(r.p - base + 1)); break;
        default: *why = "invalid format letter"; return -2;
        }
        if (!ok) {
            *why = *c == 'k' ? "no valid field key" : "not enough bytes";
            return -1;
        }
        ++count;
    }
    s.moveTo(r);
    return count;
}

/// s:unpack(fmt) -> values... | nil, error
int sliceUnpack(lua_State* L) {
    PbSlice& s = checkSlice(L, 1);
    const char* fmt = luaL_checkstring(L, 2);
    lua_settop(L, 2);
    const char* why = "";
    int n = unpackValues(L, s, fmt, &why);
    if (n >= 0) return n;
    if (n == -2) return luaL_error(L, "bad format '%s': %s", fmt, why);
    lua_settop(L, 2);
    lua_pushnil(L);
    lua_pushfstring(L, "cannot unpack '%s' at byte %d: %s", fmt, static_cast<int>(s.view().pos + 1), why);
    return 2;
}

/// s:enter() -> s | nil, error: reads a length and makes those bytes the current view
int sliceEnter(lua_State* L) {
    PbSlice& s = checkSlice(L, 1);
    PbReader r = s.reader();
    const uint8_t* d;
    size_t n;
    if (!r.bytes(d, n)) {
        lua_pushnil(L);
        lua_pushfstring(L, "no length-delimited bytes at byte %d", static_cast<int>(s.view().pos + 1));
        return 2;
    }
    s.moveTo(r);
    size_t begin = static_cast<size_t>(d - reinterpret_cast<const uint8_t*>(s.data.data()));
    bool ok = true;
    try { s.views.push_back(PbSliceView{begin, begin + n, begin}); } catch (const std::bad_alloc&) { ok = false; }
    if (!ok) return luaL_error(L, "not enough memory");
    lua_settop(L, 1);
    return 1;
}

/// s:leave() -> s, level: back to the enclosing view, just after the bytes that were entered
int sliceLeave(lua_State* L) {
    PbSlice& s = checkSlice(L, 1);
    if (s.views.size() > 1) s.views.pop_back();
    lua_settop(L, 1);
    lua_pushnumber(L, static_cast<lua_Number>(s.views.size() - 1));
    return 2;
}

/// s:level() -> how many views have been entered and not left
int sliceLevel(lua_State* L) {
    lua_pushnumber(L, static_cast<lua_Number>(checkSlice(L, 1).views.size() - 1));
    return 1;
}

/// s:pos() -> position of the next byte read, 1-based over the whole slice
int slicePos(lua_State* L) {
    lua_pushnumber(L, static_cast<lua_Number>(checkSlice(L, 1).view().pos + 1));
    return 1;
}

/// #s, s:len() -> bytes left in the current view
int sliceLen(lua_State* L) {
    PbSliceView& v = checkSlice(L, 1).view();
    lua_pushnumber(L, static_cast<lua_Number>(v.end - v.pos));
    return 1;
}

/// s:result() -> the bytes left in the current view, without moving
int sliceResult(lua_State* L) {
    PbSlice& s = checkSlice(L, 1);
    lua_pushlstring(L, s.data.data() + s.view().pos, s.view().end - s.view().pos);
    return 1;
}

int sliceToString(lua_State* L) {
    PbSlice& s = checkSlice(L, 1);
    lua_pushfstring(L, "pb.Slice: %p (%d bytes left)", static_cast<void*>(&s),
                    static_cast<int>(s.view().end - s.view().pos));
    return 1;
}

int sliceGc(lua_State* L) {
    checkSlice(L, 1).~PbSlice();
    return 0;
}

} // namespace

int pbOpenSlice(lua_State* L) {
    static const luaL_Reg methods[] = {
        {"unpack", sliceUnpack}, {"enter", sliceEnter}, {"leave", sliceLeave}, {"level", sliceLevel},
        {"pos", slicePos}, {"len", sliceLen}, {"result", sliceResult}, {"reset", sliceReset},
        {nullptr, nullptr},
    };
    static const luaL_Reg meta[] = {
        {"__len", sliceLen}, {"__tostring", sliceToString}, {"__gc", sliceGc}, {nullptr, nullptr},
    };
    static const luaL_Reg functions[] = {{"new", sliceNew}, {nullptr, nullptr}};
    return pbOpenTypeModule(L, kSliceType, meta, methods, functions);
}

} // namespace nacre
