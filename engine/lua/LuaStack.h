// Value conversion between C++ and the Lua stack: one LuaStack<T> per type, with is (type test,
// never raises), get (conversion; may throw LuaArgError) and push.
#pragma once

#include "engine/core/Math.h"
#include "engine/core/Object.h"
#include "engine/lua/LuaBox.h"
#include "engine/lua/LuaRef.h"

#include <lua.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace nacre {

// A conversion that failed after the type test passed (a destroyed object, a bad element).
// The adapter turns it into "bad argument #n to 'Member' (...)".
class LuaArgError : public std::runtime_error {
public:
    // index is the stack slot of the failing argument, self included; luaPushException turns it
    // into the number the script's author counts by.
    LuaArgError(int index, const std::string& what) : std::runtime_error(what), m_index(index) {}
    int index() const { return m_index; }

private:
    int m_index;
};

// Marks the LuaStack specialisations of value types; everything else of class type is a bound class.
struct LuaValueTag {};

// The bridge's byte array: what a byte-array result becomes in Lua (not a string).
using LuaByteArray = std::vector<uint8_t>;

// Bound classes by value: a copy shared with Lua.
template <class T, class = void>
struct LuaStack {
    static_assert(std::is_class_v<T>, "no Lua conversion for this type");
    static const char* expected() { return luaClassInfo<T>().name.c_str(); }
    // A destroyed object still has its box and passes this test; get() is where it is refused.
    static bool is(lua_State* L, int idx) { return luaToBox(L, idx, &luaClassInfo<T>()) != nullptr; }
    static T& get(lua_State* L, int idx)
    {
        auto* box = luaToBox(L, idx, &luaClassInfo<T>());
        // A missing box means the wrong type, while a box that yields no pointer means the object
        // is gone, hence the two messages. The reference returned points at the boxed object
        // itself, so changes made through it are seen by Lua.
        T* p = box ? box->template as<T>(&luaClassInfo<T>()) : nullptr;
        if (!p)
            throw LuaArgError(idx, box ? "object has been destroyed" : std::string(expected()) + " expected");
        return *p;
    }
    static void push(lua_State* L, const T& v)
    {
        // Copyable plain values are copied, so the script's object does not depend on the lifetime
        // of v. Engine objects are passed by address and keep their identity.
        if constexpr (std::is_copy_constructible_v<T> && !std::is_base_of_v<Object, T>) {
            auto copy = std::make_shared<T>(v);
            // Taken before the call: function arguments have no fixed evaluation order, so
            // copy.get() next to std::move(copy) might read an emptied pointer.
            T* raw = copy.get();
            luaPushPlainObject(L, raw, std::move(copy), true);
        } else {
            luaPushObject(L, const_cast<T*>(&v), luaClassInfo<T>());
        }
    }
};

// True for a class that falls through to the primary template. std::string gives false because its
// specialisation derives from LuaValueTag; a new specialisation for a class type that omits the
// tag would be counted as a bound class.
template <class T>
constexpr bool luaIsBoundClass = std::is_class_v<T> && !std::is_base_of_v<LuaValueTag, LuaStack<T>>;

// Null becomes nil. An engine object goes in with the class info of its static type, a plain
// object with a null owner: nothing here keeps that object alive, so the C++ side has to.
template <class T>
void luaPushPointer(lua_State* L, T* p)
{
    if (!p)
        lua_pushnil(L);
    else if constexpr (std::is_base_of_v<Object, T>)
        luaPushObject(L, const_cast<std::remove_const_t<T>*>(p), luaClassInfo<std::remove_const_t<T>>());
    else
        luaPushPlainObject(L, p, nullptr);
}

// Pointers to bound classes: nil is null; a destroyed engine object is refused.
template <class T>
struct LuaStack<T*, std::enable_if_t<std::is_class_v<T>>> : LuaValueTag {
    using C = std::remove_const_t<T>;
    static const char* expected() { return luaClassInfo<C>().name.c_str(); }
    static bool is(lua_State* L, int idx) { return lua_isnil(L, idx) || luaToBox(L, idx, &luaClassInfo<C>()); }
    static T* get(lua_State* L, int idx)
    {
        // nil is settled before the box lookup, so that it reads as null instead of ending in the
        // "expected" error below.
        if (lua_isnil(L, idx))
            return nullptr;
        auto* box = luaToBox(L, idx, &luaClassInfo<C>());
        C* p = box ? box->template as<C>(&luaClassInfo<C>()) : nullptr;
        if (!p)
            throw LuaArgError(idx, box ? "object has been destroyed" : std::string(expected()) + " expected");
        return p;
    }
    static void push(lua_State* L, T* p) { luaPushPointer(L, p); }
};

