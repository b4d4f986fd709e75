// What scripts can reach, as their registrations describe it: every bound class with its members,
// their parameter names, types and one-line descriptions, the enumerations, the delegate
// constructors and the hand-made globals. Only a state that asks keeps this record (the script
// API reference and the editor stubs are made from it); a game's state records nothing.
#pragma once

#include "engine/lua/LuaStack.h"

#include <lua.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace nacre {

// A type in the notation of the Lua language server: "string", "integer", "Node", "Node[]",
// "fun(p1: number)". Nullable types also take nil.
struct LuaApiType {
    std::string name;
    bool nullable = false;
};

struct LuaApiParam {
    std::string name;
    LuaApiType type;
    bool optional = false; // may be left out
};

struct LuaApiSignature {
    std::vector<LuaApiParam> params;
    std::vector<LuaApiType> results;
};

struct LuaApiMember;
// Fills in a member's types from its C++ signature; run only when the record is read, once every
// class has its script name.
using LuaApiDescribe = void (*)(LuaApiMember&);

struct LuaApiMember {
    enum class Kind {
        Method,   // called on an object: obj:Name(...)
        Function, // called on the class table: Class.Name(...)
        Property, // read (and written when writable); static ones live on the class table
        Operator, // a metamethod of the objects ("__len", "__call", "__index"...)
        Value,    // a named constant of an enumeration
        Delegate, // a delegate constructor: Name(f) makes a delegate of that type
    };
    Kind kind = Kind::Method;
    std::string name;
    std::string text;       // one line: what it does or holds
    std::string paramNames; // as registered: "path, type, done"; "name: type" and "-> type" spell types out
    bool isStatic = false;
    bool writable = false;
    LuaApiType type;                        // a property's type
    double value = 0;                       // an enumeration constant's number
    std::vector<LuaApiSignature> overloads; // methods, functions, operators and delegates
    LuaApiDescribe describe = nullptr;
};

struct LuaApiClass {
    enum class Kind { Class, Enum, Globals };
    Kind kind = Kind::Class;
    std::string name; // dotted for module members ("util.RepeatPressEventTrigger"); "" for globals
    std::string base;
    std::string text;
    bool named = true; // reachable by its name; false for handle classes scripts only hold
    std::vector<LuaApiMember> members;
};

// The record of one state. Attach it before registering; read it after.
class LuaApi {
public:
    // Starts recording what is registered in L; a null api stops it.
    static void attach(lua_State* L, LuaApi* api);
    // The record kept for L, or null (the common case: nothing to record).
    static LuaApi* of(lua_State* L);

    // The class of that name, added on first use; "" is the global functions.
    LuaApiClass& cls(std::string_view name, LuaApiClass::Kind kind = LuaApiClass::Kind::Class);
    // Adds a member, or completes one of the same name and kind (a setter after its getter).
    LuaApiMember& add(std::string_view cls, LuaApiMember member);

    // Runs every member's description and applies the registered parameter names; returns what
    // is missing or inconsistent ("AssetManager.LoadAsset: 2 parameter names for 3 parameters").
    std::vector<std::string> resolve();

    // Classes by name, enumerations and globals included; members by kind and name.
    std::vector<const LuaApiClass*> sorted() const;
    const LuaApiClass* find(std::string_view name) const;

private:
    std::vector<std::unique_ptr<LuaApiClass>> m_classes;
};

// A hand-written global function: its parameters spelt out ("value: any -> boolean").
void luaDescribeGlobal(lua_State* L, std::string_view name, const char* params, const char* text);

// The script name of an enumeration bound by LuaEnum; empty when it is not bound.
template <class E>
std::string& luaEnumName()
{
    static std::string name;
    return name;
}

namespace detail {

template <class T, template <class...> class Of>
struct LuaIsOf : std::false_type {};
template <template <class...> class Of, class... A>
struct LuaIsOf<Of<A...>, Of> : std::true_type {};

template <class T>
struct LuaFirstArg;
template <template <class...> class Of, class A, class... R>
struct LuaFirstArg<Of<A, R...>> {
    using Type = A;
};

template <class T>
std::string luaBoundName()
{
    return luaClassInfo<std::remove_const_t<T>>().name;
}

} // namespace detail

// The type scripts see for a C++ type; a LuaStack specialisation may name its own (apiType()).
template <class T>
LuaApiType luaApiType()
{
    using B = std::remove_cvref_t<T>;
    if constexpr (std::is_void_v<B>)
        return {"nil"};
    else if constexpr (requires { LuaStack<B>::apiType(); })
        return LuaStack<B>::apiType();
    else if constexpr (std::is_same_v<B, bool>)
        return {"boolean"};
    else if constexpr (std::is_enum_v<B>) {
        const std::string& name = luaEnumName<B>();
        return {name.empty() ? "integer" : name};
    } else if constexpr (std::is_integral_v<B>)
        return {"integer"};
    else if constexpr (std::is_floating_point_v<B>)
        return {"number"};
    else if constexpr (std::is_same_v<B, std::string> || std::is_same_v<B, std::string_view>)
        return {"string"};
    else if constexpr (std::is_same_v<B, const char*>)
        return {"string", true};
    else if constexpr (std::is_same_v<B, std::nullptr_t>)
        return {"nil"};
    else if constexpr (std::is_same_v<B, LuaByteArray>)
        return {"ByteArray"};
    else if constexpr (std::is_pointer_v<B>)
        return {detail::luaBoundName<std::remove_pointer_t<B>>(), true};
    else if constexpr (detail::LuaIsOf<B, std::optional>::value) {
        LuaApiType t = luaApiType<typename B::value_type>();
        t.nullable = true;
        return t;
    } else if constexpr (detail::LuaIsOf<B, std::shared_ptr>::value || detail::LuaIsOf<B, Handle>::value)
        return {detail::luaBoundName<typename detail::LuaFirstArg<B>::Type>(), true};
    else if constexpr (detail::LuaIsOf<B, std::vector>::value) {
        LuaApiType t = luaApiType<typename B::value_type>();
        bool plain = t.name.find_first_of("(|") == std::string::npos;
        return {(plain ? t.name : "(" + t.name + ")") + "[]"};
    } else if constexpr (std::is_base_of_v<LuaRef, B>) {
        std::string_view name = B::kTypeName;
        return {name == "value" ? "any" : std::string(name), true};
    } else if constexpr (requires { LuaStack<B>::expected(); } && !luaIsBoundClass<B>)
        return {LuaStack<B>::expected()};
    else if constexpr (std::is_class_v<B>)
        return {detail::luaBoundName<B>()};
    else
        return {"any"};
}

// "fun(p1: number, p2: string): boolean", the type of a callback.
template <class R, class... A>
LuaApiType luaApiFunctionType()
{
    std::string s = "fun(";
    int i = 0;
    [[maybe_unused]] auto param = [&](LuaApiType t) {
        if (i)
            s += ", ";
        s += "p" + std::to_string(++i) + ": " + t.name + (t.nullable ? "?" : "");
    };
    (param(luaApiType<A>()), ...);
    s += ")";
    if constexpr (!std::is_void_v<R>) {
        LuaApiType r = luaApiType<R>();
        s += ": " + r.name + (r.nullable ? "?" : "");
    }
    return {s};
}

// The text of a type for the language server and the reference ("Node?", "SceneObject|Template").
std::string luaApiTypeText(const LuaApiType& type);

} // namespace nacre
