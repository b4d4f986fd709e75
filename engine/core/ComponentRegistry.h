// The one description of every component type: its name, how to make it, its serialisable
// fields and the messages it accepts. Scene files, templates, copies and dumps all use it.
#pragma once

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Value.h"

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <vector>

namespace nacre {

// A field value of the wrong shape; the loader adds the file, object path and field name.
class FieldError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Conversions between C++ field types and Value. Specialise for new types.
template <class T, class = void>
struct ValueTraits;

template <>
struct ValueTraits<bool> {
    static Value to(bool v) { return v; }
    static void from(const Value& v, bool& out)
    {
        if (!v.isBool())
            throw FieldError(std::string("expected a boolean, got ") + v.typeName());
        out = v.asBool();
    }
};

namespace detail {
[[noreturn]] void throwIntegerRange(double d);

// The number as an integer of type T, its fraction cut off. A value outside T's range (or NaN)
// is a FieldError: converting it would be undefined.
template <class T>
T integerField(double d)
{
    using L = std::numeric_limits<T>;
    constexpr double end = double(T(1) << (L::digits - 1)) * 2; // max + 1, exactly
    double whole = std::trunc(d);
    if (!(whole >= double(L::min()) && whole < end))
        throwIntegerRange(d);
    return T(whole);
}
} // namespace detail

template <class T>
struct ValueTraits<T, std::enable_if_t<std::is_arithmetic_v<T> && !std::is_same_v<T, bool>>> {
    static Value to(T v) { return double(v); }
    static void from(const Value& v, T& out)
    {
        if (!v.isNumber())
            throw FieldError(std::string("expected a number, got ") + v.typeName());
        if constexpr (std::is_integral_v<T>)
            out = detail::integerField<T>(v.asNumber());
        else
            out = T(v.asNumber());
    }
};

// Enumerations are stored by number; an enum with a names table (found by ADL:
// `std::span<const char* const> enumNames(MyEnum)`) also accepts and writes names.
template <class E, class = void>
struct HasEnumNames : std::false_type {};
template <class E>
struct HasEnumNames<E, std::void_t<decltype(enumNames(E{}))>> : std::true_type {};

template <class T>
struct ValueTraits<T, std::enable_if_t<std::is_enum_v<T>>> {
    static Value to(T v)
    {
        if constexpr (HasEnumNames<T>::value) {
            auto names = enumNames(T{});
            auto i = size_t(v);
            if (i < names.size())
                return std::string(names[i]);
        }
        return double(int(v));
    }
    static void from(const Value& v, T& out)
    {
        if constexpr (HasEnumNames<T>::value) {
            if (v.isString()) {
                auto names = enumNames(T{});
                for (size_t i = 0; i < names.size(); ++i)
                    if (v.asString() == names[i]) {
                        out = T(i);
                        return;
                    }
                throw FieldError("unknown value '" + v.asString() + "'");
            }
        }
        if (!v.isNumber())
            throw FieldError(std::string("expected a number or name, got ") + v.typeName());
        out = T(detail::integerField<int>(v.asNumber()));
    }
};

template <>
struct ValueTraits<std::string> {
    static Value to(const std::string& v) { return v; }
    static void from(const Value& v, std::string& out)
    {
        if (!v.isString())
            throw FieldError(std::string("expected a string, got ") + v.typeName());
        out = v.asString();
    }
};

namespace detail {
void readFloats(const Value& v, float* out, size_t n, size_t minimum, const char* what);
}

template <>
struct ValueTraits<Vector2> {
    static Value to(Vector2 v) { return Value::Array{v.x, v.y}; }
    static void from(const Value& v, Vector2& out) { detail::readFloats(v, &out.x, 2, 2, "2 numbers"); }
};
template <>
struct ValueTraits<Vector3> {
    static Value to(Vector3 v) { return Value::Array{v.x, v.y, v.z}; }
    static void from(const Value& v, Vector3& out) { detail::readFloats(v, &out.x, 3, 2, "2 or 3 numbers"); }
};
template <>
struct ValueTraits<Rect> {
    static Value to(const Rect& r) { return Value::Array{r.x, r.y, r.width, r.height}; }
    static void from(const Value& v, Rect& out) { detail::readFloats(v, &out.x, 4, 4, "4 numbers (x, y, width, height)"); }
};
template <>
struct ValueTraits<Color> {
    static Value to(Color c) { return Value::Array{c.r, c.g, c.b, c.a}; }
    static void from(const Value& v, Color& out)
    {
        out.a = 1;
        detail::readFloats(v, &out.r, 4, 3, "3 or 4 numbers");
    }
};

// Asset fields: the asset class names its kind in `static constexpr const char* kKind`.
template <class A>
struct ValueTraits<std::shared_ptr<A>, std::enable_if_t<std::is_base_of_v<Asset, A>>> {
    static Value to(const std::shared_ptr<A>& v) { return v ? Value(AssetPtr(v)) : Value(); }
    static void from(const Value& v, std::shared_ptr<A>& out)
    {
        if (v.isNull()) {
            out.reset();
            return;
        }
        if (!v.isAsset())
            throw FieldError(std::string("expected an asset reference, got ") + v.typeName());
        auto typed = std::dynamic_pointer_cast<A>(v.asAsset());
        if (!typed)
            throw FieldError(std::string("expected a ") + A::kKind + ", got a " + v.asAsset()->kind());
        out = std::move(typed);
    }
};

// References to scene objects or to components on them; stored as the object.
template <class T>
struct ValueTraits<Handle<T>> {
    static Value to(const Handle<T>& h)
    {
        if constexpr (std::is_same_v<T, SceneObject>)
            return h ? Value(h) : Value();
        else
            return h ? Value(Handle<SceneObject>(h->sceneObject())) : Value();
    }
    static void from(const Value& v, Handle<T>& out)
    {
        if (v.isNull()) {
            out = nullptr;
            return;
        }
        if (!v.isSceneObject())
            throw FieldError(std::string("expected an object reference, got ") + v.typeName());
        SceneObject* o = v.asSceneObject().get();
        if constexpr (std::is_same_v<T, SceneObject>) {
            out = o;
        } else {
            T* c = o ? o->getComponent<T>() : nullptr;
            if (o && !c)
                throw FieldError("the referenced object '" + o->name() + "' has no such component");
            out = c;
        }
    }
};

template <class T>
struct ValueTraits<std::vector<T>> {
    static Value to(const std::vector<T>& v)
    {
        Value::Array a;
        a.reserve(v.size());
        for (auto& e : v)
            a.push_back(ValueTraits<T>::to(e));
        return a;
    }
    static void from(const Value& v, std::vector<T>& out)
    {
        if (!v.isArray())
            throw FieldError(std::string("expected an array, got ") + v.typeName());
        out.clear();
        for (size_t i = 0; i < v.asArray().size(); ++i) {
            T e{};
            try {
                ValueTraits<T>::from(v.asArray()[i], e);
            } catch (const FieldError& err) {
                throw FieldError("item " + std::to_string(i) + ": " + err.what());
            }
            out.push_back(std::move(e));
        }
    }
};

struct FieldInfo {
    std::string name;
    std::function<Value(const Component&)> get;
    std::function<void(Component&, const Value&)> set; // throws FieldError
    const char* assetKind = nullptr;                     // for asset fields: what a bare name refers to
};

struct MessageHandler {
    std::string method;
    std::function<void(Component&, const std::string&)> call;
};

class ComponentType {
public:
    const std::string& name() const { return m_name; }
    const ComponentType* base() const { return m_base; }
    bool isNode() const { return m_isNode; }
    // Own fields after the base type's fields.
    std::vector<const FieldInfo*> allFields() const;
    const FieldInfo* findField(std::string_view name) const;
    const MessageHandler* findMessage(std::string_view method) const;
    bool isInstance(const Component& c) const { return m_isInstance(c); }
    std::unique_ptr<Component> create() const { return m_create ? m_create() : nullptr; }
    bool canCreate() const { return bool(m_create); }
    // Whether scripts may add it by name; false for the shell's own machinery (the boot component,
    // the update screen), of which a second copy would run start-up twice.
    bool scriptsCreate() const { return m_scriptsCreate && canCreate(); }
    ComponentType& notFromScripts()
    {
        m_scriptsCreate = false;
        return *this;
    }

