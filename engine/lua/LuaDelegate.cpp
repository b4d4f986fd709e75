/*
 * Wraps script functions as delegate objects, and C++ callables as Lua functions. A constructor
 * placed by luaAddDelegateType checks its argument and boxes the function with a type name;
 * calling the object runs callDelegate, which swaps the object for the stored function and passes
 * arguments and results straight through. In the other direction a std::function lives in a
 * userdata held by a C closure, and the collector destroys it once that closure is gone.
 */
#include "engine/lua/LuaDelegate.h"

#include <new>

namespace nacre {

namespace {

char kNativeMetaKey;

using Native = std::function<int(lua_State*)>;

int nativeGc(lua_State* L)
{
    // Ends only the object's life; the memory belongs to the userdata, and Lua frees it.
    static_cast<Native*>(lua_touserdata(L, 1))->~Native();
    return 0;
}

int nativeCall(lua_State* L)
{
    auto* f = static_cast<Native*>(lua_touserdata(L, lua_upvalueindex(2)));
    return (*f)(L);
}

int makeDelegate(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TFUNCTION);
    lua_settop(L, 1);
    return detail::luaGuard(L, 0, [&] {
        auto object = std::make_shared<LuaDelegateObject>();
        object->function = LuaFunction(L, 1);
        object->typeName = detail::luaMemberName(L);
        // Taken before the call below, where the order of arguments is not fixed and the move
        // could empty object first.
        LuaDelegateObject* raw = object.get();
        luaPushPlain(L, raw, std::move(object), luaClassInfo<LuaDelegateObject>());
        return 1;
    });
}

int callDelegate(lua_State* L)
{
    auto* box = luaToBox(L, 1, &luaClassInfo<LuaDelegateObject>());
    if (!box)
        return luaL_error(L, "a delegate object expected");
    auto* d = static_cast<LuaDelegateObject*>(box->ptr);
    if (!d->function.isSet())
        return luaL_error(L, "%s: the delegate's function has been released", d->typeName.c_str());
    d->function.push(L);
    lua_replace(L, 1);
    // For d(10, 20) the top is 3, so 2 arguments are passed. The call removes them and the
    // function, and the top then counts the results alone.
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

} // namespace

namespace detail {

void luaPushNativeFunction(lua_State* L, std::function<int(lua_State*)> invoke, const char* name)
{
    lua_pushstring(L, name);
    auto* f = new (lua_newuserdata(L, sizeof(Native))) Native(std::move(invoke));
    (void)f;
    lua_pushlightuserdata(L, &kNativeMetaKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushcfunction(L, nativeGc);
        lua_setfield(L, -2, "__gc");
        lua_pushlightuserdata(L, &kNativeMetaKey);
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    // Set only after the std::function is constructed, so __gc cannot run on raw memory.
    lua_setmetatable(L, -2);
    lua_pushcclosure(L, nativeCall, 2);
}

void luaOpenDelegates(lua_State* L)
{
    LuaClass<LuaDelegateObject>(L, "Delegate", "A script function wrapped as a delegate of a named type; callable like the function.")
        .readonly<&LuaDelegateObject::typeName>("type", "The delegate type's name (\"AssetComplete\").")
        .meta<callDelegate>("__call", "... : any -> any", "Calls the function with the arguments given.");
}

} // namespace detail

void luaAddDelegateType(lua_State* L, std::string_view path, const char* text, const char* callback)
{
    if (LuaApi* api = LuaApi::of(L)) {
        size_t at = path.rfind('.');
        LuaApiMember m;
        m.kind = LuaApiMember::Kind::Delegate;
        m.name = std::string(at == std::string_view::npos ? path : path.substr(at + 1));
        m.text = text ? text : "";
        m.paramNames = std::string("f: ") + (callback ? callback : "function") + " -> Delegate";
        m.isStatic = true;
        api->add(at == std::string_view::npos ? std::string_view() : path.substr(0, at), std::move(m));
    }
    LuaStackGuard guard(L);
    // For "UGUIForDrag.Vector2Delegate" the dot is at 11: the first 11 characters name the table,
    // and the rest from 12 is the key.
    size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) {
        lua_pushvalue(L, LUA_GLOBALSINDEX);
    } else {
        detail::luaPushModule(L, path.substr(0, dot));
    }
    std::string name(dot == std::string_view::npos ? path : path.substr(dot + 1));
    std::string full(path);
    lua_pushstring(L, name.c_str());
    lua_pushstring(L, full.c_str());
    lua_pushcclosure(L, makeDelegate, 1);
    // Raw, so that an enclosing class table does not run its newindex.
    lua_rawset(L, -3);
}

} // namespace nacre
