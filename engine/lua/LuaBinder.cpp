/*
 * Exposes C++ classes to Lua scripts: builds a metatable and a class table for each bound class,
 * and wraps C++ objects in userdata boxes that use them. The core must be opened first in a state,
 * since binding a class reads the shared metamethods and the member-table factory from the
 * registry. Class infos and the type map are shared by all states, while metatables sit in each
 * state's registry under the address of their class info. Pushing an object looks in a weak cache
 * first, then picks the class, makes a box and caches it. The raise functions word their errors
 * from the member name stored as the first upvalue of each bound closure.
 */
#include "engine/lua/LuaBinder.h"

#include "engine/core/Component.h"
#include "engine/core/SceneObject.h"
#include "engine/lua/LuaState.h"

#include <cstring>
#include <new>
#include <stdexcept>
#include <unordered_map>

namespace nacre {

namespace {

// Only the addresses of these variables matter: each is a registry key that cannot clash with a
// string or number key, and their contents are never read.
char kObjectCacheKey;
char kSharedMetaKey;
char kIndexFactoryKey;
// Indexed by value kind, in the order luaCaptureValueTypes lists the names: 0 is Vector2, 1 is
// Vector3, 2 is Color.
char kValueTypeKeys[3];

// Maps a C++ type to its class info for all states together. Finding a type here does not mean it
// is bound in the state at hand; only a table under the info's address in that state's registry
// shows that.
std::unordered_map<std::type_index, LuaClassInfo*>& typeMap()
{
    static std::unordered_map<std::type_index, LuaClassInfo*> map;
    return map;
}

// Leaves one value on the stack, nil when the key was never set, so callers must test it and pop
// it either way.
void pushRegistry(lua_State* L, const void* key)
{
    lua_pushlightuserdata(L, const_cast<void*>(key));
    lua_rawget(L, LUA_REGISTRYINDEX);
}

void setRegistry(lua_State* L, const void* key) // pops the value
{
    lua_pushlightuserdata(L, const_cast<void*>(key));
    // lua_rawset wants the key below the value, so the key just pushed is moved under it.
    lua_insert(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

// Pushes the metatable of cls in this state, moving cls up to the nearest registered base.
bool pushMetatable(lua_State* L, const LuaClassInfo*& cls)
{
    // cls is a reference and ends at the class whose metatable was pushed. When no class in the
    // chain is bound here it ends as null with nothing pushed, so callers must not use it for
    // messages afterwards.
    for (; cls; cls = cls->parent) {
        pushRegistry(L, cls);
        if (lua_istable(L, -1))
            return true;
        lua_pop(L, 1);
    }
    return false;
}

// Looks the key up in the object cache; on a hit leaves the userdata on the stack.
bool pushCached(lua_State* L, void* key)
{
    pushRegistry(L, &kObjectCacheKey);
    lua_pushlightuserdata(L, key);
    lua_rawget(L, -2);
    if (!lua_isnil(L, -1)) {
        // Drops the cache table from under the userdata, so a hit leaves exactly one value and a
        // miss leaves none.
        lua_remove(L, -2);
        return true;
    }
    lua_pop(L, 2);
    return false;
}

// Expects the new userdata on top and leaves it there. The key must be the same pointer that
// pushCached is later asked for, or a second handle would be made for the object.
void cacheTop(lua_State* L, void* key)
{
    pushRegistry(L, &kObjectCacheKey);
    lua_pushlightuserdata(L, key);
    lua_pushvalue(L, -3);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

// Gives an identity that does not depend on the class a handle was made with. For plain objects
// the pointer is converted up to the topmost base: with a base at offset 16, a derived handle at
// 0x1000 and a base handle at 0x1010 both give 0x1010. Handles of engine objects share the
// object's life record, so its address serves.
void* rootPointer(const LuaBox* b)
{
    if (b->cls->engineObject)
        return b->life.get();
    void* p = b->ptr;
    for (const LuaClassInfo* c = b->cls; c->parent; c = c->parent)
        p = c->toParent(p);
    return p;
}

// The box was built with placement new, so its destructor must be called by hand to release the
// life and owner references; Lua then frees the memory itself.
int boxGc(lua_State* L)
{
    if (auto* box = static_cast<LuaBox*>(lua_touserdata(L, 1))) {
        box->magic = 0; // no longer a box, should anything still look at the memory
        box->~LuaBox();
    }
    return 0;
}

// Two handles are equal when they name the same object; a destroyed object equals every other
// destroyed one, as both stand for no object.
int boxEq(lua_State* L)
{
    auto* a = static_cast<LuaBox*>(lua_touserdata(L, 1));
    auto* b = static_cast<LuaBox*>(lua_touserdata(L, 2));
    bool eq = false;
    if (a && b) {
        if (a->destroyed() || b->destroyed())
            eq = a->destroyed() && b->destroyed();
        else
            eq = rootPointer(a) == rootPointer(b);
    }
    lua_pushboolean(L, eq);
    return 1;
}

// Engine objects print as "name (Class)", a component borrowing the name of its scene object, and
// as "null" once destroyed. A component without a scene object prints an empty name. Plain objects
// print their class and address.
int boxToString(lua_State* L)
{
    auto* box = static_cast<LuaBox*>(lua_touserdata(L, 1));
    if (!box || !box->cls) {
        lua_pushliteral(L, "userdata");
        return 1;
    }
    if (box->cls->engineObject) {
        Object* o = box->life ? box->life->object : nullptr;
        if (!o) {
            lua_pushliteral(L, "null");
            return 1;
        }
        const char* name = "";
        if (auto* so = dynamic_cast<SceneObject*>(o))
            name = so->name().c_str();
        else if (auto* c = dynamic_cast<Component*>(o); c && c->sceneObject())
            name = c->sceneObject()->name().c_str();
        lua_pushfstring(L, "%s (%s)", name, box->cls->name.c_str());
        return 1;
    }
    lua_pushfstring(L, "%s: %p", box->cls->name.c_str(), box->ptr);
    return 1;
}

// nil, and handles whose object has been destroyed. Lua 5.1 compares userdata with nil without
// asking __eq, so `x == nil` cannot see a destroyed object; scripts ask IsNull(x) instead.
int isNull(lua_State* L)
{
    // Also covers a call with no argument at all.
    if (lua_isnoneornil(L, 1)) {
        lua_pushboolean(L, 1);
        return 1;
    }
    const LuaClassInfo* cls = luaBoxClass(L, 1);
    // luaBoxClass is tested before the cast, so a value that is not a box, such as a number or a
    // table, gives false.
    lua_pushboolean(L, cls && static_cast<LuaBox*>(lua_touserdata(L, 1))->destroyed());
    return 1;
}

// Names a value for error messages: the class name for a box, else Lua's own type name such as
// "number".
const char* typeNameAt(lua_State* L, int idx)
{
    if (const LuaClassInfo* cls = luaBoxClass(L, idx))
        return cls->name.c_str();
    return luaL_typename(L, idx);
}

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

// Runs as the index hook, after methods and getters have missed, so Length and ToString never get
// here. Indices start at 0: for the bytes {10, 20}, b[0] is 10, while b[2], b[-1] and b[0.5] are
// nil.
int byteArrayIndex(lua_State* L)
{
    auto& bytes = *static_cast<LuaByteArray*>(static_cast<LuaBox*>(lua_touserdata(L, 1))->ptr);
    if (lua_type(L, 2) != LUA_TNUMBER)
        return luaL_error(L, "'%s' is not a member of ByteArray", lua_tostring(L, 2));
    lua_Number i = lua_tonumber(L, 2);
    // The range is tested before the cast to size_t, which is undefined for values that do not
    // fit. NaN fails the first comparison, and the last one rejects fractions.
    if (i >= 0 && i < lua_Number(bytes.size()) && i == lua_Number(size_t(i)))
        lua_pushinteger(L, bytes[size_t(i)]);
    else
        lua_pushnil(L);
    return 1;
}

int byteArrayNewIndex(lua_State* L)
{
    auto& bytes = *static_cast<LuaByteArray*>(static_cast<LuaBox*>(lua_touserdata(L, 1))->ptr);
    lua_Number i = luaL_checknumber(L, 2);
    lua_Number v = luaL_checknumber(L, 3);
    // The whole test is negated rather than each comparison reversed, so that NaN is refused too.
    // Unlike a read, a write outside the array is an error; it never grows the array.
    if (!(i >= 0 && i < lua_Number(bytes.size()) && i == lua_Number(size_t(i))))
        return luaL_error(L, "ByteArray index %f is out of range [0, %d)", i, int(bytes.size()));
    // Narrowing keeps the low eight bits of the 64-bit integer: 300 is stored as 44 and -1 as 255.
    bytes[size_t(i)] = uint8_t(luaToInteger<int64_t>(v));
    return 0;
}

int byteArrayLen(lua_State* L)
{
    auto& bytes = *static_cast<LuaByteArray*>(static_cast<LuaBox*>(lua_touserdata(L, 1))->ptr);
    lua_pushinteger(L, lua_Integer(bytes.size()));
    return 1;
}

} // namespace

namespace detail {

void luaInstallTraceback(lua_State* L);
void luaOpenDelegates(lua_State* L);

// Everything of the bridge that does not depend on a bound class: shared metamethods, the object
// cache, the member-table factory, IsNull and the byte array.
void luaOpenBridgeCore(lua_State* L)
{
    luaInstallTraceback(L);

    // With strong values the cache would keep every handle alive, __gc would not run while the
    // state is open, and the objects they own would not be released.
    lua_newtable(L); // weak-valued: a handle lives only while scripts hold it
    lua_newtable(L);
    lua_pushliteral(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    setRegistry(L, &kObjectCacheKey);

    lua_newtable(L); // one closure each, so __eq is the same value in every class's metatable
    lua_pushcfunction(L, boxGc);
    lua_setfield(L, -2, "__gc");
    lua_pushcfunction(L, boxEq);
    lua_setfield(L, -2, "__eq");
    lua_pushcfunction(L, boxToString);
    lua_setfield(L, -2, "__tostring");
    setRegistry(L, &kSharedMetaKey);

    // The length leaves out the literal's terminating zero, which is not part of the Lua source.
    // The chunk returns the table holding the "instance" and "static" functions, and that table is
    // kept in the registry.
    if (luaL_loadbuffer(L, kIndexFactory, sizeof kIndexFactory - 1, "=bridge") != 0 || lua_pcall(L, 0, 1, 0) != 0)
        throw std::logic_error(std::string("bridge member tables: ") + lua_tostring(L, -1));
    setRegistry(L, &kIndexFactoryKey);

    lua_pushcfunction(L, isNull);
    lua_setglobal(L, "IsNull");

    // Bound only now because the LuaClass constructor needs the shared metamethods and the factory
    // stored above. The two index events become hooks, so numeric access works beside the named
    // members.
    LuaClass<LuaByteArray>(L, "ByteArray")
        .readonly<[](const LuaByteArray& b) { return double(b.size()); }>("Length")
        .method<[](const LuaByteArray& b) { return std::string(b.begin(), b.end()); }>("ToString")
        .method<[](const LuaByteArray& b) { return std::vector<double>(b.begin(), b.end()); }>("ToTable")
        .meta<byteArrayIndex>("__index")
        .meta<byteArrayNewIndex>("__newindex")
        .meta<byteArrayLen>("__len");
    luaOpenDelegates(L);
}

// Takes the bridge library's Vector2, Vector3 and Color class tables as the metatables of the
// values C++ pushes.
void luaCaptureValueTypes(lua_State* L)
{
    const char* names[] = {"Vector2", "Vector3", "Color"};
    for (int i = 0; i < 3; ++i) {
        lua_getfield(L, LUA_GLOBALSINDEX, names[i]);
        if (!lua_istable(L, -1)) {
            // A missing type is stored as nil, so luaNewValueTable then makes a plain table
            // without a metatable. The globals must therefore be defined before this runs.
            lua_pop(L, 1);
            lua_pushnil(L);
        }
        setRegistry(L, &kValueTypeKeys[i]);
    }
}

// kind must be 0, 1 or 2, as it indexes the registry keys directly. fields only reserves room for
// that many named entries; the caller fills them in.
void luaNewValueTable(lua_State* L, int kind, int fields)
{
    lua_createtable(L, 0, fields);
    pushRegistry(L, &kValueTypeKeys[kind]);
    if (lua_istable(L, -1))
        lua_setmetatable(L, -2);
    else
        lua_pop(L, 1);
}

float luaFieldNumber(lua_State* L, int idx, const char* key, float def)
{
    // The key pushed next would shift a relative index, so it is made absolute first: -1 with four
    // values on the stack becomes 4.
    if (idx < 0)
        idx = lua_gettop(L) + idx + 1;
    lua_pushstring(L, key);
    lua_rawget(L, idx);
    // The type is compared exactly, so a numeric string such as "1" gives def, as a missing field
    // does. The raw read also keeps a class table's __index from supplying the field.
    float v = lua_type(L, -1) == LUA_TNUMBER ? float(lua_tonumber(L, -1)) : def;
    lua_pop(L, 1);
    return v;
}

// Reads the "Class.member" text that registration put in the closure's first upvalue. It therefore
// names the C function now running, and gives "?" when that has no such upvalue.
const char* luaMemberName(lua_State* L)
{
    const char* name = lua_tostring(L, lua_upvalueindex(1));
    return name ? name : "?";
}

int luaRaiseCount(lua_State* L, int given, int minArgs, int maxArgs)
{
    if (minArgs == maxArgs)
        return luaL_error(L, "%s: expected %d argument%s, got %d", luaMemberName(L), minArgs, minArgs == 1 ? "" : "s",
                          given);
    return luaL_error(L, "%s: expected %d to %d arguments, got %d", luaMemberName(L), minArgs, maxArgs, given);
}

// arg is the number shown to the script and idx the stack slot holding the value. They differ when
// self takes a slot: the first argument of a method is #1 in slot 2.
int luaRaiseType(lua_State* L, int arg, const char* expected, int idx)
{
    return luaL_error(L, "%s: bad argument #%d (%s expected, got %s)", luaMemberName(L), arg, expected,
                      typeNameAt(L, idx));
}

// Slot 1 holds whatever stood in for self: for obj.Move(3), written with a dot, the message says
// it was called on number.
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
    // Taken before the buffer is opened, because a luaL_Buffer may keep pieces of its text on the
    // stack and these must not be listed as arguments.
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

// Turns a caught exception into a Lua string on the stack and returns whether luaRaiseTop should
// put the script position before it. Raising is a separate step because lua_error does not return
// and may jump past C++ destructors; the string and the exception must be gone by then.
bool luaPushException(lua_State* L, const std::exception& e, int selfSlots)
{
    std::string message;
    bool where = true;
    if (auto* arg = dynamic_cast<const LuaArgError*>(&e)) {
        // The exception counts stack slots while scripts count arguments: slot 3 with one self
        // slot is reported as argument #2.
        message = std::string(luaMemberName(L)) + ": bad argument #" + std::to_string(arg->index() - selfSlots) +
                  " (" + arg->what() + ")";
    } else if (dynamic_cast<const LuaError*>(&e)) {
        message = e.what(); // a script error from a nested call keeps its own position and traceback
        where = false;
    } else {
        message = std::string(luaMemberName(L)) + ": " + e.what();
    }
    lua_pushlstring(L, message.data(), message.size());
    return where;
}

// Raises the value on top of the stack and never returns to its caller. Keep locals with
// destructors out of here, as they might not run.
int luaRaiseTop(lua_State* L, bool where)
{
    if (where) {
        // Level 1 is the function that called the running C function, so the prefix points at the
        // script line making the call. The insert puts it before the message for the concat.
        luaL_where(L, 1);
        lua_insert(L, -2);
        lua_concat(L, 2);
    }
    return lua_error(L);
}

// Walks a dotted path from the globals, creating missing tables, and leaves the last one on the
// stack. For "util.Timer" it finds or makes util, then Timer inside it. Access is raw, so
// metamethods on the globals or on a class table cannot interfere.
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
        lua_rawget(L, -2);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushlstring(L, part.data(), part.size());
            lua_pushvalue(L, -2);
            lua_rawset(L, -4);
        } else if (!lua_istable(L, -1)) {
            // Removes both the offending value and its parent, so the stack is as it was on entry
            // when the exception leaves.
            lua_pop(L, 2);
            throw std::logic_error("Failed to bind '" + std::string(path) + "': '" + std::string(part) +
                                   "' is already a value that is not a table");
        }
        // Drops the parent and keeps the child, so one table is on the stack at the start of each
        // round.
        lua_remove(L, -2);
        start = dot + 1;
    }
}

LuaClassCore::LuaClassCore(lua_State* L, LuaClassInfo& info, const std::type_info& type, const LuaClassInfo* parent,
                           std::string_view name)
    : m_L(L), m_info(info)
{
    if (info.name.empty())
        info.name = std::string(name);
    // The link is made once per process, not once per state; otherwise binding the class in a
    // second state would list it twice among the parent's children.
    if (parent && !info.parent) {
        info.parent = parent;
        const_cast<LuaClassInfo*>(parent)->children.push_back(&info);
    }
    typeMap()[std::type_index(type)] = &info;

    LuaStackGuard guard(L);
    pushRegistry(L, &info);
    if (lua_istable(L, -1)) { // bound in this state already: the builder adds members
        // The name this state first used wins over the one passed now, so added members report the
        // same class name as the earlier ones.
        lua_getfield(L, -1, ".name");
        m_name = lua_tostring(L, -1);
        return;
    }
    lua_pop(L, 1);
    // The name in this state; the class info keeps the first one for messages everywhere.
    m_name = std::string(name);

    lua_newtable(L); // the metatable of the objects
    int mt = lua_gettop(L);
    const LuaClassInfo* up = info.parent;
    // up moves past bases not bound in this state, so members come from the nearest bound
    // ancestor. Its tables already hold what it inherited, so copying one level is enough.
    bool inherit = pushMetatable(L, up);
    int parentMt = inherit ? lua_gettop(L) : 0;
    for (const char* t : {".methods", ".getters", ".setters", ".hooks"}) {
        lua_newtable(L);
        // Hooks are left out, so an index hook serves only the class that registered it. The other
        // tables are copies, and add() has to pass later members on to subclasses.
        if (inherit && std::strcmp(t, ".hooks") != 0) { // a parent's members, for lookups without a chain
            lua_getfield(L, parentMt, t);
            lua_pushnil(L);
            while (lua_next(L, -2)) {
                lua_pushvalue(L, -2);
                lua_insert(L, -2);
                // The key was duplicated because lua_rawset consumes one copy and lua_next needs
                // the other to go on. Slot -5 is the new table, below the parent's table, the
                // spare key and the pair.
                lua_rawset(L, -5);
            }
            lua_pop(L, 1);
        }
        lua_setfield(L, mt, t);
    }
    pushRegistry(L, &kSharedMetaKey);
    for (const char* m : {"__gc", "__eq", "__tostring"}) {
        lua_getfield(L, -1, m);
        lua_setfield(L, mt, m);
    }
    lua_pop(L, 1);
    lua_pushboolean(L, 0);
    lua_setfield(L, mt, "__metatable"); // scripts cannot read or replace it

    pushRegistry(L, &kIndexFactoryKey);
    int factory = lua_gettop(L);
    // The error levels inside the factory count its nested calls: 1 is missing, 2 the index
    // function, 3 the script line. Wrapping these functions in another Lua function would make
    // errors point at the wrong line.
    lua_getfield(L, factory, "instance");
    lua_pushstring(L, m_name.c_str());
    lua_setfield(L, mt, ".name");
    lua_pushstring(L, m_name.c_str());
    for (const char* t : {".methods", ".getters", ".setters", ".hooks"})
        lua_getfield(L, mt, t);
    // The returned functions keep these four tables as upvalues, so members added later are seen
    // at once. The tables may be filled but must never be replaced.
    lua_call(L, 5, 3); // index, newindex, methodMissing
    int missing = lua_gettop(L);
    lua_getfield(L, mt, ".methods");
    lua_newtable(L);
    lua_pushvalue(L, missing);
    lua_setfield(L, -2, "__index");
    // When the methods table itself is __index, a miss falls through to methodMissing, which
    // raises the error. Any other code probing this table for an absent name has to use raw
    // access.
    lua_setmetatable(L, -2);
    lua_pop(L, 2);
    lua_setfield(L, mt, "__newindex");
    lua_setfield(L, mt, ".index");
    lua_getfield(L, mt, ".getters");
    lua_pushnil(L);
    // Getters copied from a parent count too, so a subclass without properties of its own still
    // starts with the index function when its base has some.
    bool hasGetters = lua_next(L, -2) != 0;
    lua_settop(L, factory);
    lua_getfield(L, mt, hasGetters ? ".index" : ".methods");
    lua_setfield(L, mt, "__index");

    // The class table: static members, properties through its own metatable.
    luaPushModule(L, m_name);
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
    // The methods are given to the class table as a fallback, so a script can fetch one as
    // Class.Name and pass self explicitly. That lookup is raw, so an unknown name on a class table
    // is nil and not an error.
    lua_getfield(L, mt, ".methods");
    lua_call(L, 4, 2);
    lua_setfield(L, cmt, "__newindex");
    lua_setfield(L, cmt, "__index");
    lua_setmetatable(L, ct);
    lua_setfield(L, mt, ".class");

    // Stored last: the entry marks the class as bound in this state, so an exception from
    // luaPushModule above leaves no half-built metatable to be found.
    lua_pushlightuserdata(L, &info);
    lua_pushvalue(L, mt);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

namespace {
// A class with properties needs the index function; without, the methods table is faster.
void useIndexFunction(lua_State* L, int mt)
{
    lua_getfield(L, mt, ".index");
    lua_setfield(L, mt, "__index");
}
} // namespace

// Registers f in one member table as a closure carrying "Class.name". With inherit set, the same
// closure goes to the bound descendants too, so errors there still name the class that declared
// the member.
void LuaClassCore::add(const char* table, const char* name, lua_CFunction f, bool inherit)
{
    LuaStackGuard guard(m_L);
    lua_State* L = m_L;
    // Getters and hooks are only consulted by the index function, so the first of them moves the
    // class off the faster methods table.
    bool needsIndex = std::strcmp(table, ".getters") == 0 || std::strcmp(table, ".hooks") == 0;
    pushRegistry(L, &m_info);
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
    while (!pending.empty()) {
        LuaClassInfo* c = pending.back();
        pending.pop_back();
        // Children are queued before testing whether the class is bound, since an unbound class
        // may have bound subclasses further down.
        pending.insert(pending.end(), c->children.begin(), c->children.end());
        pushRegistry(L, c);
        if (lua_istable(L, -1)) {
            int child = lua_gettop(L);
            if (needsIndex)
                useIndexFunction(L, child);
            lua_getfield(L, child, table);
            lua_pushstring(L, name);
            // The read must be raw: on .methods an ordinary miss would raise the "not a member"
            // error. An entry already present is kept, which lets a subclass override stand.
            lua_rawget(L, -2);
            if (lua_isnil(L, -1)) {
                lua_pushstring(L, name);
                lua_pushvalue(L, closure);
                lua_rawset(L, -4);
            }
        }
        // Discards whatever this subclass left on the stack while keeping the closure for the next
        // one.
        lua_settop(L, closure);
    }
}

void LuaClassCore::method(const char* name, lua_CFunction f) { add(".methods", name, f, true); }
void LuaClassCore::getter(const char* name, lua_CFunction f) { add(".getters", name, f, true); }
void LuaClassCore::setter(const char* name, lua_CFunction f) { add(".setters", name, f, true); }
// The two index events go to the hooks because the metatable's own slots hold the member lookup,
// which asks a hook only after the named members. Other events are set directly, replacing a
// shared one such as __tostring, and are not passed to subclasses.
void LuaClassCore::meta(const char* event, lua_CFunction f)
{
    if (std::strcmp(event, "__index") == 0)
        return add(".hooks", "index", f, false);
    if (std::strcmp(event, "__newindex") == 0)
        return add(".hooks", "newindex", f, false);
    LuaStackGuard guard(m_L);
    pushRegistry(m_L, &m_info);
    std::string full = m_name + "." + event;
    lua_pushlstring(m_L, full.data(), full.size());
    lua_pushcclosure(m_L, f, 1);
    lua_setfield(m_L, -2, event);
}

void LuaClassCore::function(const char* name, lua_CFunction f)
{
    LuaStackGuard guard(m_L);
    pushRegistry(m_L, &m_info);
    lua_getfield(m_L, -1, ".class");
    std::string full = m_name + "." + name;
    lua_pushlstring(m_L, full.data(), full.size());
    lua_pushcclosure(m_L, f, 1);
    // This assignment honours the class table's __newindex, which stores the function raw when no
    // static property has that name. Static functions and static properties of a class therefore
    // need distinct names.
    lua_setfield(m_L, -2, name);
}

void LuaClassCore::staticGetter(const char* name, lua_CFunction f)
{
    LuaStackGuard guard(m_L);
    pushRegistry(m_L, &m_info);
    lua_getfield(m_L, -1, ".class");
    // Static accessors live in the class table's metatable, whose index functions call them
    // without a self. They are not copied to subclasses.
    lua_getmetatable(m_L, -1);
    lua_getfield(m_L, -1, ".sgetters");
    std::string full = m_name + "." + name;
    lua_pushlstring(m_L, full.data(), full.size());
    lua_pushcclosure(m_L, f, 1);
    lua_setfield(m_L, -2, name);
}

void LuaClassCore::staticSetter(const char* name, lua_CFunction f)
{
    LuaStackGuard guard(m_L);
    pushRegistry(m_L, &m_info);
    lua_getfield(m_L, -1, ".class");
    lua_getmetatable(m_L, -1);
    lua_getfield(m_L, -1, ".ssetters");
    std::string full = m_name + "." + name;
    lua_pushlstring(m_L, full.data(), full.size());
    lua_pushcclosure(m_L, f, 1);
    lua_setfield(m_L, -2, name);
}

} // namespace detail

lua_State* luaStateOf(LuaState& state) { return state.L(); }

// Pushes the one handle for an engine object, or nil for null. While scripts hold it, each push
// gives the same userdata, so handles also work as table keys.
void luaPushObject(lua_State* L, Object* object, const LuaClassInfo& staticClass)
{
    if (!object) {
        lua_pushnil(L);
        return;
    }
    ObjectLife* life = object->life().get();
    if (pushCached(L, life))
        return;
    const LuaClassInfo* cls = &staticClass;
    auto it = typeMap().find(std::type_index(typeid(*object)));
    // The dynamic type is preferred when bound and related: an object returned as a base class
    // arrives with its derived members. A dynamic type missing from the map falls back to the
    // declared class.
    if (it != typeMap().end() && it->second->isA(&staticClass))
        cls = it->second;
    if (!pushMetatable(L, cls))
        throw std::logic_error(std::string("no Lua class is bound for ") + typeid(*object).name());
    auto* box = new (lua_newuserdata(L, sizeof(LuaBox))) LuaBox{};
    box->self = box;
    box->cls = cls;
    box->life = object->life();
    // The metatable goes on only after the box is constructed, so __gc can never meet raw memory.
    // The insert puts the userdata below the metatable, where lua_setmetatable expects it.
    lua_insert(L, -2);
    lua_setmetatable(L, -2);
    cacheTop(L, life);
}

void luaPushPlain(lua_State* L, void* object, std::shared_ptr<void> owner, const LuaClassInfo& cls)
{
    if (!object) {
        lua_pushnil(L);
        return;
    }
    if (pushCached(L, object)) {
        auto* box = static_cast<LuaBox*>(lua_touserdata(L, -1));
        // A handle first made without an owner takes one over when a later push brings it, and
        // from then on keeps the object alive. An owner already held is not replaced.
        if (!box->owner && owner)
            box->owner = std::move(owner);
        return;
    }
    const LuaClassInfo* bound = &cls;
    if (!pushMetatable(L, bound))
        throw std::logic_error("no Lua class is bound for " + (cls.name.empty() ? std::string("a plain type") : cls.name));
    void* p = object;
    // When the metatable belongs to a base, the pointer is converted step by step to that base, so
    // ptr always matches box->cls.
    for (const LuaClassInfo* c = &cls; c != bound; c = c->parent)
        p = c->toParent(p);
    auto* box = new (lua_newuserdata(L, sizeof(LuaBox))) LuaBox{};
    box->self = box;
    box->cls = bound;
    box->ptr = p;
    box->owner = std::move(owner);
    lua_insert(L, -2);
    lua_setmetatable(L, -2);
    // Cached under the pointer passed in, not the converted p, because the next push will look up
    // the former.
    cacheTop(L, object);
}

// Prefers the object's real type when that is bound in this state. derived must point to the whole
// object as that type, since with several bases its address may differ from object.
void luaPushPlainDynamic(lua_State* L, void* object, void* derived, const std::type_info& type,
                         std::shared_ptr<void> owner, const LuaClassInfo& cls)
{
    auto it = typeMap().find(std::type_index(type));
    if (it != typeMap().end() && it->second != &cls && it->second->isA(&cls)) {
        pushRegistry(L, it->second);
        bool bound = lua_istable(L, -1);
        lua_pop(L, 1);
        if (bound)
            return luaPushPlain(L, derived, std::move(owner), *it->second);
    }
    luaPushPlain(L, object, std::move(owner), cls);
}

LuaByteArray LuaStack<LuaByteArray>::get(lua_State* L, int idx)
{
    // The bytes are copied out, so later changes by the script do not reach the caller's array.
    if (auto* box = luaToBox(L, idx, &luaClassInfo<LuaByteArray>()))
        return *static_cast<LuaByteArray*>(box->ptr);
    if (lua_type(L, idx) == LUA_TSTRING) {
        size_t n = 0;
        const char* s = lua_tolstring(L, idx, &n);
        // Built from pointer and length, so zero bytes inside a Lua string are kept.
        return LuaByteArray(reinterpret_cast<const uint8_t*>(s), reinterpret_cast<const uint8_t*>(s) + n);
    }
    if (idx < 0)
        idx = lua_gettop(L) + idx + 1;
    LuaByteArray out(lua_objlen(L, idx));
    for (size_t i = 0; i < out.size(); ++i) {
        // Lua item i + 1 becomes byte i. The read is raw, and a hole or a non-number fails with
        // its Lua position, as in "item 2: number expected".
        lua_rawgeti(L, idx, int(i + 1));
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
    // Taken before the move, since the order in which call arguments are evaluated is not fixed
    // and p could already be empty.
    LuaByteArray* raw = p.get();
    luaPushPlain(L, raw, std::move(p), luaClassInfo<LuaByteArray>());
}

} // namespace nacre
