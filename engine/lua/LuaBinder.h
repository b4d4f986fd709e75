// Declarative binding of C++ classes to Lua. One registration per class reads like a list of its
// members, each with its parameter names and one line on what it does; each member becomes a small
// adapter that checks the argument count and types, converts, calls and pushes the result, raising
// a script error that names the member on any mismatch.
//
//   LuaClass<SceneObject, Object>(L, "GameObject", "An object of the scene.")
//       .constructor<...>("name", "A new object.")             // "New", overloads by signature
//       .method<&SceneObject::setActive>("SetActive", "value", "Shows or hides the object.")
//       .method<&findA, &findB>("Find", "path", "A child by path.") // overloads: first match wins
//       .property<&SceneObject::name, &SceneObject::setName>("name", "The object's name.")
//       .readonly<&SceneObject::activeInHierarchy>("activeInHierarchy", "Whether it is shown.")
//       .function<&World::findByName>("Find", "name", "An object by name.") // static
//       .staticProperty<&getInstance>("instance", "The single object.");
//
// Members may be member functions, data members, function pointers or captureless lambdas; a free
// function or lambda used as a method takes the object first (T&, const T& or T*). A C++ class
// has one script name, the one it was first bound under, which messages use in every state.
//
// Parameter names and descriptions feed `nacre api` (the script reference and the language
// server's stubs); the types come from the C++ signatures. A member registered without them
// still works, but the interface test asks for them. Parameter names are given for the overload
// with the most parameters; shorter overloads take the first ones. "name: type" spells a type
// out (for hand-written adapters and callbacks) and "-> type" names a hand-written result.
#pragma once

#include "engine/lua/LuaAdapters.h"
#include "engine/lua/LuaClassCore.h"

#include <lua.hpp>

#include <string_view>
#include <type_traits>

namespace nacre {

class LuaState;

lua_State* luaStateOf(LuaState& state);

template <class T, class Base = void>
class LuaClass {
public:
    LuaClass(LuaState& state, std::string_view name, const char* text = nullptr)
        : LuaClass(luaStateOf(state), name, text)
    {
    }
    LuaClass(lua_State* L, std::string_view name, const char* text = nullptr)
        : m_core(L, setupInfo(), typeid(T), parentInfo(), name, text)
    {
    }

