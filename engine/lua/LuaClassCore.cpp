// The class builder: each bound class gets a metatable for its objects (member tables for
// methods, getters, setters and hooks, shared box metamethods) and a class table for its static
// side, and, when the state keeps an API record, its entries there.
#include "engine/lua/LuaBinder.h"

#include "engine/lua/LuaRegistry.h"
#include "engine/lua/LuaState.h"

#include <cstring>
#include <stdexcept>
#include <vector>

namespace nacre {

namespace {

// Only the address is used, as the registry key for the table that the chunk below returns.
char kIndexFactoryKey;

// Member tables: instance lookups try methods, then getters; writes go to setters. Unknown names
// are errors that name the class, so a misspelt member fails where it is written.
const char kIndexFactory[] = R"lua(
local error, tostring, rawget, rawset = error, tostring, rawget, rawset
local M = {}
function M.instance(name, methods, getters, setters, hooks)
  local function missing(k)
    error("'" .. tostring(k) .. "' is not a member of " .. name, 3)
  end
  -- Used while the class has properties; without them the methods table itself is __index.
  local function index(self, k)
    local m = rawget(methods, k)
    if m ~= nil then return m end
    local g = getters[k]
    if g ~= nil then return g(self) end
    local h = hooks.index
    if h ~= nil then return h(self, k) end
    missing(k)
  end
  local function newindex(self, k, v)
    local s = setters[k]
    if s ~= nil then return s(self, v) end
    local h = hooks.newindex
    if h ~= nil then return h(self, k, v) end
    if getters[k] ~= nil then error(name .. "." .. tostring(k) .. " is read-only", 2) end
    missing(k)
  end
  -- A miss in the methods table, when it is __index.
  local function methodMissing(_, k) missing(k) end
  return index, newindex, methodMissing
end
function M.static(name, getters, setters, methods)
  local function index(t, k)
    local g = getters[k]
    if g ~= nil then return g() end
    return rawget(methods, k)
  end
  local function newindex(t, k, v)
    local s = setters[k]
    if s ~= nil then return s(v) end
    if getters[k] ~= nil then error(name .. "." .. tostring(k) .. " is read-only", 2) end
    rawset(t, k, v)
  end
  return index, newindex
end
return M
)lua";

} // namespace

namespace detail {

// Runs the chunk above and keeps the table it returns. It must run before the first LuaClassCore
// is built in a state, because the constructor takes the instance and static functions from that
// table.
void luaOpenClassCore(lua_State* L)
{
    // The level given to error() picks the line that gets blamed. missing() uses 3 because index
    // or newindex stands between it and the script; the read-only errors are raised directly in
    // newindex and use 2.
    if (luaL_loadbuffer(L, kIndexFactory, sizeof kIndexFactory - 1, "=bridge") != 0 || lua_pcall(L, 0, 1, 0) != 0)
        throw std::logic_error(std::string("bridge member tables: ") + lua_tostring(L, -1));
    luaSetRegistry(L, &kIndexFactoryKey);
}

// Each round leaves one table on the stack, the one for the path so far. For "UI.Button" the first
// round takes "UI", the second starts at 3 and takes "Button", and start then becomes 10, past the
// size of 9. If a part is taken by another kind of value, it throws with the stack balanced.
void luaPushModule(lua_State* L, std::string_view path)
{
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    size_t start = 0;
    while (start <= path.size()) {
        size_t dot = path.find('.', start);
        if (dot == std::string_view::npos)
            dot = path.size();
        std::string_view part = path.substr(start, dot - start);
        lua_pushlstring(L, part.data(), part.size());
        // Raw access, because a table on the path may be a class table, whose metatable would run
        // static getters or fall back to the object methods.
        lua_rawget(L, -2);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushlstring(L, part.data(), part.size());
            lua_pushvalue(L, -2);
            lua_rawset(L, -4);
        } else if (!lua_istable(L, -1)) {
            lua_pop(L, 2);
            throw std::logic_error("Failed to bind '" + std::string(path) + "': '" + std::string(part) +
                                   "' is already a value that is not a table");
        }
        lua_remove(L, -2);
        start = dot + 1;
    }
}