// Weak handles: nil and destroyed objects both read as a null handle.
template <class T>
struct LuaStack<Handle<T>> : LuaValueTag {
    static const char* expected() { return luaClassInfo<T>().name.c_str(); }
    static bool is(lua_State* L, int idx) { return lua_isnil(L, idx) || luaToBox(L, idx, &luaClassInfo<T>()); }
    // Does not throw for a wrong or destroyed value, unlike the raw pointer conversion: with no
    // box, or a box that yields null, the handle is simply null.
    static Handle<T> get(lua_State* L, int idx)
    {
        auto* box = luaToBox(L, idx, &luaClassInfo<T>());
        return box ? Handle<T>(box->template as<T>(&luaClassInfo<T>())) : Handle<T>();
    }
    // A handle whose object is gone yields null from get() and so reaches the script as nil.
    static void push(lua_State* L, const Handle<T>& h) { luaPushPointer(L, h.get()); }
};

// Plain objects shared between C++ and Lua.
template <class T>
struct LuaStack<std::shared_ptr<T>> : LuaValueTag {
    static_assert(!std::is_base_of_v<Object, T>, "engine objects are held by Handle, not shared_ptr");
    static const char* expected() { return luaClassInfo<T>().name.c_str(); }
    static bool is(lua_State* L, int idx) { return lua_isnil(L, idx) || luaToBox(L, idx, &luaClassInfo<T>()); }
    static std::shared_ptr<T> get(lua_State* L, int idx)
    {
        auto* box = luaToBox(L, idx, &luaClassInfo<T>());
        if (!box)
            return nullptr;
        // The aliasing constructor shares the box's ownership count while pointing at the object
        // as T. If the box's owner is empty, the result still carries the address but keeps
        // nothing alive.
        return std::shared_ptr<T>(box->owner, box->template as<T>(&luaClassInfo<T>()));
    }
    static void push(lua_State* L, const std::shared_ptr<T>& p)
    {
        if (!p)
            lua_pushnil(L);
        else
        {
            // A shared_ptr to const T cannot convert to shared_ptr<void>, so the constness is cast
            // off the raw pointer and the aliasing constructor ties it to p's count. The script's
            // box then keeps the object alive together with the C++ holders.
            auto* raw = const_cast<std::remove_const_t<T>*>(p.get());
            luaPushPlainObject(L, raw, std::shared_ptr<void>(p, raw));
        }
    }
};

// Types with `fetch` (test and convert in one step, never allocating or throwing) take the bound
// call's fast path.
template <>
struct LuaStack<bool> : LuaValueTag {
    static const char* expected() { return "boolean"; }
    // Strict on purpose of type: nil and numbers are refused here, although lua_toboolean would
    // give a truth value for them.
    static bool is(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TBOOLEAN; }
    static bool get(lua_State* L, int idx) { return lua_toboolean(L, idx) != 0; }
    // out is written even when the test fails (nil stores false and returns false), so the caller
    // must look at the return value before using it.
    static bool fetch(lua_State* L, int idx, bool& out)
    {
        out = lua_toboolean(L, idx) != 0;
        return lua_type(L, idx) == LUA_TBOOLEAN;
    }
    static void push(lua_State* L, bool v) { lua_pushboolean(L, v); }
};

// A number where an integer is expected is truncated toward zero and saturated to the type's range.
template <class T>
T luaToInteger(lua_Number n)
{
    // NaN is the one value not equal to itself. It would slip past both range checks below, and
    // casting it to an integer is undefined.
    if (!(n == n))
        return 0;
    // For 64-bit types the maximum is not exact as a double: 2^63 - 1 rounds up to 2^63. Comparing
    // with >= catches that value before the cast, which could not represent it. For uint8_t, 300
    // gives 255, -5 gives 0 and 3.9 gives 3.
    constexpr lua_Number lo = lua_Number(std::numeric_limits<T>::min());
    constexpr lua_Number hi = lua_Number(std::numeric_limits<T>::max());
    if (n <= lo)
        return std::numeric_limits<T>::min();
    if (n >= hi)
        return std::numeric_limits<T>::max();
    return T(n);
}