    template <auto... F>
    LuaClass& method(const char* name, const char* text = nullptr)
    {
        return method<F...>(name, nullptr, text);
    }
    template <auto... F>
    LuaClass& method(const char* name, const char* params, const char* text)
    {
        lua_CFunction f;
        if constexpr (sizeof...(F) == 1)
            f = &detail::luaMethod<T, F...>;
        else
            f = &detail::luaOverloadedMethod<T, F...>;
        m_core.method(name, f, &detail::luaDescribeCalls<T, true, F...>, {params, text});
        return *this;
    }
    template <auto... F>
    LuaClass& function(const char* name, const char* text = nullptr)
    {
        return function<F...>(name, nullptr, text);
    }
    template <auto... F>
    LuaClass& function(const char* name, const char* params, const char* text)
    {
        lua_CFunction f;
        if constexpr (sizeof...(F) == 1)
            f = &detail::luaFunction<F...>;
        else
            f = &detail::luaOverloadedFunction<F...>;
        m_core.function(name, f, &detail::luaDescribeCalls<void, false, F...>, {params, text});
        return *this;
    }
    // Read-write with a setter; read-only without.
    template <auto G, auto S = nullptr>
    LuaClass& property(const char* name, const char* text = nullptr)
    {
        m_core.getter(name, &detail::luaGetter<T, G>, &detail::luaDescribeGetter<T, G>, text);
        if constexpr (!std::is_null_pointer_v<decltype(S)>)
            m_core.setter(name, &detail::luaSetter<T, S>);
        else if constexpr (std::is_member_object_pointer_v<decltype(G)>)
            m_core.setter(name, &detail::luaSetter<T, G>);
        return *this;
    }
    template <auto G>
    LuaClass& readonly(const char* name, const char* text = nullptr)
    {
        m_core.getter(name, &detail::luaGetter<T, G>, &detail::luaDescribeGetter<T, G>, text);
        return *this;
    }
    template <auto G, auto S = nullptr>
    LuaClass& staticProperty(const char* name, const char* text = nullptr)
    {
        m_core.staticGetter(name, &detail::luaStaticGetter<G>, &detail::luaDescribeStaticGetter<G>, text);
        if constexpr (!std::is_null_pointer_v<decltype(S)>)
            m_core.staticSetter(name, &detail::luaStaticSetter<S>);
        return *this;
    }
    // "New" with one overload per signature, e.g. constructor<ByteBuffer(), ByteBuffer(std::string)>().
    template <class... Sigs>
    LuaClass& constructor(const char* text = nullptr)
    {
        return constructor<Sigs...>(nullptr, text);
    }
    template <class... Sigs>
    LuaClass& constructor(const char* params, const char* text)
    {
        lua_CFunction f;
        if constexpr (sizeof...(Sigs) == 1)
            f = &detail::luaFunction<detail::LuaCtor<T, Sigs>::fn...>;
        else
            f = &detail::luaOverloadedFunction<detail::LuaCtor<T, Sigs>::fn...>;
        m_core.function("New", f, &detail::luaDescribeConstructor<detail::LuaCtor<T, Sigs>::fn...>, {params, text});
        return *this;
    }
    // Hand-written adapters: their parameters and results are spelt out ("index: integer -> integer").
    template <lua_CFunction F>
    LuaClass& raw(const char* name, const char* params = nullptr, const char* text = nullptr)
    {
        m_core.method(name, &detail::luaRaw<F>, nullptr, {params, text});
        return *this;
    }
    template <lua_CFunction F>
    LuaClass& rawFunction(const char* name, const char* params = nullptr, const char* text = nullptr)
    {
        m_core.function(name, &detail::luaRaw<F>, nullptr, {params, text});
        return *this;
    }
    // A metamethod of the objects ("__len", "__call", "__index" for keys no member matches...).
    template <lua_CFunction F>
    LuaClass& meta(const char* event, const char* params = nullptr, const char* text = nullptr)
    {
        m_core.meta(event, &detail::luaRaw<F>, {params, text});
        return *this;
    }
    // Scripts hold and pass back objects of the class but cannot reach it by name.
    LuaClass& unnamed()
    {
        m_core.unnamed();
        return *this;
    }

private:
    static LuaClassInfo& setupInfo()
    {
        LuaClassInfo& info = luaClassInfo<T>();
        info.engineObject = std::is_base_of_v<Object, T>;
        if constexpr (!std::is_void_v<Base>) {
            static_assert(std::is_base_of_v<Base, T>);
            info.toParent = [](void* p) -> void* { return static_cast<Base*>(static_cast<T*>(p)); };
        }
        return info;
    }
    static const LuaClassInfo* parentInfo()
    {
        if constexpr (std::is_void_v<Base>)
            return nullptr;
        else
            return &luaClassInfo<Base>();
    }
    detail::LuaClassCore m_core;
};

namespace detail {
// The non-template part of an enumeration's registration.
class LuaEnumCore {
public:
    LuaEnumCore(lua_State* L, std::string_view name, const char* text);
    void value(const char* name, double v, const char* text);

private:
    lua_State* m_L;
    std::string m_path;
    LuaApi* m_api;
};
} // namespace detail

// A table of named integer constants at a (possibly dotted) global path.
template <class E>
class LuaEnum {
public:
    LuaEnum(lua_State* L, std::string_view name, const char* text = nullptr) : m_core(L, name, text)
    {
        if (luaEnumName<E>().empty())
            luaEnumName<E>() = std::string(name);
    }
    LuaEnum(LuaState& state, std::string_view name, const char* text = nullptr)
        : LuaEnum(luaStateOf(state), name, text)
    {
    }
    LuaEnum& value(const char* name, E v, const char* text = nullptr)
    {
        m_core.value(name, double(std::underlying_type_t<E>(v)), text);
        return *this;
    }

private:
    detail::LuaEnumCore m_core;
};

} // namespace nacre
