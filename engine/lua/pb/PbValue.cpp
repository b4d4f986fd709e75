/*
 * Converts numeric values between Lua and 64-bit C++ integers or doubles, and pushes the default
 * value of a field. Integer input may be a number, a string or LuaJIT cdata, and ends as one
 * 64-bit pattern; text from the last two goes through a single parser. In the other direction,
 * integers become plain Lua numbers where a double is sure to be exact and text otherwise, in a
 * form the parser reads back.
 */
#include "engine/lua/pb/PbValue.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include <lua.hpp>

namespace nacre {

namespace gp = google::protobuf;

namespace {

constexpr int kLuaTypeCdata = 10;   // LuaJIT's type tag of FFI data
// Both limits are powers of two and so exact as doubles, while 2^64 - 1 is not; range checks
// therefore use a strict "<" against kTwo64.
constexpr double kTwo63 = 9223372036854775808.0;
constexpr double kTwo64 = 18446744073709551616.0;

// Stores a two's complement pattern, so "-1" and "18446744073709551615" give the same bits. On
// failure bits is left untouched.
bool parseInteger(const char* s, size_t n, uint64_t& bits) {
    const char* end = s + n;
    while (s < end && (*s == ' ' || *s == '\t')) ++s;
    while (end > s && (end[-1] == ' ' || end[-1] == '\t')) --end;
    // LuaJIT prints 64-bit cdata as 123LL / 123ULL.
    if (end - s > 3 && std::memcmp(end - 3, "ULL", 3) == 0) end -= 3;
    else if (end - s > 2 && std::memcmp(end - 2, "LL", 2) == 0) end -= 2;
    if (s < end && *s == '#') ++s;
    bool neg = false;
    if (s < end && (*s == '-' || *s == '+')) neg = *s++ == '-';
    unsigned base = 10;
    // A bare "0x" stays in base 10 and is rejected at the 'x'.
    if (end - s > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) { base = 16; s += 2; }
    if (s == end) return false;
    uint64_t v = 0;
    for (; s < end; ++s) {
        unsigned d;
        char c = *s;
        if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
        else return false;
        // Tested before multiplying, so v cannot wrap: after 1844674407370955161 a final digit 5
        // is accepted and 6 refused.
        if (v > (UINT64_MAX - d) / base) return false;
        v = v * base + d;
    }
    if (neg) {
        // The magnitude may reach 2^63, one more than the largest positive int64, so the lowest
        // int64 still parses.
        if (v > (uint64_t{1} << 63)) return false;
        v = ~v + 1;
    }
    bits = v;
    return true;
}

// The sign goes before the prefix: -255 in hex is "-0xff". The longest result, 20 digits and a
// sign, fits the buffer.
void pushDecimal(lua_State* L, uint64_t magnitude, bool neg, bool hex) {
    char buf[32];
    int n = std::snprintf(buf, sizeof buf, hex ? "%s0x%llx" : "%s%llu", neg ? "-" : "",
                          static_cast<unsigned long long>(magnitude));
    lua_pushlstring(L, buf, static_cast<size_t>(n));
}

} // namespace

bool pbToBits(lua_State* L, int idx, uint64_t& bits, const char** why) {
    int type = lua_type(L, idx);
    if (type == LUA_TNUMBER) {
        double d = lua_tonumber(L, idx);
        // NaN fails here because it never equals itself; infinities pass and are stopped by the
        // range check.
        if (d != std::floor(d)) {
            *why = "number has no integer representation";
            return false;
        }
        if (!(d >= -kTwo63 && d < kTwo64)) {
            *why = "integer out of range";
            return false;
        }
        // Converting a negative double straight to unsigned is undefined, so it goes through
        // int64_t: -1 becomes all one bits.
        bits = d < 0 ? static_cast<uint64_t>(static_cast<int64_t>(d)) : static_cast<uint64_t>(d);
        return true;
    }
    if (type == LUA_TSTRING) {
        size_t n;
        const char* s = lua_tolstring(L, idx, &n);
        // Tried before Lua's coercion, which would round digits beyond 2^53 to a double.
        if (parseInteger(s, n, bits)) return true;
        // Other numeric spellings ("1e3", "12.0") follow Lua's own coercion.
        lua_Number d;
        if (lua_isnumber(L, idx) && (d = lua_tonumber(L, idx), d == std::floor(d)) && d >= -kTwo63 && d < kTwo64) {
            bits = d < 0 ? static_cast<uint64_t>(static_cast<int64_t>(d)) : static_cast<uint64_t>(d);
            return true;
        }
        *why = "integer expected, got a string that is not one";
        return false;
    }
    // luaL_callmeta pushes a result only when the metamethod exists. That string must stay on the
    // stack until it is parsed, since s points into it.
    if (type == kLuaTypeCdata && luaL_callmeta(L, idx, "__tostring")) {
        size_t n;
        const char* s = lua_tolstring(L, -1, &n);
        bool ok = s && parseInteger(s, n, bits);
        lua_pop(L, 1);
        if (ok) return true;
    }
    *why = type == LUA_TNIL ? "integer expected, got nil" : "integer expected";
    return false;
}

// Numeric strings count too, so "0.5" gives 0.5; out is not written on failure.
bool pbToDouble(lua_State* L, int idx, double& out) {
    if (lua_type(L, idx) == LUA_TNUMBER || lua_isnumber(L, idx)) {
        out = lua_tonumber(L, idx);
        return true;
    }
    return false;
}

void pbPushInt64(lua_State* L, int64_t v, PbInt64Mode mode) {
    if (mode == PbInt64Mode::Number) {
        // Up to 2^53 a double holds every integer. 9007199254740993, one above, would round, so it
        // is pushed as text even in Number mode.
        constexpr int64_t exact = int64_t{1} << 53;
        if (v >= -exact && v <= exact) {
            lua_pushnumber(L, static_cast<double>(v));
            return;
        }
    }
    bool neg = v < 0;
    // Negating in unsigned arithmetic also works for the lowest int64, whose magnitude 2^63 has no
    // int64 form.
    uint64_t mag = neg ? ~static_cast<uint64_t>(v) + 1 : static_cast<uint64_t>(v);
    pushDecimal(L, mag, neg, mode == PbInt64Mode::HexString);
}

void pbPushUInt64(lua_State* L, uint64_t v, PbInt64Mode mode) {
    if (mode == PbInt64Mode::Number && v <= (uint64_t{1} << 53)) {
        lua_pushnumber(L, static_cast<double>(v));
        return;
    }
    pushDecimal(L, v, false, mode == PbInt64Mode::HexString);
}

// Pushes exactly one value for each kind, which the lua_rawset in PbState::pushDefaults relies on.
// The result depends on the int64 and enum options, so a cached copy goes stale when they change.
void pbPushDefaultValue(lua_State* L, const PbState& st, const PbField& f) {
    const gp::FieldDescriptor* fd = f.descriptor;
    PbInt64Mode mode = st.options.int64;
    // Kinds are grouped by the C++ type of their default, as each descriptor accessor serves just
    // one type.
    switch (f.kind) {
    case PbKind::Double: lua_pushnumber(L, fd->default_value_double()); break;
    case PbKind::Float: lua_pushnumber(L, fd->default_value_float()); break;
    case PbKind::Int64: case PbKind::SInt64: case PbKind::SFixed64:
        pbPushInt64(L, fd->default_value_int64(), mode); break;
    case PbKind::UInt64: case PbKind::Fixed64: pbPushUInt64(L, fd->default_value_uint64(), mode); break;
    case PbKind::Int32: case PbKind::SInt32: case PbKind::SFixed32:
        lua_pushnumber(L, fd->default_value_int32()); break;
    case PbKind::UInt32: case PbKind::Fixed32: lua_pushnumber(L, fd->default_value_uint32()); break;
    case PbKind::Bool: lua_pushboolean(L, fd->default_value_bool()); break;
    case PbKind::String: case PbKind::Bytes: {
        const std::string& s = fd->default_value_string();
        // The explicit length keeps zero bytes inside a bytes default.
        lua_pushlstring(L, s.data(), s.size());
        break;
    }
    case PbKind::Enum: {
        const gp::EnumValueDescriptor* v = fd->default_value_enum();
        if (!v) lua_pushnumber(L, 0);
        else if (st.options.enumAsName) lua_pushstring(L, v->name().c_str());
        else lua_pushnumber(L, v->number());
        break;
    }
    case PbKind::Message: case PbKind::Group: lua_newtable(L); break;
    }
}

} // namespace nacre