// Integers and floating-point types share this conversion; bool is left out because it has its
// own, stricter one.
template <class T>
struct LuaStack<T, std::enable_if_t<std::is_arithmetic_v<T> && !std::is_same_v<T, bool>>> : LuaValueTag {
    static const char* expected() { return "number"; }
    // As in Lua's own libraries, a string holding a number counts as one.
    static bool is(lua_State* L, int idx) { return lua_isnumber(L, idx) != 0; }
    static T get(lua_State* L, int idx) { return convert(lua_tonumber(L, idx)); }
    // One call tests and converts: a value that is no number stores 0 and returns false, while the
    // string "12" stores 12 and returns true.
    static bool fetch(lua_State* L, int idx, T& out)
    {
        int isNumber = 0;
        out = convert(lua_tonumberx(L, idx, &isNumber));
        return isNumber != 0;
    }
    // Integers go through the saturating luaToInteger; floating-point types are cast directly.
    static T convert(lua_Number n)
    {
        if constexpr (std::is_integral_v<T>)
            return luaToInteger<T>(n);
        else
            return T(n);
    }
    // Lua numbers are doubles, so integers beyond 2^53 in magnitude may be rounded.
    static void push(lua_State* L, T v) { lua_pushnumber(L, lua_Number(v)); }
};

// Enums travel as the number of their underlying type. The value is saturated to that type but not
// checked against the enumerators: 300 for an enum over uint8_t arrives as 255, whether or not
// that has a name.
template <class T>
struct LuaStack<T, std::enable_if_t<std::is_enum_v<T>>> : LuaValueTag {
    using U = std::underlying_type_t<T>;
    static const char* expected() { return "number"; }
    static bool is(lua_State* L, int idx) { return lua_isnumber(L, idx) != 0; }
    static T get(lua_State* L, int idx) { return T(luaToInteger<U>(lua_tonumber(L, idx))); }
    static bool fetch(lua_State* L, int idx, T& out)
    {
        int isNumber = 0;
        out = T(luaToInteger<U>(lua_tonumberx(L, idx, &isNumber)));
        return isNumber != 0;
    }
    static void push(lua_State* L, T v) { lua_pushnumber(L, lua_Number(U(v))); }
};

// Text and byte strings alike: Lua strings keep every byte, zeros included.
template <>
struct LuaStack<std::string> : LuaValueTag {
    static const char* expected() { return "string"; }
    // Tests the actual type rather than calling lua_tolstring, which would turn a number on the
    // stack into a string merely by being asked.
    static bool is(lua_State* L, int idx)
    {
        int t = lua_type(L, idx);
        return t == LUA_TSTRING || t == LUA_TNUMBER;
    }
    // Call only after is() has passed: for any type but string and number lua_tolstring returns
    // null, from which no string can be built. A number such as 12 becomes "12", and its stack
    // slot is changed to that string as well.
    static std::string get(lua_State* L, int idx)
    {
        size_t n = 0;
        const char* s = lua_tolstring(L, idx, &n);
        return std::string(s, n);
    }
    static void push(lua_State* L, const std::string& v) { lua_pushlstring(L, v.data(), v.size()); }
};

// Valid while the value stays on the stack, that is, for the length of a bound call.
template <>
struct LuaStack<std::string_view> : LuaValueTag {
    static const char* expected() { return "string"; }
    static bool is(lua_State* L, int idx) { return LuaStack<std::string>::is(L, idx); }
    // The view points into the string Lua owns. For a number, that is the string lua_tolstring has
    // just put in the same slot, so the slot must not be popped or replaced while the view is in
    // use.
    static std::string_view get(lua_State* L, int idx)
    {
        size_t n = 0;
        const char* s = lua_tolstring(L, idx, &n);
        return std::string_view(s, n);
    }
    static void push(lua_State* L, std::string_view v) { lua_pushlstring(L, v.data(), v.size()); }
};

