/*
 * Converts Lua tables to wire-format bytes and back, guided by PbMessage and PbField. Encoding
 * runs from encode through encodeMessage to encodeField, which hands each value to encodeMap,
 * encodeElement or encodeScalar; nested messages return to encodeMessage one level deeper.
 * Decoding mirrors this with decodeMessage, decodeMapEntry and pushScalar, after which
 * finishMessage treats the absent fields. Both directions share the Lua state and m_st, which
 * carries the error text and the path to the field at fault. A false result passes up through all
 * levels, leaving the Lua stack and any bytes already written as they were at the failure.
 */
#include "engine/lua/pb/PbCodec.h"

#include <cstdio>

#include <lua.hpp>

#include "engine/lua/pb/PbValue.h"
#include "engine/lua/pb/PbWire.h"

namespace nacre {

namespace {

// The runtime's own recursion limit; also stops tables that contain themselves.
constexpr int kMaxDepth = 100;
// Below 2^53 a double holds each integer exactly. At the limit that ends: the string
// "9007199254740993" converts to 2^53 itself, so the fast paths keep strictly inside it.
constexpr double kTwo53 = 9007199254740992.0;
// The first double too large for int64_t. Range tests take -2^63 but not 2^63, because converting
// the latter to int64_t would be undefined.
constexpr double kTwo63 = 9223372036854775808.0;

// New kinds fall into the default and count as integers, so a kind that is not one has to be
// listed here. Enum counts as an integer, Bool does not.
bool isInteger(PbKind k) {
    switch (k) {
    case PbKind::Double: case PbKind::Float: case PbKind::Bool: case PbKind::String: case PbKind::Bytes:
    case PbKind::Message: case PbKind::Group: return false;
    default: return true;
    }
}

// Enum belongs here because its values travel as int32. The result selects the accepted range and
// the final pbFits32 check.
bool is32Bit(PbKind k) {
    return k == PbKind::Int32 || k == PbKind::UInt32 || k == PbKind::SInt32 || k == PbKind::Fixed32 ||
           k == PbKind::SFixed32 || k == PbKind::Enum;
}

// How many values a packed field holds, so that its table is made the right size at once.
int packedCount(uint32_t wireType, const uint8_t* p, size_t n) {
    if (wireType == PbWireFixed32) return static_cast<int>(n / 4);
    if (wireType == PbWireFixed64) return static_cast<int>(n / 8);
    int count = 0;
    // A varint ends at its first byte below 0x80, so counting those bytes counts the values: 96 01
    // 05 gives 2 (150 and 5). The count is only a size hint; a value cut short is found later by
    // pushScalar.
    for (size_t i = 0; i < n; ++i) count += p[i] < 0x80;
    return count;
}

} // namespace

// ---- encoding --------------------------------------------------------------------------------

bool PbCodec::encode(const PbMessage& m, int t) {
    // Only the path is reset. The bytes are appended to whatever m_w already holds, and m_st.error
    // has a meaning only after a false return.
    m_st.errorPath.clear();
    return encodeMessage(m, t, 0);
}

// Returns false in every case, so that a caller can record the error and fail in one statement.
bool PbCodec::valueError(const char* expected, int v) {
    m_st.error = std::string(expected) + " expected, got " + luaL_typename(L, v);
    return false;
}

// Builds the path from the innermost field outwards as the failure unwinds. For a bad "name" in
// the second element of "items", the path grows from "name" to "[2].name" to "items[2].name"; a
// part that starts with '[' gets no dot before it.
bool PbCodec::prefixPath(const PbMessage&, const PbField& f) {
    const std::string& name = f.descriptor->name();
    const std::string& rest = m_st.errorPath;
    m_st.errorPath = rest.empty() ? name : name + (rest[0] == '[' ? "" : ".") + rest;
    return false;
}

// Reads t with raw access, so metamethods are not consulted, including defaults supplied through a
// metatable. t must be an absolute stack index, as values pile up above it while it is in use.
bool PbCodec::encodeMessage(const PbMessage& m, int t, int depth) {
    // The outermost message has depth 0, so 101 levels pass and the next one fails. For a table
    // that contains itself this test is what ends the recursion.
    if (depth > kMaxDepth) {
        m_st.error = "messages nested too deeply (does a table contain itself?)";
        return false;
    }
    // Each field's value stays on the stack until the message is done: one pop fewer per field.
    if (!lua_checkstack(L, static_cast<int>(m.fields.size()) + 12)) {
        m_st.error = "Lua stack exhausted";
        return false;
    }
    // This table holds the field names as ready-made Lua strings at each nameIndex, and at index 0
    // the key under which unknown fields are kept. Fetching them from here avoids creating the
    // strings again for each message.
    lua_rawgeti(L, LUA_REGISTRYINDEX, m.namesRef);
    int names = lua_gettop(L);
    int v = names;
    for (const PbField& f : m.fields) {
        lua_rawgeti(L, names, f.nameIndex);
        lua_rawget(L, t);
        // v follows the stack top: each round replaces the pushed name by its value and leaves it
        // there. encodeField depends on v being the top when it is called.
        ++v;
        // A false result has written nothing, so the same value can still go through encodeField.
        // Absent fields reach that point too, and the nil test then skips them.
        if (f.number64 && putNumber(f, v)) continue;
        if (lua_type(L, v) != LUA_TNIL && !encodeField(f, v, depth)) return prefixPath(m, f);
    }
    lua_settop(L, names);
    // Unknown fields saved by decodeMessage are complete, keys included, so they are copied out
    // unchanged after the known ones. Any value other than a string is ignored.
    lua_rawgeti(L, names, 0);
    lua_rawget(L, t);
    if (lua_type(L, -1) == LUA_TSTRING) {
        size_t n;
        const char* s = lua_tolstring(L, -1, &n);
        m_w.putRaw(s, n);
    }
    lua_settop(L, names - 1);
    return true;
}

bool PbCodec::encodeField(const PbField& f, int v, int depth) {
    if (f.map) return encodeMap(f, v, depth);
    if (!f.repeated) {
        if (f.kind == PbKind::Message || f.kind == PbKind::Group) return encodeElement(f, v, depth);
        // The key is written before the value is known to be a default, and is then taken back.
        // Field 1 as an int32 of 0 writes 08 00, and the resize to mark removes both bytes, unless
        // the field has presence or encodeDefaults is set.
        size_t mark = m_w.size();
        m_w.putVarint(f.key);
        bool zero = false;
        if (!encodeScalar(f, v, zero)) return false;
        if (zero && !f.presence && !m_opt.encodeDefaults) m_w.resize(mark);
        return true;
    }
    if (lua_type(L, v) != LUA_TTABLE) return valueError("table", v);
    int n = static_cast<int>(lua_objlen(L, v));
    // An empty table writes nothing at all, not even the key of a packed field, so a reader cannot
    // tell it from an absent one.
    if (n == 0) return true;
    if (f.packed) {
        // f.key carries the wire type of a single element, so the packed form needs a key of its
        // own. Field 4 gives 4 << 3 | 2 = 0x22.
        m_w.putVarint(f.number << 3 | PbWireBytes);
        size_t start = m_w.beginLength();
        for (int i = 1; i <= n; ++i) {
            // The element lands at v + 1 only because v is the stack top here. Each round must
            // therefore pop exactly what it pushed.
            lua_rawgeti(L, v, i);
            // The zero flag is needed for the call but not used: dropping a default element would
            // shift those after it. {0, 5} has to keep both values.
            bool zero;
            if (!encodeScalar(f, v + 1, zero)) {
                m_st.error = "element " + std::to_string(i) + ": " + m_st.error;
                return false;
            }
            lua_pop(L, 1);
        }
        m_w.endLength(start);
        return true;
    }
    for (int i = 1; i <= n; ++i) {
        lua_rawgeti(L, v, i);
        if (f.kind == PbKind::Message || f.kind == PbKind::Group) {
            if (!encodeElement(f, v + 1, depth)) {
                // A failing message element adds its index to the path, while a failing scalar
                // element puts it in the error text instead.
                m_st.errorPath = "[" + std::to_string(i) + "]" + (m_st.errorPath.empty() ? "" : "." + m_st.errorPath);
                return false;
            }
        } else {
            m_w.putVarint(f.key);
            bool zero;
            if (!encodeScalar(f, v + 1, zero)) {
                m_st.error = "element " + std::to_string(i) + ": " + m_st.error;
                return false;
            }
        }
        lua_pop(L, 1);
    }
    return true;
}

// One message or group value, with its key.
bool PbCodec::encodeElement(const PbField& f, int v, int depth) {
    if (lua_type(L, v) != LUA_TTABLE) return valueError("table", v);
    // A group has no length in front; it is closed by an end key with the same field number, so no
    // region is opened for it.
    if (f.kind == PbKind::Group) {
        m_w.putVarint(f.number << 3 | PbWireStartGroup);
        if (!encodeMessage(*f.message, v, depth + 1)) return false;
        m_w.putVarint(f.number << 3 | PbWireEndGroup);
        return true;
    }
    m_w.putVarint(f.key);
    // The length is not known until the nested message is written, so the region is opened first
    // and endLength fills it in. Regions nest, and each start must be closed with the writer at
    // the end of its own contents.
    size_t start = m_w.beginLength();
    if (!encodeMessage(*f.message, v, depth + 1)) return false;
    m_w.endLength(start);
    return true;
}

bool PbCodec::encodeMap(const PbField& f, int v, int depth) {
    if (lua_type(L, v) != LUA_TTABLE) return valueError("table", v);
    const PbMessage& entry = *f.message;
    // A map entry is a small message of its own, with the key as field 1 and the value as field 2.
    // Both are used without a null check, so f.message must define them.
    const PbField* keyField = entry.find(1);
    const PbField* valueField = entry.find(2);
    lua_pushnil(L);
    // lua_next visits keys in no fixed order, so equal maps may give different bytes. The key at k
    // must stay unchanged until the next call, or the traversal breaks.
    while (lua_next(L, v)) {
        int k = lua_gettop(L) - 1;
        m_w.putVarint(f.number << 3 | PbWireBytes);
        size_t start = m_w.beginLength();
        bool zero;
        // Key and value are written even when they are defaults; the zero flag is not looked at
        // inside a map entry.
        m_w.putVarint(keyField->key);
        if (!encodeScalar(*keyField, k, zero)) {
            m_st.error = "map key: " + m_st.error;
            return false;
        }
        bool ok;
        // encodeElement writes the value's key itself, so only the scalar branch writes it here.
        if (valueField->kind == PbKind::Message) {
            ok = encodeElement(*valueField, k + 1, depth);
        } else {
            m_w.putVarint(valueField->key);
            ok = encodeScalar(*valueField, k + 1, zero);
        }
        if (!ok) {
            // lua_tostring turns a number into a string in place, so it is given a copy and the
            // key in the slot at k keeps its type.
            lua_pushvalue(L, k);
            const char* key = lua_tostring(L, -1);
            m_st.errorPath = "[" + std::string(key ? key : "?") + "]" + (m_st.errorPath.empty() ? "" : "." + m_st.errorPath);
            return false;
        }
        m_w.endLength(start);
        // Drops the value but keeps the key, which lua_next takes from the top to find the next
        // pair.
        lua_settop(L, k);
    }
    return true;
}

// The common case of a single numeric field in one API call: lua_tonumber gives 0 for what is
// not a number, and a numeric string below 2^53 converts exactly. False leaves the value to the
// general path (absent, zero, a string, out of range...).
bool PbCodec::putNumber(const PbField& f, int v) {
    double d = lua_tonumber(L, v);
    if (d == 0) return false;
    if (f.kind == PbKind::Double) {
        m_w.putVarint(f.key);
        m_w.putFixed64(pbDoubleBits(d));
        return true;
    }
    if (f.kind == PbKind::Float) {
        m_w.putVarint(f.key);
        m_w.putFixed32(pbFloatBits(static_cast<float>(d)));
        return true;
    }
    // The 32-bit range spans signed and unsigned values alike, and putInteger reduces them to the
    // kind. NaN fails both comparisons and goes to the general path.
    bool inRange = is32Bit(f.kind) ? d >= -2147483648.0 && d <= 4294967295.0 : d > -kTwo53 && d < kTwo53;
    // The range test must come first, since converting a double that does not fit int64_t is
    // undefined. The round trip then rejects fractions: 1.5 becomes 1, which differs.
    if (!inRange || static_cast<double>(static_cast<int64_t>(d)) != d) return false;
    m_w.putVarint(f.key);
    putInteger(f.kind, static_cast<uint64_t>(static_cast<int64_t>(d)));
    return true;
}

// Writes one value without its key; zero tells whether it was the type's default.
bool PbCodec::encodeScalar(const PbField& f, int v, bool& zero) {
    // The common case in one API call: lua_tonumber gives 0 for what is not a number, and a
    // numeric string below 2^53 converts exactly.
    if (isInteger(f.kind)) {
        double d = lua_tonumber(L, v);
        bool inRange = is32Bit(f.kind) ? d >= -2147483648.0 && d <= 4294967295.0 : d > -kTwo53 && d < kTwo53;
        if (d != 0 && inRange && static_cast<double>(static_cast<int64_t>(d)) == d) {
            putInteger(f.kind, static_cast<uint64_t>(static_cast<int64_t>(d)));
            zero = false;
            return true;
        }
    }
    int type = lua_type(L, v);
    switch (f.kind) {
    case PbKind::Double: case PbKind::Float: {
        double d = lua_tonumber(L, v);
        // lua_tonumber gives 0 both for a real zero and for a value that is no number, so only a 0
        // needs the second, stricter conversion.
        if (d == 0 && !pbToDouble(L, v, d)) return valueError("number", v);
        if (f.kind == PbKind::Double) {
            uint64_t bits = pbDoubleBits(d);
            // The test is on the bits and not on the value: -0.0 has its sign bit set, so it is
            // not taken for the default and is written out.
            zero = bits == 0;
            m_w.putFixed64(bits);
        } else {
            uint32_t bits = pbFloatBits(static_cast<float>(d));
            zero = bits == 0;
            m_w.putFixed32(bits);
        }
        return true;
    }
    case PbKind::Bool: {
        bool b;
        if (type == LUA_TBOOLEAN) b = lua_toboolean(L, v);
        else if (type == LUA_TNUMBER) b = lua_tonumber(L, v) != 0;
        else return valueError("boolean", v);
        zero = !b;
        m_w.putByte(b ? 1 : 0);
        return true;
    }
    case PbKind::String: case PbKind::Bytes: {
        size_t n;
        if (type == LUA_TSTRING) {
            const char* s = lua_tolstring(L, v, &n);
            zero = n == 0;
            m_w.putBytes(s, n);
            return true;
        }
        if (type != LUA_TNUMBER) return valueError("string", v);
        // A copy, so that converting a number never changes the caller's value (or a map key
        // that lua_next still needs).
        lua_pushvalue(L, v);
        const char* s = lua_tolstring(L, -1, &n);
        zero = n == 0;
        m_w.putBytes(s, n);
        lua_pop(L, 1);
        return true;
    }
    case PbKind::Message: case PbKind::Group:
        return valueError("table", v);
    default: break;
    }

    uint64_t bits;
    double d;
    // Reached by what the fast path left over, such as 0 or 2^53. A Lua number stands for itself
    // beyond 2^53, so the limit here is the int64 range; other values are left to pbToBits.
    if (type == LUA_TNUMBER && (d = lua_tonumber(L, v), d >= -kTwo63 && d < kTwo63) &&
        static_cast<double>(static_cast<int64_t>(d)) == d) {
        bits = static_cast<uint64_t>(static_cast<int64_t>(d));
    } else if (f.kind == PbKind::Enum && type == LUA_TSTRING) {
        // The enum's table is read by name here and by number in pushScalar, so it has to hold
        // both directions.
        lua_rawgeti(L, LUA_REGISTRYINDEX, f.enumType->tableRef);
        lua_pushvalue(L, v);
        lua_rawget(L, -2);
        if (lua_type(L, -1) != LUA_TNUMBER) {
            m_st.error = std::string("unknown value '") + lua_tostring(L, v) + "' of enum " + f.enumType->name;
            lua_pop(L, 2);
            return false;
        }
        bits = static_cast<uint64_t>(static_cast<int64_t>(lua_tonumber(L, -1)));
        lua_pop(L, 2);
    } else {
        const char* why = "integer expected";
        if (!pbToBits(L, v, bits, &why)) {
            m_st.error = why;
            if (type != LUA_TNUMBER && type != LUA_TSTRING) m_st.error += std::string(", got ") + luaL_typename(L, v);
            return false;
        }
    }
    if (is32Bit(f.kind) && !pbFits32(bits)) {
        m_st.error = "integer out of range for " + std::string(pbKindName(f.kind));
        return false;
    }
    zero = bits == 0;
    putInteger(f.kind, bits);
    return true;
}

// Expects bits as a 64-bit two's complement value already checked for range; the 32-bit kinds use
// only the low half.
void PbCodec::putInteger(PbKind kind, uint64_t bits) {
    switch (kind) {
    case PbKind::Int32: case PbKind::Enum:
        // Negative values are sign-extended to 64 bits, as the wire format requires for int32. So
        // -1 takes ten bytes, and 4294967295, whose low half is the same, is written the same way.
        m_w.putVarint(static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(bits)))));
        break;
    case PbKind::UInt32: m_w.putVarint(static_cast<uint32_t>(bits)); break;
    case PbKind::SInt32: m_w.putVarint(pbZigZag32(static_cast<int32_t>(static_cast<uint32_t>(bits)))); break;
    case PbKind::Fixed32: case PbKind::SFixed32: m_w.putFixed32(static_cast<uint32_t>(bits)); break;
    case PbKind::Int64: case PbKind::UInt64: m_w.putVarint(bits); break;
    case PbKind::SInt64: m_w.putVarint(pbZigZag64(static_cast<int64_t>(bits))); break;
    case PbKind::Fixed64: case PbKind::SFixed64: m_w.putFixed64(bits); break;
    default: break;
    }
}

