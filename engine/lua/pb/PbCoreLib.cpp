// The "pb" module: schema loading, encoding, decoding and introspection.
#include <cstdio>
#include <string>

#include <lua.hpp>

#include "engine/core/Files.h"
#include "engine/lua/pb/PbCodec.h"
#include "engine/lua/pb/PbLua.h"
#include "engine/lua/pb/PbState.h"
#include "engine/lua/pb/PbValue.h"

namespace nacre {

namespace {

// Encoded results above this size are not worth keeping the writer's memory for.
constexpr size_t kKeepWriterBytes = 1 << 20;

// Upvalue 1 of each function made by pbOpenCore is a light userdata holding the PbState. Closures
// made elsewhere, such as the iterators of types and fields, must carry it in the same slot.
PbState& state(lua_State* L) { return *static_cast<PbState*>(lua_touserdata(L, lua_upvalueindex(1))); }

// Raises an argument error for an unknown name, so callers can use the result without a null
// check. The message is built on the Lua stack rather than in a std::string, because luaL_argerror
// jumps out without returning.
const PbType* checkType(lua_State* L, PbState& st, int arg) {
    luaL_checkstring(L, arg);
    const PbType* t = st.findType(L, arg);
    if (!t) {
        lua_pushfstring(L, "type '%s' is not loaded", lua_tostring(L, arg));
        luaL_argerror(L, arg, lua_tostring(L, -1));
    }
    return t;
}

const PbMessage& checkMessage(lua_State* L, PbState& st, int arg) {
    const PbType* t = checkType(L, st, arg);
    if (t->isEnum) {
        lua_pushfstring(L, "'%s' is an enum, not a message", lua_tostring(L, arg));
        luaL_argerror(L, arg, lua_tostring(L, -1));
    }
    return *static_cast<const PbMessage*>(t);
}

int pushLoadResult(lua_State* L, PbState& st, bool ok) {
    if (ok) {
        lua_pushboolean(L, 1);
        return 1;
    }
    lua_pushboolean(L, 0);
    lua_pushnumber(L, static_cast<lua_Number>(st.errorPos));
    lua_pushstring(L, st.error.c_str());
    return 3;
}

/// pb.load(bytes) -> true | false, position, reason
/// Adds the files of a serialised FileDescriptorSet, replacing loaded files of the same name.
int load(lua_State* L) {
    PbState& st = state(L);
    size_t n;
    const char* data = luaL_checklstring(L, 1, &n);
    bool ok = pbTry(st.error, [&] { return st.load(L, data, n); });
    // A failure that left no position is reported as position 1 here, whereas pb.loadfile lets 0
    // through, for example for a file that could not be read.
    if (!ok && st.errorPos == 0) st.errorPos = 1;
    return pushLoadResult(L, st, ok);
}

bool loadFile(lua_State* L, PbState& st, const char* path) {
    std::string bytes, reason;
    if (!readFile(path, bytes, &reason)) {
        st.error = std::string("cannot open '") + path + "': " + reason;
        st.errorPos = 0;
        return false;
    }
    return st.load(L, bytes.data(), bytes.size());
}

/// pb.loadfile(path) -> true | false, position, reason
int loadfile(lua_State* L) {
    PbState& st = state(L);
    const char* path = luaL_checkstring(L, 1);
    // Cleared first so that an exception, which sets only st.error, does not report the position
    // of an earlier load.
    st.errorPos = 0;
    bool ok = pbTry(st.error, [&] { return loadFile(L, st, path); });
    return pushLoadResult(L, st, ok);
}

// Runs inside pbTry, as building the strings may throw. Index 2 is the table that encode fixed
// there with lua_settop. For message game.Hero and error path items.count the text starts "bad
// value for 'game.Hero.items.count'"; with an empty path it names just the message.
bool runEncode(lua_State* L, PbState& st, const PbMessage& m) {
    PbCodec codec(L, st);
    if (codec.encode(m, 2)) return true;
    std::string where = m.name + (st.errorPath.empty() ? "" : "." + st.errorPath);
    st.error = "bad value for '" + where + "': " + st.error;
    return false;
}

/// pb.encode(type, table) -> bytes
/// Raises an error naming the field when a value does not fit its field.
int encode(lua_State* L) {
    PbState& st = state(L);
    const PbMessage& m = checkMessage(L, st, 1);
    luaL_checktype(L, 2, LUA_TTABLE);
    lua_settop(L, 2);
    // The writer is shared through the state and the codec appends to it, so leftovers of an
    // earlier call would end up in front of this result.
    st.writer.clear();
    if (!pbTry(st.error, [&] { return runEncode(L, st, m); })) {
        st.writer.clear();
        // The text lives in the state, not in a local string, so the jump made by luaL_error skips
        // no destructor in this frame.
        return luaL_error(L, "%s", st.error.c_str());
    }
    lua_pushlstring(L, st.writer.data(), st.writer.size());
    // lua_pushlstring has copied the bytes by now, so the writer's memory is no longer needed for
    // the result.
    if (st.writer.size() > kKeepWriterBytes) st.writer.release();
    return 1;
}

bool runDecode(lua_State* L, PbState& st, const PbMessage& m, const char* data, size_t n, bool fresh) {
    PbCodec codec(L, st);
    if (codec.decode(m, data, n, 3, fresh)) return true;
    std::string where = st.errorPath.empty() ? "" : " in field '" + st.errorPath + "'";
    st.error = "invalid bytes for '" + m.name + "'" + where + ": " + st.error;
    return false;
}

/// pb.decode(type, bytes [, table]) -> table | nil, error
/// Decodes into table when given (merging, as the wire format merges repeated occurrences).
int decode(lua_State* L) {
    PbState& st = state(L);
    const PbMessage& m = checkMessage(L, st, 1);
    size_t n = 0;
    // Nil or missing bytes count as an empty message. Otherwise data points into the Lua string at
    // index 2, which has to stay on the stack until decoding ends.
    const char* data = lua_isnoneornil(L, 2) ? "" : luaL_checklstring(L, 2, &n);
    bool fresh = lua_isnoneornil(L, 3);
    if (fresh) {
        // Pads a one-argument call to two slots, or drops extra ones, so that the new table lands
        // at index 3, where runDecode expects it.
        lua_settop(L, 2);
        lua_createtable(L, 0, m.tableSize);
    } else {
        luaL_checktype(L, 3, LUA_TTABLE);
        lua_settop(L, 3);
    }
    if (!pbTry(st.error, [&] { return runDecode(L, st, m, data, n, fresh); })) {
        lua_pushnil(L);
        lua_pushstring(L, st.error.c_str());
        return 2;
    }
    lua_settop(L, 3);
    return 1;
}

/// pb.clear([type]): forgets every loaded file, or hides one type from lookups.
int clear(lua_State* L) {
    PbState& st = state(L);
    if (lua_isnoneornil(L, 1)) {
        st.clear(L);
        return 0;
    }
    // The compiled entry is hidden, not destroyed, because fields of other messages and the
    // schema's order list may still point at it. Both spellings, game.Hero and .game.Hero, must
    // leave the lookup table, matching what PbSchema::registerName put in.
    auto* t = const_cast<PbType*>(checkType(L, st, 1));
    t->hidden = true;
    lua_rawgeti(L, LUA_REGISTRYINDEX, st.schema()->typesRef());
    lua_pushlstring(L, t->name.data(), t->name.size());
    lua_pushnil(L);
    lua_rawset(L, -3);
    lua_pushfstring(L, ".%s", t->name.c_str());
    lua_pushnil(L);
    lua_rawset(L, -3);
    return 0;
}

// For game.Hero the results are .game.Hero, Hero and the kind; a name without a dot is its own
// base name. The enum test has to come first, as the cast to PbMessage holds for non-enums alone.
int pushTypeInfo(lua_State* L, const PbType& t) {
    lua_pushfstring(L, ".%s", t.name.c_str());
    size_t dot = t.name.rfind('.');
    lua_pushstring(L, t.name.c_str() + (dot == std::string::npos ? 0 : dot + 1));
    lua_pushstring(L, t.isEnum ? "enum" : static_cast<const PbMessage&>(t).isMap ? "map" : "message");
    return 3;
}

/// pb.type(name) -> ".full.Name", "Name", "message" | "enum" | "map"   (nothing if unknown)
int type(lua_State* L) {
    PbState& st = state(L);
    luaL_checkstring(L, 1);
    const PbType* t = st.findType(L, 1);
    return t ? pushTypeInfo(L, *t) : 0;
}

// Upvalue 2 is the index of the next entry to look at, written back as one past the entry
// returned. Returning no values ends a Lua for loop. The schema is fetched from the state on each
// step, so the closure holds no pointer to it between calls.
int typesNext(lua_State* L) {
    PbState& st = state(L);
    auto i = static_cast<size_t>(lua_tonumber(L, lua_upvalueindex(2)));
    if (!st.schema()) return 0;
    const auto& order = st.schema()->order();
    while (i < order.size() && order[i]->hidden) ++i;
    if (i >= order.size()) return 0;
    lua_pushnumber(L, static_cast<lua_Number>(i + 1));
    lua_replace(L, lua_upvalueindex(2));
    return pushTypeInfo(L, *order[i]);
}

/// pb.types() -> iterator of name, basename, kind over every loaded type
int types(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushnumber(L, 0);
    lua_pushcclosure(L, typesNext, 2);
    return 1;
}

int pushFieldInfo(lua_State* L, PbState& st, const PbField& f) {
    const auto* fd = f.descriptor;
    lua_pushstring(L, fd->name().c_str());
    lua_pushnumber(L, f.number);
    if (f.message) lua_pushfstring(L, ".%s", f.message->name.c_str());
    else if (f.enumType) lua_pushfstring(L, ".%s", f.enumType->name.c_str());
    else lua_pushstring(L, pbKindName(f.kind));
    if (f.repeated || f.kind == PbKind::Message || f.kind == PbKind::Group) lua_pushnil(L);
    else pbPushDefaultValue(L, st, f);
    lua_pushstring(L, f.packed ? "packed" : f.repeated ? "repeated" : fd->is_required() ? "required" : "optional");
    // real_containing_oneof leaves out the synthetic oneof that protobuf wraps around a proto3
    // optional field.
    if (const auto* o = fd->real_containing_oneof()) lua_pushstring(L, o->name().c_str());
    else lua_pushnil(L);
    return 6;
}

/// pb.field(type, name | number) -> name, number, type, default, label, oneof   (nothing if unknown)
int field(lua_State* L) {
    PbState& st = state(L);
    const PbMessage& m = checkMessage(L, st, 1);
    const PbField* f = nullptr;
    if (lua_type(L, 2) == LUA_TNUMBER) {
        double n = lua_tonumber(L, 2);
        // The range test also rejects NaN and keeps the cast to uint32_t defined; a fraction is
        // cut off, so 2.7 finds field 2.
        if (n >= 1 && n <= 0x1fffffff) f = m.find(static_cast<uint32_t>(n));
    } else {
        const char* name = luaL_checkstring(L, 2);
        for (const PbField& c : m.fields)
            if (c.descriptor->name() == name) f = &c;
    }
    return f ? pushFieldInfo(L, st, *f) : 0;
}

// Upvalue 2 holds the type's name and upvalue 3 the next index. The name is looked up again on
// each step, so the closure keeps no message pointer that a clear or load could leave dangling; if
// the name no longer gives a message, the loop ends. The declared list turns declaration order
// into positions in fields, which is sorted by number.
int fieldsNext(lua_State* L) {
    PbState& st = state(L);
    const PbType* t = st.findType(L, lua_upvalueindex(2));
    auto i = static_cast<size_t>(lua_tonumber(L, lua_upvalueindex(3)));
    if (!t || t->isEnum) return 0;
    const auto& m = static_cast<const PbMessage&>(*t);
    if (i >= m.declared.size()) return 0;
    lua_pushnumber(L, static_cast<lua_Number>(i + 1));
    lua_replace(L, lua_upvalueindex(3));
    return pushFieldInfo(L, st, m.fields[static_cast<size_t>(m.declared[i])]);
}

/// pb.fields(type) -> iterator of the pb.field values, in declaration order
int fields(lua_State* L) {
    PbState& st = state(L);
    checkMessage(L, st, 1);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, 1);
    lua_pushnumber(L, 0);
    lua_pushcclosure(L, fieldsNext, 3);
    return 1;
}

/// pb.enum(type, name | number) -> number | name   (nothing if the enum has no such value)
int enumValue(lua_State* L) {
    PbState& st = state(L);
    const PbType* t = checkType(L, st, 1);
    if (!t->isEnum) return luaL_argerror(L, 1, "enum type expected");
    luaL_checkany(L, 2);
    // One table holds both directions, name to number and number to name, so a single raw lookup
    // serves either kind of key.
    lua_rawgeti(L, LUA_REGISTRYINDEX, static_cast<const PbEnum*>(t)->tableRef);
    lua_pushvalue(L, 2);
    lua_rawget(L, -2);
    return lua_isnil(L, -1) ? 0 : 1;
}

/// pb.defaults(type) -> table of the values absent scalar fields read as
int defaults(lua_State* L) {
    PbState& st = state(L);
    const PbMessage& m = checkMessage(L, st, 1);
    st.pushDefaults(L, m);
    return 1;
}

/// pb.option(name, ...): enum_as_name | enum_as_value, int64_as_number | int64_as_string |
/// int64_as_hexstring, auto_default_values | use_default_values | no_default_values |
/// use_default_metatable, decode_default_array | no_decode_default_array,
/// encode_default_values | no_encode_default_values, keep_unknown | skip_unknown
int option(lua_State* L) {
    PbState& st = state(L);
    int n = lua_gettop(L);
    // Names are applied one by one, so when a later one is unknown the earlier ones stay in force.
    for (int i = 1; i <= n; ++i) {
        const char* name = luaL_checkstring(L, i);
        if (!st.setOption(L, name)) {
            lua_pushfstring(L, "unknown option '%s'", name);
            return luaL_argerror(L, i, lua_tostring(L, -1));
        }
    }
    return 0;
}

/// pb.tohex(bytes [, i [, j]]) -> lower-case hex digits
int tohex(lua_State* L) {
    size_t n;
    const char* s = luaL_checklstring(L, 1, &n);
    auto len = static_cast<ptrdiff_t>(n);
    ptrdiff_t i = luaL_optinteger(L, 2, 1), j = luaL_optinteger(L, 3, -1);
    // Negative positions count from the end, as in string.sub: for three bytes, -1 becomes 3 and
    // -2 becomes 2. After the clamping, an empty or reversed range makes the loop run zero times.
    if (i < 0) i += len + 1;
    if (j < 0) j += len + 1;
    if (i < 1) i = 1;
    if (j > len) j = len;
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    static const char digits[] = "0123456789abcdef";
    for (ptrdiff_t k = i - 1; k < j; ++k) {
        auto c = static_cast<unsigned char>(s[k]);
        luaL_addchar(&b, digits[c >> 4]);
        luaL_addchar(&b, digits[c & 15]);
    }
    luaL_pushresult(&b);
    return 1;
}

/// pb.fromhex(hex) -> bytes   (white space between digits is ignored)
int fromhex(lua_State* L) {
    size_t n;
    const char* s = luaL_checklstring(L, 1, &n);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    // Holds the first digit of a pair, or -1 when none is waiting. For "4a" it becomes 4, then 4
    // << 4 | 10 gives byte 74. White space leaves it alone, so a pair may be split by a line
    // break.
    int high = -1;
    for (size_t k = 0; k < n; ++k) {
        char c = s[k];
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        else return luaL_error(L, "invalid hex digit '%c' at position %d", c, static_cast<int>(k + 1));
        if (high < 0) {
            high = d;
        } else {
            luaL_addchar(&b, static_cast<char>(high << 4 | d));
            high = -1;
        }
    }
    if (high >= 0) return luaL_error(L, "odd number of hex digits");
    luaL_pushresult(&b);
    return 1;
}

} // namespace

int pbOpenCore(lua_State* L) {
    static const luaL_Reg functions[] = {
        {"load", load}, {"loadfile", loadfile}, {"encode", encode}, {"decode", decode},
        {"clear", clear}, {"type", type}, {"types", types}, {"field", field}, {"fields", fields},
        {"enum", enumValue}, {"defaults", defaults}, {"option", option}, {"tohex", tohex},
        {"fromhex", fromhex}, {nullptr, nullptr},
    };
    PbState& st = PbState::get(L);
    lua_newtable(L);
    // luaL_register cannot attach upvalues, so each function is wrapped by hand with the state's
    // address. The closures do not own the PbState, which has to outlive them.
    for (const luaL_Reg* r = functions; r->name; ++r) {
        lua_pushlightuserdata(L, &st);
        lua_pushcclosure(L, r->func, 1);
        lua_setfield(L, -2, r->name);
    }
    lua_pushstring(L, kPbUnknownKey);
    lua_setfield(L, -2, "UNKNOWN");
    return 1;
}

} // namespace nacre
