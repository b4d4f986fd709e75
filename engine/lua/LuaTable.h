// A reference to a script table, read and written from C++ by key or index.
#pragma once

#include "engine/lua/LuaError.h"
#include "engine/lua/LuaRef.h"
#include "engine/lua/LuaStack.h"

#include <string>

namespace nacre {

class LuaTable : public LuaRef {
public:
    static constexpr int kLuaType = LUA_TTABLE;
    static constexpr const char* kTypeName = "table";

    LuaTable() = default;
    LuaTable(lua_State* L, int idx) : LuaRef(L, idx) {}

    // The length of the sequence part (the # operator without metamethods).
    size_t length() const;

    // A field converted to T (raw access, no metamethods); nullopt when it is nil or of another type.
    template <class T, class K>
    std::optional<T> get(const K& key) const
    {
        lua_State* L = state();
        if (!isSet() || !L)
            return std::nullopt;
        LuaStackGuard guard(L);
        push(L);
        luaPush(L, key);
        lua_rawget(L, -2);
        if (lua_isnil(L, -1) || !LuaStack<T>::is(L, -1))
            return std::nullopt;
        return LuaStack<T>::get(L, -1);
    }

    template <class K, class V>
    void set(const K& key, V&& value) const
    {
        lua_State* L = state();
        if (!isSet() || !L)
            throw LuaError("Failed to write a table: the reference is not set");
        LuaStackGuard guard(L);
        push(L);
        luaPush(L, key);
        luaPush(L, std::forward<V>(value));
        lua_rawset(L, -3);
    }
};

} // namespace nacre