// ---- decoding --------------------------------------------------------------------------------

bool PbCodec::decode(const PbMessage& m, const char* data, size_t size, int t, bool fresh) {
    m_st.errorPath.clear();
    m_begin = reinterpret_cast<const uint8_t*>(data);
    PbReader r{m_begin, m_begin + size};
    return decodeMessage(m, r, t, 0, 0, fresh);
}

// Positions count from 1 and from the start of the whole input. That works at any depth because
// nested readers point into the same buffer rather than into copies.
bool PbCodec::decodeError(const char* what, const uint8_t* at) {
    m_st.error = std::string(what) + " at byte " + std::to_string(at - m_begin + 1);
    return false;
}

// Pushes exactly one value on success and none on failure; callers store the top of the stack
// straight away and rely on this.
bool PbCodec::pushScalar(const PbField& f, PbReader& r) {
    uint64_t v;
    uint32_t u;
    switch (f.kind) {
    case PbKind::Double: if (!r.fixed64(v)) return false; lua_pushnumber(L, pbBitsDouble(v)); return true;
    case PbKind::Float: if (!r.fixed32(u)) return false; lua_pushnumber(L, pbBitsFloat(u)); return true;
    case PbKind::Fixed64: if (!r.fixed64(v)) return false; pbPushUInt64(L, v, m_opt.int64); return true;
    case PbKind::SFixed64: if (!r.fixed64(v)) return false; pbPushInt64(L, static_cast<int64_t>(v), m_opt.int64); return true;
    case PbKind::Fixed32: if (!r.fixed32(u)) return false; lua_pushnumber(L, u); return true;
    case PbKind::SFixed32: if (!r.fixed32(u)) return false; lua_pushnumber(L, static_cast<int32_t>(u)); return true;
    case PbKind::String: case PbKind::Bytes: {
        const uint8_t* d;
        size_t n;
        if (!r.bytes(d, n)) return false;
        lua_pushlstring(L, reinterpret_cast<const char*>(d), n);
        return true;
    }
    case PbKind::Message: case PbKind::Group: return false;
    default: break;
    }
    if (!r.varint(v)) return false;
    switch (f.kind) {
    case PbKind::Int64: pbPushInt64(L, static_cast<int64_t>(v), m_opt.int64); break;
    case PbKind::UInt64: pbPushUInt64(L, v, m_opt.int64); break;
    case PbKind::SInt64: pbPushInt64(L, pbUnZigZag64(v), m_opt.int64); break;
    // Keeping the low 32 bits undoes the sign extension: the ten-byte form of -1 reads as 2^64 -
    // 1, whose low half is -1 again.
    case PbKind::Int32: lua_pushnumber(L, static_cast<int32_t>(static_cast<uint32_t>(v))); break;
    case PbKind::UInt32: lua_pushnumber(L, static_cast<uint32_t>(v)); break;
    case PbKind::SInt32: lua_pushnumber(L, pbUnZigZag32(static_cast<uint32_t>(v))); break;
    case PbKind::Bool: lua_pushboolean(L, v != 0); break;
    case PbKind::Enum: {
        int32_t n = static_cast<int32_t>(static_cast<uint32_t>(v));
        if (m_opt.enumAsName) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, f.enumType->tableRef);
            // A number without a name in the enum is still delivered, as the number itself, so
            // values from a newer schema are not lost.
            lua_rawgeti(L, -1, n);
            if (lua_type(L, -1) == LUA_TSTRING) {
                lua_remove(L, -2);
                break;
            }
            lua_pop(L, 2);
        }
        lua_pushnumber(L, n);
        break;
    }
    default: break;
    }
    return true;
}