template <>
struct LuaStack<const char*> : LuaValueTag {
    static const char* expected() { return "string"; }
    // nil is accepted and arrives as a null pointer, so a bound function taking const char* has to
    // be ready for null.
    static bool is(lua_State* L, int idx) { return lua_isnil(L, idx) || LuaStack<std::string>::is(L, idx); }
    static const char* get(lua_State* L, int idx) { return lua_tostring(L, idx); }
    // Length is found by the terminating zero, so text with embedded zeros needs std::string or
    // std::string_view.
    static void push(lua_State* L, const char* v)
    {
        if (v)
            lua_pushstring(L, v);
        else
            lua_pushnil(L);
    }
};

template <>
struct LuaStack<std::nullptr_t> : LuaValueTag {
    static const char* expected() { return "nil"; }
    static bool is(lua_State* L, int idx) { return lua_isnil(L, idx); }
    // Only nil passes is(), so the slot need not be read.
    static std::nullptr_t get(lua_State*, int) { return nullptr; }
    static void push(lua_State* L, std::nullptr_t) { lua_pushnil(L); }
};

// Vector2, Vector3, Vector4, Color, Quaternion and Rect are the bridge library's Lua value tables
// ({x=, y=}, {r=, g=, b=, a=}, {x=, y=, width=, height=});
// any table with those numeric fields is accepted.
namespace detail {
// Pushes a new table with the metatable the bridge library registered under `kind` (none before
// the library has loaded).
void luaNewValueTable(lua_State* L, int kind, int fields);
float luaFieldNumber(lua_State* L, int idx, const char* key, float def);
// The numbers count from 0 (kVector2) to 5 (kRect) and are what luaNewValueTable receives as kind.
// They must agree with those the metatables are registered under, so reordering the names changes
// which metatable a value gets.
enum LuaValueKind { kVector2, kVector3, kColor, kVector4, kQuaternion, kRect };
// Pushes a value table of that kind with the named fields.
template <size_t N>
void luaPushValueTable(lua_State* L, LuaValueKind kind, const char* const (&keys)[N], const float (&values)[N])
{
    // N is deduced from both arrays, so a list of keys and a list of values of different lengths
    // do not compile.
    luaNewValueTable(L, kind, int(N));
    for (size_t i = 0; i < N; ++i) {
        lua_pushnumber(L, values[i]);
        // With the number on top, the table sits at -2; lua_setfield pops the number, so the table
        // is on top again for the next field and at the end.
        lua_setfield(L, -2, keys[i]);
    }
}
} // namespace detail

template <>
struct LuaStack<Vector2> : LuaValueTag {
    static const char* expected() { return "Vector2"; }
    // Only the table type is tested, not its fields. The same table therefore also passes for
    // Vector3, Color and the other value types, and is() cannot tell overloads on them apart.
    static bool is(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TTABLE; }
    static Vector2 get(lua_State* L, int idx)
    {
        return {detail::luaFieldNumber(L, idx, "x", 0), detail::luaFieldNumber(L, idx, "y", 0)};
    }
    static void push(lua_State* L, Vector2 v)
    {
        // The 2 is the number of fields set below; keep it in step with them.
        detail::luaNewValueTable(L, detail::kVector2, 2);
        lua_pushnumber(L, v.x);
        lua_setfield(L, -2, "x");
        lua_pushnumber(L, v.y);
        lua_setfield(L, -2, "y");
    }
};

template <>
struct LuaStack<Vector3> : LuaValueTag {
    static const char* expected() { return "Vector3"; }
    static bool is(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TTABLE; }
    static Vector3 get(lua_State* L, int idx)
    {
        // Each field is read by name, so the order of the table's contents does not matter, and
        // extra fields are ignored.
        return {detail::luaFieldNumber(L, idx, "x", 0), detail::luaFieldNumber(L, idx, "y", 0),
                detail::luaFieldNumber(L, idx, "z", 0)};
    }
    static void push(lua_State* L, Vector3 v)
    {
        detail::luaNewValueTable(L, detail::kVector3, 3);
        lua_pushnumber(L, v.x);
        lua_setfield(L, -2, "x");
        lua_pushnumber(L, v.y);
        lua_setfield(L, -2, "y");
        lua_pushnumber(L, v.z);
        lua_setfield(L, -2, "z");
    }
};