// Builds the class in this state or, when the registry already has its metatable, reopens it for
// more members. The class info is shared between states, so its name, parent and place among the
// parent's children are set once; the metatable, class table and m_name belong to this state.
LuaClassCore::LuaClassCore(lua_State* L, LuaClassInfo& info, const std::type_info& type, const LuaClassInfo* parent,
                           std::string_view name, const char* text)
    : m_L(L), m_info(info), m_api(LuaApi::of(L))
{
    if (info.name.empty())
        info.name = std::string(name);
    if (parent && !info.parent) {
        info.parent = parent;
        const_cast<LuaClassInfo*>(parent)->children.push_back(&info);
    }
    luaRegisterType(type, &info);

    LuaStackGuard guard(L);
    luaPushRegistry(L, &info);
    if (lua_istable(L, -1)) { // bound in this state already: the builder adds members
        // The name stored at the first binding wins over the one passed now, so member names and
        // API entries stay under one name.
        lua_getfield(L, -1, ".name");
        m_name = lua_tostring(L, -1);
        recordClass(text);
        return;
    }
    lua_pop(L, 1);
    // The name in this state; the class info keeps the first one for messages everywhere.
    m_name = std::string(name);

    lua_newtable(L); // the metatable of the objects
    int mt = lua_gettop(L);
    const LuaClassInfo* up = info.parent;
    bool inherit = luaPushMetatable(L, up);
    int parentMt = inherit ? lua_gettop(L) : 0;
    for (const char* t : {".methods", ".getters", ".setters", ".hooks"}) {
        lua_newtable(L);
        // Copies only what the parent has at this moment; members it gains later are handed down
        // by add(). Hooks are left out, so a subclass does not use its parent's __index or
        // __newindex hook.
        if (inherit && std::strcmp(t, ".hooks") != 0) { // a parent's members, for lookups without a chain
            lua_getfield(L, parentMt, t);
            lua_pushnil(L);
            while (lua_next(L, -2)) {
                lua_pushvalue(L, -2);
                lua_insert(L, -2);
                lua_rawset(L, -5);
            }
            lua_pop(L, 1);
        }
        lua_setfield(L, mt, t);
    }
    luaPushBoxMeta(L);
    // Lua 5.1 compares userdata with different metatables through __eq only when both hold the
    // same function, so sharing it lets objects of different classes compare.
    for (const char* m : {"__gc", "__eq", "__tostring"}) {
        lua_getfield(L, -1, m);
        lua_setfield(L, mt, m);
    }
    lua_pop(L, 1);
    lua_pushboolean(L, 0);
    lua_setfield(L, mt, "__metatable"); // scripts cannot read or replace it

    luaPushRegistry(L, &kIndexFactoryKey);
    int factory = lua_gettop(L);
    lua_getfield(L, factory, "instance");
    lua_pushstring(L, m_name.c_str());
    lua_setfield(L, mt, ".name");
    lua_pushstring(L, m_name.c_str());
    for (const char* t : {".methods", ".getters", ".setters", ".hooks"})
        lua_getfield(L, mt, t);
    lua_call(L, 5, 3); // index, newindex, methodMissing
    int missing = lua_gettop(L);
    // A miss in the methods table raises the error that names this class. Code that merely probes
    // the table must therefore use raw access, as index and add() do.
    lua_getfield(L, mt, ".methods");
    lua_newtable(L);
    lua_pushvalue(L, missing);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    lua_pop(L, 2);
    lua_setfield(L, mt, "__newindex");
    lua_setfield(L, mt, ".index");
    lua_getfield(L, mt, ".getters");
    lua_pushnil(L);
    // At this point getters can only have come from the parent, and then the index function is
    // needed from the start. Otherwise the methods table itself is __index, and finding a method
    // runs no Lua function.
    bool hasGetters = lua_next(L, -2) != 0;
    lua_settop(L, factory);
    lua_getfield(L, mt, hasGetters ? ".index" : ".methods");
    lua_setfield(L, mt, "__index");

    // The class table: static members, properties through its own metatable.
    luaPushModule(L, m_name);
    // The table may exist already, for example as a plain module table made when "A.B" was bound
    // before "A"; its entries stay and it gains the metatable.
    int ct = lua_gettop(L);
    lua_newtable(L);
    int cmt = ct + 1;
    lua_newtable(L);
    lua_setfield(L, cmt, ".sgetters");
    lua_newtable(L);
    lua_setfield(L, cmt, ".ssetters");
    lua_getfield(L, factory, "static");
    lua_pushstring(L, m_name.c_str());
    lua_getfield(L, cmt, ".sgetters");
    lua_getfield(L, cmt, ".ssetters");
    // Passing the object methods lets scripts reach them through the class, as in
    // Base.update(self). An unknown name read from the class gives nil, not an error.
    lua_getfield(L, mt, ".methods");
    lua_call(L, 4, 2);
    lua_setfield(L, cmt, "__newindex");
    lua_setfield(L, cmt, "__index");
    lua_setmetatable(L, ct);
    lua_setfield(L, mt, ".class");

    // The registry entry marks the class as bound, so it comes last: if luaPushModule throws, a
    // later registration does not find a half-built metatable.
    lua_pushlightuserdata(L, &info);
    lua_pushvalue(L, mt);
    lua_rawset(L, LUA_REGISTRYINDEX);
    recordClass(text);
}