// group is the number of the group being read, or 0 for a message bounded by its reader. 0 is free
// for this because it is no valid field number.
bool PbCodec::decodeMessage(const PbMessage& m, PbReader& r, int t, int depth, uint32_t group, bool fresh) {
    if (depth > kMaxDepth) return decodeError("messages nested too deeply", r.p);
    if (!lua_checkstack(L, 16)) return decodeError("Lua stack exhausted", r.p);
    lua_rawgeti(L, LUA_REGISTRYINDEX, m.namesRef);
    const int names = lua_gettop(L);
    lua_pushnil(L);
    const int arr = names + 1;           // container of the repeated field last appended to
    const PbField* arrField = nullptr;
    int arrLen = 0;
    int chunks = 0;                      // unknown fields' bytes waiting above arr
    // One bit per field index, 4 * 64 = 256 in all; index 70 is bit 6 of word 1. Messages with
    // more fields are not tracked, and each field then costs a lookup.
    uint64_t seen[4] = {0, 0, 0, 0};
    const bool track = m.fields.size() <= 256;
    bool ended = group == 0;

    // Whether t may already hold a value for the field at index: not if t was empty and the
    // field has not been seen before, which saves a lookup per field.
    bool first = false;
    // Depends on first, which the loop sets for the current field, so it must be called only after
    // that update. Without tracking first stays false and the answer is yes.
    auto mayHold = [&]() { return !(fresh && first); };

    // Makes the table at arr the container of f, fetching or creating it in t.
    auto container = [&](const PbField& f, int expected) {
        // Elements of one repeated field usually follow one another, so the container stays at arr
        // between them. When fields alternate, it is fetched again and arrLen is taken from its
        // length.
        if (arrField == &f) return;
        lua_rawgeti(L, names, f.nameIndex);
        if (!mayHold()) {
            if (f.map) lua_createtable(L, 0, expected);
            else lua_createtable(L, expected, 0);
            lua_pushvalue(L, -1);
            lua_replace(L, arr);
            lua_rawset(L, t);
            arrField = &f;
            arrLen = 0;
            return;
        }
        lua_pushvalue(L, -1);
        lua_rawget(L, t);
        // A value that is not a table cannot be appended to, so a new container takes its place in
        // t.
        if (lua_type(L, -1) != LUA_TTABLE) {
            lua_pop(L, 1);
            if (f.map) lua_createtable(L, 0, expected);
            else lua_createtable(L, expected, 0);
            lua_pushvalue(L, -2);
            lua_pushvalue(L, -2);
            lua_rawset(L, t);
        }
        lua_replace(L, arr);
        lua_pop(L, 1);
        arrField = &f;
        arrLen = static_cast<int>(lua_objlen(L, arr));
    };

    while (!r.atEnd()) {
        const uint8_t* at = r.p;
        uint64_t key;
        if (!r.varint(key)) return decodeError("truncated field key", at);
        uint32_t wt = static_cast<uint32_t>(key & 7);
        uint64_t number = key >> 3;
        if (number == 0 || number > 0x1fffffff) return decodeError("invalid field number", at);
        if (wt == PbWireEndGroup) {
            // Outside a group this fails for any number, since group is then 0 and number is not.
            if (number != group) return decodeError("unexpected end of group", at);
            ended = true;
            break;
        }
        const PbField* f = m.find(static_cast<uint32_t>(number));
        // A packable field is accepted packed or one by one, however it was declared. Any other
        // mismatch of wire types falls through and is treated as an unknown field.
        if (f && (wt == (f->key & 7) || (wt == PbWireBytes && f->packable))) {
            size_t index = static_cast<size_t>(f - m.fields.data());
            if (track) {
                uint64_t bit = uint64_t{1} << (index & 63);
                first = !(seen[index >> 6] & bit);
                seen[index >> 6] |= bit;
            }
            bool ok = true;
            if (f->kind == PbKind::Message || f->kind == PbKind::Group) {
                // A group has no length, so it is read through a copy of the reader that runs on
                // to its end key, and r is moved there afterwards. A message gets a reader limited
                // to its own bytes.
                PbReader sub = r;
                if (f->kind == PbKind::Message) {
                    const uint8_t* d;
                    size_t n;
                    // The comma runs both calls: prefixPath records the field, decodeError the
                    // text and position, and its false is returned.
                    if (!r.bytes(d, n)) return prefixPath(m, *f), decodeError("truncated message", at);
                    sub = PbReader{d, d + n};
                }
                if (f->map) {
                    container(*f, 0);
                    ok = decodeMapEntry(*f, sub.p, sub.left(), arr, depth);
                } else if (f->repeated) {
                    container(*f, 0);
                    lua_createtable(L, 0, f->message->tableSize);
                    ok = decodeMessage(*f->message, sub, lua_gettop(L), depth + 1,
                                       f->kind == PbKind::Group ? f->number : 0, true);
                    // The element is appended only once it is complete. The nested call leaves the
                    // stack as it found it, so the new table is on top again.
                    if (ok) lua_rawseti(L, arr, ++arrLen);
                } else {
                    lua_rawgeti(L, names, f->nameIndex);
                    bool merge = false;
                    // If a singular message appears twice, the second is merged into the first
                    // one's table, so fields set only by the first survive. The name stays below
                    // the table for the final lua_rawset.
                    if (mayHold()) {
                        lua_pushvalue(L, -1);
                        lua_rawget(L, t);
                        merge = lua_type(L, -1) == LUA_TTABLE;
                        if (!merge) lua_pop(L, 1);
                    }
                    if (!merge) lua_createtable(L, 0, f->message->tableSize);
                    ok = decodeMessage(*f->message, sub, lua_gettop(L), depth + 1,
                                       f->kind == PbKind::Group ? f->number : 0, !merge);
                    if (ok) lua_rawset(L, t);
                }
                if (f->kind == PbKind::Group) r.p = sub.p;
                if (!ok) return prefixPath(m, *f);
            } else if (f->repeated) {
                // For strings and bytes this wire type is that of a single element, so they must
                // not be read as packed.
                if (wt == PbWireBytes && f->kind != PbKind::String && f->kind != PbKind::Bytes) {
                    const uint8_t* d;
                    size_t n;
                    if (!r.bytes(d, n)) return prefixPath(m, *f), decodeError("truncated packed field", at);
                    container(*f, packedCount(f->key & 7, d, n));
                    PbReader packed{d, d + n};
                    while (!packed.atEnd()) {
                        if (!pushScalar(*f, packed)) return prefixPath(m, *f), decodeError("truncated packed field", at);
                        lua_rawseti(L, arr, ++arrLen);
                    }
                } else {
                    container(*f, 0);
                    if (!pushScalar(*f, r)) return prefixPath(m, *f), decodeError("truncated field", at);
                    lua_rawseti(L, arr, ++arrLen);
                }
            } else {
                lua_rawgeti(L, names, f->nameIndex);
                if (!pushScalar(*f, r)) return prefixPath(m, *f), decodeError("truncated field", at);
                lua_rawset(L, t);
            }
            if (f->oneofName) {
                // A oneof holds one member: a later member replaces an earlier one.
                lua_rawgeti(L, names, f->oneofName);
                // The oneof's own name in t records which member is set. If "a" was set and "b"
                // arrives, t["a"] becomes nil and the record becomes "b"; the same member arriving
                // again is left in place.
                lua_pushvalue(L, -1);
                lua_rawget(L, t);
                if (lua_type(L, -1) == LUA_TSTRING) {
                    lua_rawgeti(L, names, f->nameIndex);
                    if (!lua_rawequal(L, -1, -2)) {
                        lua_pushvalue(L, -2);
                        lua_pushnil(L);
                        lua_rawset(L, t);
                    }
                    lua_pop(L, 1);
                }
                lua_pop(L, 1);
                lua_rawgeti(L, names, f->nameIndex);
                lua_rawset(L, t);
            }
            continue;
        }
        if (wt > PbWireFixed32) return decodeError("invalid wire type", at);
        if (!r.skip(wt, static_cast<uint32_t>(number))) return decodeError("truncated field", at);
        if (m_opt.keepUnknown) {
            if (!lua_checkstack(L, 4)) return decodeError("Lua stack exhausted", at);
            // The copy starts at the key, so that encodeMessage can write it back as it is.
            lua_pushlstring(L, reinterpret_cast<const char*>(at), static_cast<size_t>(r.p - at));
            // Joining at 32 pieces bounds the stack they occupy. The joined string counts as one
            // piece, and the order of the input is kept.
            if (++chunks == 32) {
                lua_concat(L, chunks);
                chunks = 1;
            }
        }
    }
    if (!ended) return decodeError("missing end of group", r.p);

    if (chunks) {
        lua_concat(L, chunks);
        lua_rawgeti(L, names, 0);
        // When merging into a filled table, the new bytes go after those already kept there, so
        // both survive in input order.
        if (!fresh) {
            lua_pushvalue(L, -1);
            lua_rawget(L, t);
            if (lua_type(L, -1) == LUA_TSTRING) {
                lua_pushvalue(L, -3);
                lua_concat(L, 2);
                lua_replace(L, -3);
            } else {
                lua_pop(L, 1);
            }
        }
        lua_insert(L, -2);
        lua_rawset(L, t);
    }
    // Must run before the stack is cut back, as it still reads the field names at index names.
    finishMessage(m, t, names, fresh, track ? seen : nullptr);
    lua_settop(L, names - 1);
    return true;
}