template <>
struct LuaStack<Color> : LuaValueTag {
    static const char* expected() { return "Color"; }
    static bool is(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TTABLE; }
    static Color get(lua_State* L, int idx)
    {
        // Alpha has the fallback 1 where the colour channels have 0, so a table with only r, g and
        // b is meant as an opaque colour.
        return {detail::luaFieldNumber(L, idx, "r", 0), detail::luaFieldNumber(L, idx, "g", 0),
                detail::luaFieldNumber(L, idx, "b", 0), detail::luaFieldNumber(L, idx, "a", 1)};
    }
    static void push(lua_State* L, Color c)
    {
        detail::luaNewValueTable(L, detail::kColor, 4);
        lua_pushnumber(L, c.r);
        lua_setfield(L, -2, "r");
        lua_pushnumber(L, c.g);
        lua_setfield(L, -2, "g");
        lua_pushnumber(L, c.b);
        lua_setfield(L, -2, "b");
        lua_pushnumber(L, c.a);
        lua_setfield(L, -2, "a");
    }
};

template <>
struct LuaStack<Vector4> : LuaValueTag {
    static const char* expected() { return "Vector4"; }
    static bool is(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TTABLE; }
    static Vector4 get(lua_State* L, int idx)
    {
        using detail::luaFieldNumber;
        return {luaFieldNumber(L, idx, "x", 0), luaFieldNumber(L, idx, "y", 0), luaFieldNumber(L, idx, "z", 0),
                luaFieldNumber(L, idx, "w", 0)};
    }
    static void push(lua_State* L, Vector4 v)
    {
        // Matched by position with the values in the next statement, so both lists must keep the
        // same order.
        static const char* const keys[] = {"x", "y", "z", "w"};
        detail::luaPushValueTable(L, detail::kVector4, keys, {v.x, v.y, v.z, v.w});
    }
};

template <>
struct LuaStack<Quaternion> : LuaValueTag {
    static const char* expected() { return "Quaternion"; }
    static bool is(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TTABLE; }
    static Quaternion get(lua_State* L, int idx)
    {
        using detail::luaFieldNumber;
        // The fallback for w is 1, which makes the set of fallbacks (0, 0, 0, 1) the identity
        // rotation rather than an all-zero quaternion.
        return {luaFieldNumber(L, idx, "x", 0), luaFieldNumber(L, idx, "y", 0), luaFieldNumber(L, idx, "z", 0),
                luaFieldNumber(L, idx, "w", 1)};
    }
    static void push(lua_State* L, Quaternion q)
    {
        static const char* const keys[] = {"x", "y", "z", "w"};
        detail::luaPushValueTable(L, detail::kQuaternion, keys, {q.x, q.y, q.z, q.w});
    }
};

template <>
struct LuaStack<Rect> : LuaValueTag {
    static const char* expected() { return "Rect"; }
    static bool is(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TTABLE; }
    static Rect get(lua_State* L, int idx)
    {
        using detail::luaFieldNumber;
        // The size is read from "width" and "height", the same names push() writes, so a pushed
        // Rect reads back unchanged.
        return {luaFieldNumber(L, idx, "x", 0), luaFieldNumber(L, idx, "y", 0), luaFieldNumber(L, idx, "width", 0),
                luaFieldNumber(L, idx, "height", 0)};
    }
    static void push(lua_State* L, Rect r)
    {
        static const char* const keys[] = {"x", "y", "width", "height"};
        detail::luaPushValueTable(L, detail::kRect, keys, {r.x, r.y, r.width, r.height});
    }
};

// Byte arrays cross as the bridge's array object; a string or a table of numbers is accepted too.
template <>
struct LuaStack<LuaByteArray> : LuaValueTag {
    static const char* expected() { return "ByteArray"; }
    static bool is(lua_State* L, int idx)
    {
        int t = lua_type(L, idx);
        // Any table passes, whatever it holds; its items are not looked at here. nil is not
        // accepted.
        return t == LUA_TSTRING || t == LUA_TTABLE || luaToBox(L, idx, &luaClassInfo<LuaByteArray>());
    }
    static LuaByteArray get(lua_State* L, int idx);
    // Taken by value, so a caller that is done with its array can move it in.
    static void push(lua_State* L, LuaByteArray v);
};