namespace {
// A class with properties needs the index function; without, the methods table is faster.
void useIndexFunction(lua_State* L, int mt)
{
    lua_getfield(L, mt, ".index");
    lua_setfield(L, mt, "__index");
}
} // namespace

// Stores f in a member table as a closure whose upvalue is the full name, such as
// "UI.Button.click". With inherit set, subclasses receive the same closure and so carry the name
// of the class that declared it.
void LuaClassCore::add(const char* table, const char* name, lua_CFunction f, bool inherit)
{
    LuaStackGuard guard(m_L);
    lua_State* L = m_L;
    // A plain methods table as __index would never consult getters or an __index hook. Setters
    // need no switch, as __newindex is a function from the start.
    bool needsIndex = std::strcmp(table, ".getters") == 0 || std::strcmp(table, ".hooks") == 0;
    luaPushRegistry(L, &m_info);
    int mt = lua_gettop(L);
    if (needsIndex)
        useIndexFunction(L, mt);
    lua_getfield(L, mt, table);
    std::string full = m_name + "." + name;
    lua_pushstring(L, name);
    lua_pushlstring(L, full.data(), full.size());
    lua_pushcclosure(L, f, 1);
    int closure = lua_gettop(L);
    lua_pushvalue(L, -2);
    lua_pushvalue(L, closure);
    lua_rawset(L, -5);
    if (!inherit)
        return;
    // Subclasses bound in this state get the member too, unless they define their own.
    std::vector<LuaClassInfo*> pending(m_info.children.begin(), m_info.children.end());
    // Walks all descendants, not just direct children. The children list spans states, so a class
    // without a metatable here is skipped while its own children are still visited.
    while (!pending.empty()) {
        LuaClassInfo* c = pending.back();
        pending.pop_back();
        pending.insert(pending.end(), c->children.begin(), c->children.end());
        luaPushRegistry(L, c);
        if (lua_istable(L, -1)) {
            int child = lua_gettop(L);
            if (needsIndex)
                useIndexFunction(L, child);
            lua_getfield(L, child, table);
            lua_pushstring(L, name);
            // Raw, since a normal read of a missing name in .methods would raise the not-a-member
            // error.
            lua_rawget(L, -2);
            if (lua_isnil(L, -1)) {
                lua_pushstring(L, name);
                lua_pushvalue(L, closure);
                lua_rawset(L, -4);
            }
        }
        lua_settop(L, closure);
    }
}

void LuaClassCore::recordClass(const char* text)
{
    if (!m_api)
        return;
    LuaApiClass& c = m_api->cls(m_name);
    if (text && *text)
        c.text = text;
    for (const LuaClassInfo* p = m_info.parent; p && c.base.empty(); p = p->parent)
        c.base = p->name;
}

void LuaClassCore::record(LuaApiMember::Kind kind, const char* name, LuaApiDescribe describe, LuaDoc doc,
                          bool isStatic, bool writable)
{
    if (!m_api)
        return;
    LuaApiMember m;
    m.kind = kind;
    m.name = name;
    m.text = doc.text ? doc.text : "";
    m.paramNames = doc.params ? doc.params : "";
    m.isStatic = isStatic;
    m.writable = writable;
    m.describe = describe;
    m_api->add(m_name, std::move(m));
}

void LuaClassCore::method(const char* name, lua_CFunction f, LuaApiDescribe describe, LuaDoc doc)
{
    add(".methods", name, f, true);
    record(LuaApiMember::Kind::Method, name, describe, doc, false, false);
}

void LuaClassCore::getter(const char* name, lua_CFunction f, LuaApiDescribe describe, const char* text)
{
    add(".getters", name, f, true);
    record(LuaApiMember::Kind::Property, name, describe, {nullptr, text}, false, false);
}

void LuaClassCore::setter(const char* name, lua_CFunction f)
{
    add(".setters", name, f, true);
    record(LuaApiMember::Kind::Property, name, nullptr, {}, false, true);
}