// Fills in what an absent field reads as, per the decoding options.
void PbCodec::finishMessage(const PbMessage& m, int t, int names, bool fresh, const uint64_t* seen) {
    // A seen bit settles that a field is present. Its absence proves something only if the table
    // began empty; otherwise t itself is asked.
    auto absent = [&](size_t i) {
        if (seen && (seen[i >> 6] >> (i & 63) & 1)) return false;
        if (fresh && seen) return true;
        lua_rawgeti(L, names, m.fields[i].nameIndex);
        lua_rawget(L, t);
        bool none = lua_type(L, -1) == LUA_TNIL;
        lua_pop(L, 1);
        return none;
    };
    if (m.anyDefaults && m_st.useDefaults(m)) {
        int defaults = 0;   // pushed when first needed: a message that has every field needs none
        for (size_t i = 0; i < m.fields.size(); ++i) {
            if (!m.fields[i].hasDefault || !absent(i)) continue;
            if (!defaults) {
                m_st.pushDefaults(L, m);
                defaults = lua_gettop(L);
            }
            lua_rawgeti(L, names, m.fields[i].nameIndex);
            lua_pushvalue(L, -1);
            lua_rawget(L, defaults);
            lua_rawset(L, t);
        }
        if (defaults) lua_pop(L, 1);
    }
    if (m_opt.defaultArrays) {
        for (size_t i = 0; i < m.fields.size(); ++i) {
            if (!m.fields[i].repeated || !absent(i)) continue;
            lua_rawgeti(L, names, m.fields[i].nameIndex);
            // Each message gets a new table of its own, so changing one message's empty array does
            // not affect another's.
            lua_newtable(L);
            lua_rawset(L, t);
        }
    }
    if (m_opt.defaults == PbDefaultsMode::Metatable) {
        // A metatable already on the table is respected and not replaced.
        if (lua_getmetatable(L, t)) {
            lua_pop(L, 1);
        } else {
            // The pushed table is not used here, but the call has to stay ahead of the read of
            // m.metaRef.
            m_st.pushDefaults(L, m);
            lua_pop(L, 1);
            lua_rawgeti(L, LUA_REGISTRYINDEX, m.metaRef);
            lua_setmetatable(L, t);
        }
    }
}

