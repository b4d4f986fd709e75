/*
 * Keeps one process-wide table of component types, found by name or by C++ type, and resolves a
 * type's fields and messages through its chain of bases. A base must be registered before the
 * types derived from it, since add() looks it up at once and stores null if it isn't there.
 * Entries are never removed, so pointers to them last as long as the table.
 */
#include "engine/core/ComponentRegistry.h"

#include <cstdio>
#include <map>
#include <unordered_map>

namespace nacre {

namespace {

struct Registry {
    // Held by pointer so that a type keeps its address when the vector grows; both maps and each
    // derived type's base point at it.
    std::vector<std::unique_ptr<ComponentType>> types;
    std::map<std::string, ComponentType*, std::less<>> byName;
    std::unordered_map<std::type_index, ComponentType*> byType;
};

Registry& registry()
{
    static Registry r;
    return r;
}

} // namespace

void detail::throwIntegerRange(double d)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", d);
    throw FieldError(std::string(text) + " is out of range for an integer field");
}

// Items past the array's end keep what out held: [1, 2] read into a Vector3 leaves z alone. A bad
// item throws after the ones before it were written.
void detail::readFloats(const Value& v, float* out, size_t n, size_t minimum, const char* what)
{
    if (!v.isArray() || v.asArray().size() < minimum || v.asArray().size() > n)
        throw FieldError(std::string("expected an array of ") + what + ", got " + v.typeName());
    const auto& a = v.asArray();
    for (size_t i = 0; i < a.size(); ++i) {
        if (!a[i].isNumber())
            throw FieldError(std::string("expected an array of ") + what + ", item " + std::to_string(i) + " is " +
                             a[i].typeName());
        out[i] = float(a[i].asNumber());
    }
}

std::vector<const FieldInfo*> ComponentType::allFields() const
{
    std::vector<const FieldInfo*> out;
    if (m_base)
        out = m_base->allFields();
    for (auto& f : m_fields) {
        bool replaced = false;
        // An own field takes over the slot of a base field with the same name, so base fields a, b
        // and own fields b, c give a, own b, c.
        for (auto& existing : out)
            if (existing->name == f.name) {
                existing = &f;
                replaced = true;
            }
        if (!replaced)
            out.push_back(&f);
    }
    return out;
}

const FieldInfo* ComponentType::findField(std::string_view name) const
{
    for (auto& f : m_fields)
        if (f.name == name)
            return &f;
    return m_base ? m_base->findField(name) : nullptr;
}

const MessageHandler* ComponentType::findMessage(std::string_view method) const
{
    for (auto& m : m_messages)
        if (m.method == method)
            return &m;
    return m_base ? m_base->findMessage(method) : nullptr;
}

ComponentType& ComponentRegistry::addType(std::string name, const std::type_info& type, const ComponentType* base,
                                          bool isNode, std::function<bool(const Component&)> isInstance,
                                          std::function<std::unique_ptr<Component>()> make)
{
    auto& r = registry();
    // A type registered again gets its first entry back, and the new name is dropped.
    if (auto it = r.byType.find(type); it != r.byType.end())
        return *it->second;
    auto t = std::make_unique<ComponentType>();
    t->m_name = name;
    t->m_base = base;
    t->m_isNode = isNode;
    t->m_isInstance = std::move(isInstance);
    t->m_create = std::move(make);
    ComponentType* raw = t.get();
    r.types.push_back(std::move(t));
    // Moved from only here, after m_name took its copy; a name already in use now finds the newer
    // type.
    r.byName[std::move(name)] = raw;
    r.byType[type] = raw;
    return *raw;
}

const ComponentType* ComponentRegistry::find(std::string_view name)
{
    auto& r = registry();
    auto it = r.byName.find(name);
    return it == r.byName.end() ? nullptr : it->second;
}

const ComponentType* ComponentRegistry::find(std::type_index type)
{
    auto& r = registry();
    auto it = r.byType.find(type);
    return it == r.byType.end() ? nullptr : it->second;
}

std::vector<const ComponentType*> ComponentRegistry::all()
{
    std::vector<const ComponentType*> out;
    for (auto& t : registry().types)
        out.push_back(t.get());
    return out;
}

const ComponentType* Component::componentType() const
{
    // The dynamic type must match exactly: an unregistered subclass of a registered type gives
    // null.
    return ComponentRegistry::find(typeid(*this));
}

void registerCoreTypes()
{
    ComponentRegistry::add<Node>("Node")
        .property<Node, Vector3>("position", &Node::localPosition, &Node::setLocalPosition)
        .property<Node, Vector3>("rotation", &Node::localEulerAngles, &Node::setLocalEulerAngles)
        .property<Node, Vector3>("scale", &Node::localScale, &Node::setLocalScale);
}

} // namespace nacre
