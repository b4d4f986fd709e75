// The bridge's byte array: what byte-array results become in Lua, an object indexed from 0 with
// its length, not a string. Strings and tables of numbers are accepted where one is expected.
#include "engine/lua/LuaBinder.h"

#include <string>
#include <vector>

namespace nacre {

namespace {

// Gives scripts access to the bytes of a boxed LuaByteArray. The index, assignment and length
// metamethods reach the array itself through the box in stack slot 1, so a script's write changes
// the shared bytes. The LuaStack conversions instead hand C++ a copy and move a C++ result into a
// new box. luaOpenByteArray has to run in a state before a push there, as luaPushPlain throws
// without a bound metatable.
LuaByteArray& bytesAt(lua_State* L) { return *static_cast<LuaByteArray*>(static_cast<LuaBox*>(lua_touserdata(L, 1))->ptr); }

int byteArrayIndex(lua_State* L)
{
    auto& bytes = bytesAt(L);
    if (lua_type(L, 2) != LUA_TNUMBER)
        return luaL_error(L, "'%s' is not a member of ByteArray", lua_tostring(L, 2));
    lua_Number i = lua_tonumber(L, 2);
    // The range is tested before the cast, since converting a negative or oversized double to
    // size_t is undefined. The last comparison turns away fractions: 1.5 casts to 1, which
    // differs, so the result is nil.
    if (i >= 0 && i < lua_Number(bytes.size()) && i == lua_Number(size_t(i)))
        lua_pushinteger(L, bytes[size_t(i)]);
    else
        lua_pushnil(L);
    return 1;
}

int byteArrayNewIndex(lua_State* L)
{
    auto& bytes = bytesAt(L);
    lua_Number i = luaL_checknumber(L, 2);
    lua_Number v = luaL_checknumber(L, 3);
    // Negating the whole test also refuses NaN, for which every comparison is false.
    if (!(i >= 0 && i < lua_Number(bytes.size()) && i == lua_Number(size_t(i))))
        return luaL_error(L, "ByteArray index %f is out of range [0, %d)", i, int(bytes.size()));
    bytes[size_t(i)] = uint8_t(luaToInteger<int64_t>(v));
    return 0;
}

int byteArrayLen(lua_State* L)
{
    lua_pushinteger(L, lua_Integer(bytesAt(L).size()));
    return 1;
}

} // namespace

namespace detail {

void luaOpenByteArray(lua_State* L)
{
    LuaClass<LuaByteArray>(L, "ByteArray", "An array of bytes, indexed from 0; what byte-array results are in script.")
        .readonly<[](const LuaByteArray& b) { return double(b.size()); }>("Length", "The number of bytes.")
        .method<[](const LuaByteArray& b) { return std::string(b.begin(), b.end()); }>(
            "ToString", "The bytes as a string, every byte kept.")
        .method<[](const LuaByteArray& b) { return std::vector<double>(b.begin(), b.end()); }>(
            "ToTable", "The bytes as a table of numbers, from index 1.")
        .meta<byteArrayIndex>("__index", "index: integer -> integer?", "The byte at index (0-based); nil outside.")
        .meta<byteArrayNewIndex>("__newindex", "index: integer, byte: integer",
                                 "Sets the byte at index (0-based); an index outside is an error.")
        .meta<byteArrayLen>("__len", "-> integer", "The number of bytes (#bytes).");
}

} // namespace detail

LuaByteArray LuaStack<LuaByteArray>::get(lua_State* L, int idx)
{
    if (auto* box = luaToBox(L, idx, &luaClassInfo<LuaByteArray>()))
        return *static_cast<LuaByteArray*>(box->ptr);
    if (lua_type(L, idx) == LUA_TSTRING) {
        size_t n = 0;
        const char* s = lua_tolstring(L, idx, &n);
        return LuaByteArray(reinterpret_cast<const uint8_t*>(s), reinterpret_cast<const uint8_t*>(s) + n);
    }
    // Each lua_rawgeti below pushes a value, which would shift a relative index; with three values
    // on the stack, -1 becomes 3.
    if (idx < 0)
        idx = lua_gettop(L) + idx + 1;
    LuaByteArray out(lua_objlen(L, idx));
    for (size_t i = 0; i < out.size(); ++i) {
        lua_rawgeti(L, idx, int(i + 1));
        // Checks the type itself because lua_tonumber would also accept a numeric string such as
        // "12". The pop before the throw leaves the stack balanced.
        if (lua_type(L, -1) != LUA_TNUMBER) {
            lua_pop(L, 1);
            throw LuaArgError(idx, "item " + std::to_string(i + 1) + ": number expected");
        }
        out[i] = uint8_t(luaToInteger<int64_t>(lua_tonumber(L, -1)));
        lua_pop(L, 1);
    }
    return out;
}

void LuaStack<LuaByteArray>::push(lua_State* L, LuaByteArray v)
{
    auto p = std::make_shared<LuaByteArray>(std::move(v));
    // Taken before the call because argument evaluation order is unspecified, and p could already
    // be emptied by the move.
    LuaByteArray* raw = p.get();
    luaPushPlain(L, raw, std::move(p), luaClassInfo<LuaByteArray>());
}

} // namespace nacre