// Stores one entry in the table at index map. The slots k and v start as nil, which marks a
// missing part; key and value may come in either order, and a repeated scalar overwrites the
// earlier one.
bool PbCodec::decodeMapEntry(const PbField& f, const uint8_t* data, size_t size, int map, int depth) {
    const PbMessage& entry = *f.message;
    const PbField* keyField = entry.find(1);
    const PbField* valueField = entry.find(2);
    lua_pushnil(L);
    lua_pushnil(L);
    const int k = lua_gettop(L) - 1, v = k + 1;
    PbReader r{data, data + size};
    while (!r.atEnd()) {
        const uint8_t* at = r.p;
        uint64_t key;
        if (!r.varint(key)) return decodeError("truncated map entry", at);
        uint32_t wt = static_cast<uint32_t>(key & 7);
        uint64_t number = key >> 3;
        if (number == 0) return decodeError("invalid field number", at);
        const PbField* ef = number == 1 ? keyField : number == 2 ? valueField : nullptr;
        if (!ef || wt != (ef->key & 7)) {
            // Other fields inside an entry are skipped and not kept, even with keepUnknown, since
            // a map has no place for them.
            if (!r.skip(wt, static_cast<uint32_t>(number))) return decodeError("truncated map entry", at);
            continue;
        }
        if (ef->kind == PbKind::Message) {
            const uint8_t* d;
            size_t n;
            if (!r.bytes(d, n)) return decodeError("truncated map entry", at);
            bool merge = lua_type(L, v) == LUA_TTABLE;
            if (!merge) {
                lua_createtable(L, 0, ef->message->tableSize);
                lua_replace(L, v);
            }
            PbReader sub{d, d + n};
            if (!decodeMessage(*ef->message, sub, v, depth + 1, 0, !merge)) return false;
        } else {
            if (!pushScalar(*ef, r)) return decodeError("truncated map entry", at);
            lua_replace(L, number == 1 ? k : v);
        }
    }
    // An absent key means the default of its type, as encoders may leave defaults out. It also
    // must not stay nil, because lua_rawset raises an error for a nil key.
    if (lua_type(L, k) == LUA_TNIL) {
        pbPushDefaultValue(L, m_st, *keyField);
        lua_replace(L, k);
    }
    if (lua_type(L, v) == LUA_TNIL) {
        if (valueField->kind == PbKind::Message) {
            lua_newtable(L);
            // Decoding zero bytes rather than storing a bare table lets finishMessage apply the
            // default options to the missing message value as well.
            PbReader none{data, data};
            if (!decodeMessage(*valueField->message, none, lua_gettop(L), depth + 1, 0, true)) return false;
        } else {
            pbPushDefaultValue(L, m_st, *valueField);
        }
        lua_replace(L, v);
    }
    // Takes both slots off the stack. If the key is already in the map, the later entry replaces
    // the whole value, with no merging between entries.
    lua_rawset(L, map);
    return true;
}

} // namespace nacre
