// How C++ objects live in Lua: a full userdata (the box) whose metatable names its bound class.
// Engine objects are held weakly through their life token; plain objects are shared or borrowed.
#pragma once

#include "engine/core/Object.h"

#include <lua.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <vector>

namespace nacre {

// One bound C++ class, the same in every state; each state keeps its own metatable for it.
struct LuaClassInfo {
    std::string name;                    // script name, dotted for module members ("util.X")
    const LuaClassInfo* parent = nullptr;
    void* (*toParent)(void*) = nullptr;  // converts a pointer to this class into one to the parent
    bool engineObject = false;           // derives from Object: held weakly
    std::vector<LuaClassInfo*> children; // registered subclasses, for members added to a base later

    bool isA(const LuaClassInfo* base) const
    {
        for (const LuaClassInfo* c = this; c; c = c->parent)
            if (c == base)
                return true;
        return false;
    }
};

namespace detail {
template <class T>
struct LuaClassHolder {
    static inline LuaClassInfo info;
};
} // namespace detail

template <class T>
LuaClassInfo& luaClassInfo()
{
    return detail::LuaClassHolder<T>::info;
}

struct LuaBox {
    // A box is recognised by its size, this constant and its own address, which only the code
    // that made it can know; so no API call beyond the length is needed to tell a box from any
    // other userdata on the hot path of every bound call.
    static constexpr uint64_t kMagic = 0x6e61637265426f78; // "nacreBox"
    uint64_t magic = kMagic;
    const LuaBox* self = nullptr;
    const LuaClassInfo* cls = nullptr;
    void* ptr = nullptr;               // plain objects, as a pointer to cls's type
    std::shared_ptr<ObjectLife> life;  // engine objects; its object reads null once destroyed
    std::shared_ptr<void> owner;       // plain objects shared with C++; empty when borrowed

    // The object as a T (T is cls or one of its bases); null for a destroyed engine object.
    template <class T>
    T* as(const LuaClassInfo* target) const
    {
        if (cls->engineObject) {
            if constexpr (std::is_base_of_v<Object, T>)
                return life && life->object ? static_cast<T*>(life->object) : nullptr;
            else
                return nullptr;
        }
        void* p = ptr;
        for (const LuaClassInfo* c = cls; c && c != target; c = c->parent)
            p = c->toParent(p);
        return static_cast<T*>(p);
    }
    bool destroyed() const { return cls->engineObject && !(life && life->object); }
};

// The value at idx when it is one of our boxes, else null. Light userdata have no length, and a
// userdata is only read once its size is known to be a box's.
inline LuaBox* luaBoxAt(lua_State* L, int idx)
{
    auto* box = static_cast<LuaBox*>(lua_touserdata(L, idx));
    if (!box || lua_objlen(L, idx) != sizeof(LuaBox) || box->magic != LuaBox::kMagic || box->self != box)
        return nullptr;
    return box;
}

// The bound class of the value at idx when it is one of our boxes, else null.
inline const LuaClassInfo* luaBoxClass(lua_State* L, int idx)
{
    LuaBox* box = luaBoxAt(L, idx);
    return box ? box->cls : nullptr;
}

inline LuaBox* luaToBox(lua_State* L, int idx, const LuaClassInfo* want)
{
    LuaBox* box = luaBoxAt(L, idx);
    return box && box->cls->isA(want) ? box : nullptr;
}

// Pushes an engine object as its most derived bound class (nil for null). The same object gives
// the same userdata while the script keeps one, so objects work as table keys.
void luaPushObject(lua_State* L, Object* object, const LuaClassInfo& staticClass);
// Pushes a plain object; with an owner the box shares ownership, without it only borrows. A fresh
// object (a copy made for this push) has no userdata yet, so none is looked up or remembered.
void luaPushPlain(lua_State* L, void* object, std::shared_ptr<void> owner, const LuaClassInfo& cls,
                  bool fresh = false);
// The same for an object of a polymorphic class, as its most derived bound class: `derived` is the
// object's most derived address (dynamic_cast<void*>) and `type` its dynamic type.
void luaPushPlainDynamic(lua_State* L, void* object, void* derived, const std::type_info& type,
                         std::shared_ptr<void> owner, const LuaClassInfo& cls, bool fresh = false);

// The C++ type bound under a script name ("util.RepeatPressEventTrigger"), if any.
std::optional<std::type_index> luaTypeNamed(std::string_view scriptName);

namespace detail {
// For the class builder: the class of a C++ type, for pushing objects as their most derived class;
// the metamethods every box shares; and the metatable of cls in this state, moving cls up to the
// nearest base bound there (false when none is).
void luaRegisterType(const std::type_info& type, LuaClassInfo* info);
void luaPushBoxMeta(lua_State* L);
bool luaPushMetatable(lua_State* L, const LuaClassInfo*& cls);
} // namespace detail

template <class T>
void luaPushPlainObject(lua_State* L, T* p, std::shared_ptr<void> owner, bool fresh = false)
{
    using C = std::remove_const_t<T>;
    if constexpr (std::is_polymorphic_v<C>)
        luaPushPlainDynamic(L, const_cast<C*>(p), dynamic_cast<void*>(const_cast<C*>(p)), typeid(*p), std::move(owner),
                            luaClassInfo<C>(), fresh);
    else
        luaPushPlain(L, const_cast<C*>(p), std::move(owner), luaClassInfo<C>(), fresh);
}

} // namespace nacre