// The member lookup owns __index and __newindex, so functions for these become hooks: the first is
// asked after methods and getters, the second after setters but before the read-only error. Other
// events go straight on the metatable. Neither kind is passed to subclasses.
void LuaClassCore::meta(const char* event, lua_CFunction f, LuaDoc doc)
{
    record(LuaApiMember::Kind::Operator, event, nullptr, doc, false, false);
    if (std::strcmp(event, "__index") == 0)
        return add(".hooks", "index", f, false);
    if (std::strcmp(event, "__newindex") == 0)
        return add(".hooks", "newindex", f, false);
    LuaStackGuard guard(m_L);
    luaPushRegistry(m_L, &m_info);
    std::string full = m_name + "." + event;
    lua_pushlstring(m_L, full.data(), full.size());
    lua_pushcclosure(m_L, f, 1);
    lua_setfield(m_L, -2, event);
}

// Static members live on the class table (functions) or in its metatable's accessor tables.
void LuaClassCore::addStatic(const char* table, const char* name, lua_CFunction f)
{
    LuaStackGuard guard(m_L);
    luaPushRegistry(m_L, &m_info);
    // Found through the metatable, not the global name, so statics can still be added after
    // unnamed().
    lua_getfield(m_L, -1, ".class");
    if (table) {
        lua_getmetatable(m_L, -1);
        lua_getfield(m_L, -1, table);
    }
    std::string full = m_name + "." + name;
    lua_pushlstring(m_L, full.data(), full.size());
    lua_pushcclosure(m_L, f, 1);
    // Without a table argument, a new name passes through the class table's newindex. It must not
    // be the name of a static property, or that property's setter would be called, or the
    // read-only error raised, instead of the function being stored.
    lua_setfield(m_L, -2, name);
}

void LuaClassCore::function(const char* name, lua_CFunction f, LuaApiDescribe describe, LuaDoc doc)
{
    addStatic(nullptr, name, f);
    record(LuaApiMember::Kind::Function, name, describe, doc, true, false);
}

void LuaClassCore::staticGetter(const char* name, lua_CFunction f, LuaApiDescribe describe, const char* text)
{
    addStatic(".sgetters", name, f);
    record(LuaApiMember::Kind::Property, name, describe, {nullptr, text}, true, false);
}

void LuaClassCore::staticSetter(const char* name, lua_CFunction f)
{
    addStatic(".ssetters", name, f);
    record(LuaApiMember::Kind::Property, name, nullptr, {}, true, true);
}

// Clears only the entry in the enclosing table; .class in the metatable still holds the class
// table. For "UI.Button" the dot is at 2, so the key "Button" starts at 3 and is removed from UI.
void LuaClassCore::unnamed()
{
    LuaStackGuard guard(m_L);
    size_t dot = m_name.rfind('.');
    if (dot == std::string::npos)
        lua_pushvalue(m_L, LUA_GLOBALSINDEX);
    else
        luaPushModule(m_L, std::string_view(m_name).substr(0, dot));
    lua_pushstring(m_L, m_name.c_str() + (dot == std::string::npos ? 0 : dot + 1));
    lua_pushnil(m_L);
    lua_rawset(m_L, -3);
    if (m_api)
        m_api->cls(m_name).named = false;
}

LuaEnumCore::LuaEnumCore(lua_State* L, std::string_view name, const char* text)
    : m_L(L), m_path(name), m_api(LuaApi::of(L))
{
    luaPushModule(L, name);
    lua_pop(L, 1);
    if (m_api) {
        LuaApiClass& c = m_api->cls(name, LuaApiClass::Kind::Enum);
        if (text && *text)
            c.text = text;
    }
}

// Finds the table by its path on each call, so nothing stays on the stack between calls. Values
// travel as doubles, which hold integers exactly up to 2^53.
void LuaEnumCore::value(const char* name, double v, const char* text)
{
    luaPushModule(m_L, m_path);
    lua_pushnumber(m_L, v);
    lua_setfield(m_L, -2, name);
    lua_pop(m_L, 1);
    if (m_api) {
        LuaApiMember m;
        m.kind = LuaApiMember::Kind::Value;
        m.name = name;
        m.text = text ? text : "";
        m.value = v;
        m.isStatic = true;
        m_api->add(m_path, std::move(m));
    }
}

} // namespace detail

lua_State* luaStateOf(LuaState& state) { return state.L(); }

} // namespace nacre
