// The script errors of bound calls: every message names the member ("Class.member: ..."), which
// each adapter carries as its first upvalue.
#include "engine/lua/LuaAdapters.h"

#include <string>

namespace nacre::detail {

namespace {

// Names a bound object by its class and any other value by its basic Lua type, so a message can
// say which object was passed instead of just "userdata".
const char* typeNameAt(lua_State* L, int idx)
{
    if (const LuaClassInfo* cls = luaBoxClass(L, idx))
        return cls->name.c_str();
    return luaL_typename(L, idx);
}

} // namespace

const char* luaMemberName(lua_State* L)
{
    // The upvalue index refers to the C function now running, so this works only while the adapter
    // itself is being executed.
    const char* name = lua_tostring(L, lua_upvalueindex(1));
    return name ? name : "?";
}

int luaRaiseCount(lua_State* L, int given, int minArgs, int maxArgs)
{
    // With limits 1 and 1 and three given: "expected 1 argument, got 3"; with 1 and 3 and none
    // given: "expected 1 to 3 arguments, got 0".
    if (minArgs == maxArgs)
        return luaL_error(L, "%s: expected %d argument%s, got %d", luaMemberName(L), minArgs, minArgs == 1 ? "" : "s",
                          given);
    return luaL_error(L, "%s: expected %d to %d arguments, got %d", luaMemberName(L), minArgs, maxArgs, given);
}

// arg is the number shown to the script and idx the stack slot inspected; the two differ when self
// takes the first slot.
int luaRaiseType(lua_State* L, int arg, const char* expected, int idx)
{
    return luaL_error(L, "%s: bad argument #%d (%s expected, got %s)", luaMemberName(L), arg, expected,
                      typeNameAt(L, idx));
}

int luaRaiseSelf(lua_State* L, const char* expected)
{
    return luaL_error(L, "%s: called on %s, %s expected (call it with ':')", luaMemberName(L), typeNameAt(L, 1),
                      expected);
}

int luaRaiseDestroyed(lua_State* L)
{
    return luaL_error(L, "%s: cannot use object after it has been destroyed", luaMemberName(L));
}

int luaRaiseNoOverload(lua_State* L, int first)
{
    // The top is read before the buffer is set up, since the buffer may push pieces of its own.
    // Using Lua's buffer also means no C++ object needs destroying when luaL_error leaves. With no
    // arguments the list reads "()".
    int top = lua_gettop(L);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (int i = first; i <= top; ++i) {
        if (i > first)
            luaL_addstring(&b, ", ");
        luaL_addstring(&b, typeNameAt(L, i));
    }
    luaL_pushresult(&b);
    return luaL_error(L, "%s: no overload takes (%s)", luaMemberName(L), lua_tostring(L, -1));
}

bool luaPushException(lua_State* L, const std::exception& e, int selfSlots)
{
    std::string message;
    bool where = true;
    if (auto* arg = dynamic_cast<const LuaArgError*>(&e)) {
        // index() is a stack slot, so self is taken off: slot 3 with one self slot is argument #2.
        message = std::string(luaMemberName(L)) + ": bad argument #" + std::to_string(arg->index() - selfSlots) +
                  " (" + arg->what() + ")";
    } else if (dynamic_cast<const LuaError*>(&e)) {
        message = e.what(); // a script error from a nested call keeps its own position and traceback
        where = false;
    } else {
        message = std::string(luaMemberName(L)) + ": " + e.what();
    }
    // Only pushes; the raise is left to luaRaiseTop, so the C++ string is already destroyed by
    // then.
    lua_pushlstring(L, message.data(), message.size());
    return where;
}

int luaRaiseTop(lua_State* L, bool where)
{
    if (where) {
        // Level 1 is the caller of the bound function. Its position goes below the message, and
        // the two are joined as "file:line: message".
        luaL_where(L, 1);
        lua_insert(L, -2);
        lua_concat(L, 2);
    }
    return lua_error(L);
}

} // namespace nacre::detail