    template <class C, class T>
    ComponentType& field(std::string name, T C::*member)
    {
        FieldInfo f;
        f.name = std::move(name);
        f.get = [member](const Component& c) { return ValueTraits<T>::to(static_cast<const C&>(c).*member); };
        f.set = [member](Component& c, const Value& v) { ValueTraits<T>::from(v, static_cast<C&>(c).*member); };
        f.assetKind = assetKindOf<T>();
        m_fields.push_back(std::move(f));
        return *this;
    }
    // A field read and written through member functions (the setter may clamp or react).
    template <class C, class T, class Getter, class Setter>
    ComponentType& property(std::string name, Getter getter, Setter setter)
    {
        FieldInfo f;
        f.name = std::move(name);
        f.get = [getter](const Component& c) { return ValueTraits<T>::to(std::invoke(getter, static_cast<const C&>(c))); };
        f.set = [setter](Component& c, const Value& v) {
            T value{};
            ValueTraits<T>::from(v, value);
            std::invoke(setter, static_cast<C&>(c), value);
        };
        f.assetKind = assetKindOf<T>();
        m_fields.push_back(std::move(f));
        return *this;
    }
    ComponentType& rawField(FieldInfo info)
    {
        m_fields.push_back(std::move(info));
        return *this;
    }
    template <class C>
    ComponentType& message(std::string method, void (C::*handler)(const std::string&))
    {
        m_messages.push_back({std::move(method), [handler](Component& c, const std::string& text) {
                                  (static_cast<C&>(c).*handler)(text);
                              }});
        return *this;
    }

private:
    friend class ComponentRegistry;
    template <class T>
    static const char* assetKindOf()
    {
        if constexpr (requires { T::element_type::kKind; })
            return T::element_type::kKind;
        else
            return nullptr;
    }
    std::string m_name;
    const ComponentType* m_base = nullptr;
    bool m_isNode = false;
    bool m_scriptsCreate = true;
    std::function<bool(const Component&)> m_isInstance;
    std::function<std::unique_ptr<Component>()> m_create;
    std::vector<FieldInfo> m_fields;
    std::vector<MessageHandler> m_messages;
};

class ComponentRegistry {
public:
    // Registers T under a name, once; Base (a registered type) lends its fields and messages.
    // Abstract types are registered too, for lookups by name, but cannot be created.
    template <class T, class Base = void>
    static ComponentType& add(std::string name)
    {
        const ComponentType* base = nullptr;
        if constexpr (!std::is_void_v<Base>) {
            static_assert(std::is_base_of_v<Base, T>);
            base = find(typeid(Base));
        }
        std::function<std::unique_ptr<Component>()> make;
        if constexpr (!std::is_abstract_v<T> && std::is_default_constructible_v<T>)
            make = [] { return std::make_unique<T>(); };
        return addType(std::move(name), typeid(T), base, std::is_base_of_v<Node, T>,
                       [](const Component& c) { return dynamic_cast<const T*>(&c) != nullptr; }, std::move(make));
    }
    static const ComponentType* find(std::string_view name);
    static const ComponentType* find(std::type_index type);
    static std::vector<const ComponentType*> all();

private:
    static ComponentType& addType(std::string name, const std::type_info& type, const ComponentType* base,
                                  bool isNode, std::function<bool(const Component&)> isInstance,
                                  std::function<std::unique_ptr<Component>()> make);
};

// Registers the core's own component types (Node); called by registerEngineTypes().
void registerCoreTypes();

} // namespace nacre