// Other vectors are Lua sequences (1-based tables).
template <class T>
struct LuaStack<std::vector<T>, std::enable_if_t<!std::is_same_v<T, uint8_t>>> : LuaValueTag {
    static const char* expected() { return "table"; }
    static bool is(lua_State* L, int idx) { return lua_type(L, idx) == LUA_TTABLE; }
    static std::vector<T> get(lua_State* L, int idx)
    {
        // A relative index would shift as soon as an item is pushed, so it is made absolute first:
        // with five values on the stack, -1 becomes 5. The error below then also carries a real
        // slot number.
        if (idx < 0)
            idx = lua_gettop(L) + idx + 1;
        std::vector<T> out;
        // Length and items are read raw, without metamethods, so a proxy table that serves its
        // items through __index looks empty here.
        size_t n = lua_objlen(L, idx);
        out.reserve(n);
        for (size_t i = 1; i <= n; ++i) {
            lua_rawgeti(L, idx, int(i));
            if (!LuaStack<T>::is(L, -1)) {
                // The item is popped before throwing, which leaves the stack as it was found. A
                // string in second place of a list of tables gives "item 2: table expected".
                lua_pop(L, 1);
                throw LuaArgError(idx, "item " + std::to_string(i) + ": " + LuaStack<T>::expected() + " expected");
            }
            out.push_back(LuaStack<T>::get(L, -1));
            lua_pop(L, 1);
        }
        return out;
    }
    static void push(lua_State* L, const std::vector<T>& v)
    {
        // Sized up front for the whole sequence, so filling it does not regrow the table.
        lua_createtable(L, int(v.size()), 0);
        for (size_t i = 0; i < v.size(); ++i) {
            LuaStack<T>::push(L, v[i]);
            // Shifts from 0-based to 1-based: {7, 8} becomes t[1] = 7, t[2] = 8. An element pushed
            // as nil, such as a null pointer, leaves a hole, after which the script's # operator
            // may stop short.
            lua_rawseti(L, -2, int(i + 1));
        }
    }
};

// nil (or a missing trailing argument) is nullopt.
template <class T>
struct LuaStack<std::optional<T>> : LuaValueTag {
    static const char* expected() { return LuaStack<T>::expected(); }
    static bool is(lua_State* L, int idx) { return lua_isnoneornil(L, idx) || LuaStack<T>::is(L, idx); }
    static std::optional<T> get(lua_State* L, int idx)
    {
        // Checked before T sees the slot, so for a T that accepts nil itself, such as a pointer,
        // nil still means nullopt and not an optional holding null.
        if (lua_isnoneornil(L, idx))
            return std::nullopt;
        return LuaStack<T>::get(L, idx);
    }
    static void push(lua_State* L, const std::optional<T>& v)
    {
        if (v)
            LuaStack<T>::push(L, *v);
        else
            lua_pushnil(L);
    }
};

// Several results.
template <class... T>
struct LuaStack<std::tuple<T...>> : LuaValueTag {
    // For results only: there is no is or get. Returns the number of values pushed, which is what
    // a Lua C function has to return.
    static int pushAll(lua_State* L, const std::tuple<T...>& v)
    {
        // The comma fold runs left to right, so the first element is pushed first and becomes the
        // script's first result: {1, "a"} arrives as 1, "a" with a count of 2.
        std::apply([L](const T&... e) { (LuaStack<std::decay_t<T>>::push(L, e), ...); }, v);
        return int(sizeof...(T));
    }
};

// References: LuaRef takes any value, LuaFunction a function, LuaTable a table; nil is unset.
template <class T>
struct LuaStack<T, std::enable_if_t<std::is_base_of_v<LuaRef, T>>> : LuaValueTag {
    static const char* expected() { return T::kTypeName; }
    static bool is(lua_State* L, int idx)
    {
        // LUA_TNONE as the wanted type stands for any value. Otherwise the type must match
        // exactly, so a table with __call does not pass for a reference type that wants a
        // function.
        return lua_isnil(L, idx) || T::kLuaType == LUA_TNONE || lua_type(L, idx) == T::kLuaType;
    }
    // Takes a registry slot for the value, so the result may outlive the bound call, unlike a
    // string_view.
    static T get(lua_State* L, int idx) { return T(L, idx); }
    static void push(lua_State* L, const T& v) { v.push(L); }
};

// Decaying the type picks the conversion for the plain type whether v is a reference, const or an
// array: luaPush(L, "ok") uses the one for const char*. Forwarding lets a temporary be moved into
// a push that takes its argument by value.
template <class T>
void luaPush(lua_State* L, T&& v)
{
    LuaStack<std::decay_t<T>>::push(L, std::forward<T>(v));
}

} // namespace nacre
