// The userdata runtime: boxes for engine and plain objects, the cache that gives one object one
// userdata, the metamethods every box shares, and IsNull.
#include "engine/lua/LuaBox.h"

#include "engine/core/Component.h"
#include "engine/core/SceneObject.h"
#include "engine/lua/LuaApi.h"
#include "engine/lua/LuaRegistry.h"

#include <new>
#include <stdexcept>
#include <typeindex>
#include <unordered_map>

namespace nacre {

namespace {

char kObjectCacheKey;
char kSharedMetaKey;

std::unordered_map<std::type_index, LuaClassInfo*>& typeMap()
{
    static std::unordered_map<std::type_index, LuaClassInfo*> map;
    return map;
}

// Looks the key up in the object cache; on a hit leaves the userdata on the stack.
bool pushCached(lua_State* L, void* key)
{
    detail::luaPushRegistry(L, &kObjectCacheKey);
    lua_pushlightuserdata(L, key);
    lua_rawget(L, -2);
    if (!lua_isnil(L, -1)) {
        lua_remove(L, -2);
        return true;
    }
    lua_pop(L, 2);
    return false;
}

void cacheTop(lua_State* L, void* key)
{
    detail::luaPushRegistry(L, &kObjectCacheKey);
    lua_pushlightuserdata(L, key);
    lua_pushvalue(L, -3);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

void* rootPointer(const LuaBox* b)
{
    if (b->cls->engineObject)
        return b->life.get();
    void* p = b->ptr;
    for (const LuaClassInfo* c = b->cls; c->parent; c = c->parent)
        p = c->toParent(p);
    return p;
}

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
    if (lua_isnoneornil(L, 1)) {
        lua_pushboolean(L, 1);
        return 1;
    }
    const LuaClassInfo* cls = luaBoxClass(L, 1);
    lua_pushboolean(L, cls && static_cast<LuaBox*>(lua_touserdata(L, 1))->destroyed());
    return 1;
}

} // namespace

namespace detail {

void luaInstallTraceback(lua_State* L);
void luaOpenClassCore(lua_State* L);
void luaOpenByteArray(lua_State* L);
void luaOpenDelegates(lua_State* L);

void luaRegisterType(const std::type_info& type, LuaClassInfo* info) { typeMap()[std::type_index(type)] = info; }

} // namespace detail

std::optional<std::type_index> luaTypeNamed(std::string_view scriptName)
{
    // A rare lookup (a component type asked for by its script name), so a walk does.
    for (auto& [type, info] : typeMap())
        if (info->name == scriptName)
            return type;
    return std::nullopt;
}

namespace detail {

void luaPushBoxMeta(lua_State* L) { luaPushRegistry(L, &kSharedMetaKey); }

bool luaPushMetatable(lua_State* L, const LuaClassInfo*& cls)
{
    for (; cls; cls = cls->parent) {
        luaPushRegistry(L, cls);
        if (lua_istable(L, -1))
            return true;
        lua_pop(L, 1);
    }
    return false;
}

// Everything of the bridge that does not depend on a bound class: shared metamethods, the object
// cache, the member-table factory, IsNull, the byte array and delegate objects.
void luaOpenBridgeCore(lua_State* L)
{
    luaInstallTraceback(L);

    lua_newtable(L); // weak-valued: a handle lives only while scripts hold it
    lua_newtable(L);
    lua_pushliteral(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    luaSetRegistry(L, &kObjectCacheKey);

    lua_newtable(L); // one closure each, so __eq is the same value in every class's metatable
    lua_pushcfunction(L, boxGc);
    lua_setfield(L, -2, "__gc");
    lua_pushcfunction(L, boxEq);
    lua_setfield(L, -2, "__eq");
    lua_pushcfunction(L, boxToString);
    lua_setfield(L, -2, "__tostring");
    luaSetRegistry(L, &kSharedMetaKey);

    luaOpenClassCore(L);

    lua_pushcfunction(L, isNull);
    lua_setglobal(L, "IsNull");
    luaDescribeGlobal(L, "IsNull", "value: any -> boolean",
                      "True for nil and for a handle whose object has been destroyed (== nil cannot tell).");

    luaOpenByteArray(L);
    luaOpenDelegates(L);
}

} // namespace detail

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
    if (it != typeMap().end() && it->second->isA(&staticClass))
        cls = it->second;
    if (!detail::luaPushMetatable(L, cls))
        throw std::logic_error(std::string("no Lua class is bound for ") + typeid(*object).name());
    auto* box = new (lua_newuserdata(L, sizeof(LuaBox))) LuaBox{};
    box->self = box;
    box->cls = cls;
    box->life = object->life();
    lua_insert(L, -2);
    lua_setmetatable(L, -2);
    cacheTop(L, life);
}

void luaPushPlain(lua_State* L, void* object, std::shared_ptr<void> owner, const LuaClassInfo& cls, bool fresh)
{
    if (!object) {
        lua_pushnil(L);
        return;
    }
    if (!fresh && pushCached(L, object)) {
        auto* box = static_cast<LuaBox*>(lua_touserdata(L, -1));
        if (!box->owner && owner)
            box->owner = std::move(owner);
        return;
    }
    const LuaClassInfo* bound = &cls;
    if (!detail::luaPushMetatable(L, bound))
        throw std::logic_error("no Lua class is bound for " + (cls.name.empty() ? std::string("a plain type") : cls.name));
    void* p = object;
    for (const LuaClassInfo* c = &cls; c != bound; c = c->parent)
        p = c->toParent(p);
    auto* box = new (lua_newuserdata(L, sizeof(LuaBox))) LuaBox{};
    box->self = box;
    box->cls = bound;
    box->ptr = p;
    box->owner = std::move(owner);
    lua_insert(L, -2);
    lua_setmetatable(L, -2);
    if (!fresh)
        cacheTop(L, object);
}

void luaPushPlainDynamic(lua_State* L, void* object, void* derived, const std::type_info& type,
                         std::shared_ptr<void> owner, const LuaClassInfo& cls, bool fresh)
{
    auto it = typeMap().find(std::type_index(type));
    if (it != typeMap().end() && it->second != &cls && it->second->isA(&cls)) {
        detail::luaPushRegistry(L, it->second);
        bool bound = lua_istable(L, -1);
        lua_pop(L, 1);
        if (bound)
            return luaPushPlain(L, derived, std::move(owner), *it->second, fresh);
    }
    luaPushPlain(L, object, std::move(owner), cls, fresh);
}

} // namespace nacre
