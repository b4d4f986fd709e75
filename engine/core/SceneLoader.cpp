// Parsing, building and copying scene-object trees; and scene files.
#include "engine/core/ComponentRegistry.h"
#include "engine/core/Files.h"
#include "engine/core/Log.h"
#include "engine/core/SceneManager.h"
#include "engine/core/Template.h"
#include "engine/core/World.h"

#include <nlohmann/json.hpp>

#include <climits>
#include <cmath>
#include <map>
#include <unordered_map>

namespace nacre {

using Json = nlohmann::json;

namespace detail {

// Fields are kept as pairs so that build can create the component first and applyFields can set
// them later. The FieldInfo and ComponentType pointers are borrowed from the registry's types and
// are not owned here.
struct ComponentDesc {
    const ComponentType* type = nullptr;
    std::vector<std::pair<const FieldInfo*, Value>> fields;
};

// One parsed object with its subtree, independent of the JSON it came from. Builder::Pending keeps
// pointers into this tree, so it must neither move nor change while a Builder is using it.
struct NodeDesc {
    std::string name;
    bool active = true;
    int layer = 0;
    ComponentDesc node;
    std::vector<ComponentDesc> components;
    std::vector<NodeDesc> children;
};

} // namespace detail

namespace {

using detail::ComponentDesc;
using detail::NodeDesc;

// Carries a complete message that names the source. Callers that catch it log or return what()
// without adding the path again.
struct ParseError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Turns JSON into NodeDesc trees without creating any scene object, so a bad file is refused
// before the world is touched. The path passed down the recursion, such as "Robot/Arm/Hand",
// serves only the error messages.
struct Parser {
    const LoadContext& ctx;
    std::vector<AssetReference>& refs;

    [[noreturn]] void fail(const std::string& path, const std::string& what) const
    {
        throw ParseError("Failed to load '" + ctx.source + "': object '" + path + "', " + what + ".");
    }

    // A reference's optional string member.
    std::string text(const Json& j, const char* key, std::string fallback, const std::string& path,
                     const std::string& where) const
    {
        // Only an absent key gives the fallback. A key that is present but null fails like any
        // other non-string.
        auto it = j.find(key);
        if (it == j.end())
            return fallback;
        if (!it->is_string())
            fail(path, where + ": the reference's \"" + key + "\" must be a string");
        return it->get<std::string>();
    }

    // Converts recursively. An {"object": path} reference is not recognised here: it stays an
    // ordinary one-member object until Builder::resolve sees it, because its target does not exist
    // yet.
    Value toValue(const Json& j, const char* kindHint, const std::string& path, const std::string& where)
    {
        switch (j.type()) {
        case Json::value_t::null: return Value();
        case Json::value_t::boolean: return j.get<bool>();
        // All three JSON number forms become a double, so whole numbers are exact only up to 2^53.
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float: return j.get<double>();
        case Json::value_t::string: return j.get<std::string>();
        case Json::value_t::array: {
            Value::Array a;
            // Elements inherit the field's asset kind, so a list of assets need not repeat "kind"
            // in each entry.
            for (auto& e : j)
                a.push_back(toValue(e, kindHint, path, where));
            return a;
        }
        case Json::value_t::object: {
            // A string member "asset" is what makes an object a reference. If "asset" has another
            // type, the object is read as plain data below.
            if (auto it = j.find("asset"); it != j.end() && it->is_string()) {
                AssetReference ref;
                ref.name = it->get<std::string>();
                ref.bundle = text(j, "bundle", ctx.defaultBundle, path, where);
                ref.kind = text(j, "kind", kindHint ? std::string(kindHint) : std::string(), path, where);
                // Recorded before any attempt to resolve, so the list also holds references that
                // end up empty, and parsing with no resolver still collects them.
                refs.push_back(ref);
                if (!ctx.resolver)
                    return Value();
                AssetPtr asset = ctx.resolver(ref);
                // An asset that cannot be found is only a warning and gives an empty value,
                // whereas a malformed reference fails the whole parse.
                if (!asset) {
                    Log::warning("Failed to resolve a reference in '" + ctx.source + "': object '" + path + "', " +
                                 where + ": no " + (ref.kind.empty() ? "asset" : ref.kind) + " '" + ref.name +
                                 "' in loaded bundle '" + ref.bundle + "'; the field stays empty.");
                    return Value();
                }
                return asset;
            }
            Value::Members m;
            // Members of a plain object get no kind hint, since the field's asset kind describes
            // the field itself and not what is nested in it by name.
            for (auto& [k, v] : j.items())
                m.emplace_back(k, toValue(v, nullptr, path, where));
            return m;
        }
        default: fail(path, where + ": unsupported value");
        }
    }

    // Reads the type first, because the other keys can only be checked against that type's fields.
    // A "node" entry may leave "type" out and is then a plain Node; an entry in "components" must
    // name one.
    ComponentDesc component(const Json& j, const std::string& path, bool isNode)
    {
        ComponentDesc d;
        if (!j.is_object())
            fail(path, std::string(isNode ? "node" : "component") + ": expected an object");
        std::string typeName = isNode ? "Node" : "";
        if (auto it = j.find("type"); it != j.end()) {
            if (!it->is_string())
                fail(path, "component type: expected a string");
            typeName = it->get<std::string>();
        } else if (!isNode) {
            fail(path, "component without a \"type\"");
        }
        d.type = ComponentRegistry::find(typeName);
        // A type that is known but cannot be created is refused too, since build calls create()
        // without checking again.
        if (!d.type || !d.type->canCreate())
            fail(path, "unknown component type '" + typeName + "'");
        // Both directions matter. Builder::build casts the node to Node* unchecked, and a node
        // type among the components would make addComponent swap the node instead of appending,
        // which would shift the slots applyFields counts on.
        if (isNode != d.type->isNode())
            fail(path, isNode ? "'" + typeName + "' is not a node type" : "'" + typeName + "' is a node type; give it as \"node\"");
        for (auto& [key, value] : j.items()) {
            if (key == "type")
                continue;
            const FieldInfo* f = d.type->findField(key);
            // An unknown key is an error rather than being skipped, so a misspelt field name stops
            // the load.
            if (!f)
                fail(path, "component '" + typeName + "': unknown field '" + key + "'");
            d.fields.emplace_back(f, toValue(value, f->assetKind, path, "component '" + typeName + "', field '" + key + "'"));
        }
        return d;
    }

    // Describes one object and, through "children", everything below it. The name is looked up
    // ahead of the loop because each later error message needs the path built from it.
    NodeDesc node(const Json& j, const std::string& parentPath)
    {
        NodeDesc d;
        if (!j.is_object())
            fail(parentPath.empty() ? "?" : parentPath + "/?", "expected an object");
        auto name = j.find("name");
        if (name == j.end() || !name->is_string())
            fail(parentPath.empty() ? "?" : parentPath + "/?", "missing \"name\"");
        d.name = name->get<std::string>();
        std::string path = parentPath.empty() ? d.name : parentPath + "/" + d.name;
        for (auto& [key, value] : j.items()) {
            if (key == "name") {
            } else if (key == "active") {
                if (!value.is_boolean())
                    fail(path, "field 'active': expected a boolean");
                d.active = value.get<bool>();
            } else if (key == "layer") {
                // The range is tested on the JSON value before the conversion to int: 2147483648
                // is an integer in JSON but is refused here instead of being narrowed.
                if (!value.is_number_integer() || value < INT_MIN || value > INT_MAX)
                    fail(path, "field 'layer': expected an integer");
                d.layer = value.get<int>();
            } else if (key == "node") {
                d.node = component(value, path, true);
            } else if (key == "components") {
                if (!value.is_array())
                    fail(path, "field 'components': expected an array");
                for (auto& c : value)
                    d.components.push_back(component(c, path, false));
            } else if (key == "children") {
                if (!value.is_array())
                    fail(path, "field 'children': expected an array");
                for (auto& c : value)
                    d.children.push_back(node(c, path));
            } else {
                fail(path, "unknown field '" + key + "'");
            }
        }
        // Without a "node" entry the object gets a plain Node with no fields to set, so build can
        // rely on the type being present.
        if (!d.node.type)
            d.node.type = ComponentRegistry::find("Node");
        return d;
    }
};

// Converts the library's exceptions into ParseError, so that callers report broken text in the
// same form as a wrong structure.
Json parseJson(std::string_view text, const std::string& source)
{
    try {
        return Json::parse(text);
    } catch (const Json::exception& e) {
        // Out-of-range numbers ("1e999") come as out_of_range, not parse_error.
        throw ParseError("Failed to load '" + source + "': broken JSON: " + e.what() + ".");
    }
}

// Object references ({"object": path}) become handles once the tree exists.
struct Builder {
    // Works in two passes: build creates the whole tree and records it in built, then applyFields
    // sets the values. A field can therefore refer to an object that comes later in the file.
    std::string source;
    std::vector<std::pair<std::string, SceneObject*>> tops; // top-level name -> object
    struct Pending {
        const NodeDesc* desc;
        SceneObject* object;
        std::string path;
    };
    // Parents come before their children here, and fields are set in this same order.
    std::vector<Pending> built;

    // Creates the object under its parent, then its components, then its children. Fields keep
    // their defaults until applyFields runs.
    SceneObject* build(const NodeDesc& d, Node* parent, const std::string& parentPath)
    {
        auto nodeComponent = d.node.type->create();
        // Ownership passes from the component pointer to a Node pointer. The cast relies on the
        // parser having accepted only node types for this entry.
        std::unique_ptr<Node> node(static_cast<Node*>(nodeComponent.release()));
        SceneObject* o = SceneObject::create(d.name, parent, std::move(node));
        o->setLayer(d.layer);
        // Done before the components are added, so they join an object that is already inactive.
        if (!d.active)
            o->setActive(false);
        std::string path = parentPath.empty() ? d.name : parentPath + "/" + d.name;
        for (auto& c : d.components)
            o->addComponent(c.type->create());
        // Keeps the address of the description rather than a copy, so the NodeDesc tree must
        // outlive this Builder.
        built.push_back({&d, o, path});
        for (auto& child : d.children)
            build(child, &o->node(), path);
        return o;
    }

    // Paths start at a top-level object of the file, not at the object that holds the reference.
    // For "Robot/Arm/Hand" it picks the top named "Robot" and asks its node to find "Arm/Hand".
    SceneObject* resolvePath(const std::string& path) const
    {
        size_t slash = path.find('/');
        std::string first = path.substr(0, slash);
        for (auto& [name, obj] : tops) {
            // Top-level names may repeat. A path without a slash takes the first match, while a
            // longer one goes on to the next top of that name if the rest is not found.
            if (name != first)
                continue;
            if (slash == std::string::npos)
                return obj;
            if (Node* n = obj->node().find(std::string_view(path).substr(slash + 1)))
                return n->sceneObject();
        }
        return nullptr;
    }

    // Returns a copy of the value with references replaced at any depth, leaving the description
    // untouched so that a template can be instantiated again.
    Value resolve(const Value& v, const std::string& path, const std::string& where) const
    {
        if (v.isObject()) {
            const auto& m = v.asObject();
            // Only an object whose single member is a string called "object" counts as a
            // reference. With a second member beside it, it is treated as data and its members are
            // resolved one by one.
            if (m.size() == 1 && m[0].first == "object" && m[0].second.isString()) {
                SceneObject* target = resolvePath(m[0].second.asString());
                if (!target)
                    throw FieldError("no object '" + m[0].second.asString() + "' in this file");
                return Handle<SceneObject>(target);
            }
            Value::Members out;
            for (auto& [k, e] : m)
                out.emplace_back(k, resolve(e, path, where));
            return out;
        }
        if (v.isArray()) {
            Value::Array out;
            for (auto& e : v.asArray())
                out.push_back(resolve(e, path, where));
            return out;
        }
        return v;
    }

    // Wraps whatever standard exception the lookup or the setter throws in a ParseError that names
    // the object, the component and the field.
    void setField(Component& c, const FieldInfo& f, const Value& v, const std::string& path) const
    {
        std::string where = "component '" + c.componentType()->name() + "', field '" + f.name + "'";
        try {
            f.set(c, resolve(v, path, where));
        } catch (const std::exception& e) {
            throw ParseError("Failed to load '" + source + "': object '" + path + "', " + where + ": " + e.what() + ".");
        }
    }

    void applyFields() const
    {
        for (auto& p : built) {
            for (auto& [f, v] : p.desc->node.fields)
                setField(p.object->node(), *f, v, p.path);
            // Components were added in description order after the node.
            const auto& comps = p.object->components();
            // Slot 0 holds the node, so description i belongs to component i + 1: the first entry
            // of "components" is comps[1].
            for (size_t i = 0; i < p.desc->components.size() && i + 1 < comps.size(); ++i)
                for (auto& [f, v] : p.desc->components[i].fields)
                    setField(*comps[i + 1], *f, v, p.path);
        }
    }
};

// Builds several roots as one unit: either all of them exist with their fields, or none.
std::vector<SceneObject*> buildAll(const std::vector<const NodeDesc*>& roots, Node* parent, const std::string& source)
{
    Builder b;
    b.source = source;
    std::vector<SceneObject*> out;
    for (auto* r : roots) {
        // The empty parent path makes paths begin at the root's own name, even when the tree is
        // built under an existing parent.
        SceneObject* o = b.build(*r, parent, "");
        b.tops.emplace_back(r->name, o);
        out.push_back(o);
    }
    // Fields are applied only after the last root is built and listed in tops, which lets objects
    // under one root refer to objects under another.
    try {
        b.applyFields();
    } catch (...) {
        // A single bad field takes down every root made so far. The exception is then passed on,
        // so the caller still learns which field it was.
        for (auto* o : out)
            World::get().destroyImmediate(o);
        throw;
    }
    return out;
}

} // namespace

// Returns null on failure and writes the reason if error is given. The template keeps its own
// description, so neither the text nor the context is needed afterwards.
std::shared_ptr<Template> Template::parse(std::string_view json, const LoadContext& context, std::string* error)
{
    auto t = std::make_shared<Template>();
    t->m_source = context.source;
    try {
        Json j = parseJson(json, context.source);
        Parser p{context, t->m_references};
        t->m_root = std::make_shared<NodeDesc>(p.node(j, ""));
    } catch (const ParseError& e) {
        if (error)
            *error = e.what();
        return nullptr;
    } catch (const Json::exception& e) {
        // Every JSON surprise is the file's fault, never the caller's.
        if (error)
            *error = "Failed to load '" + context.source + "': " + e.what() + ".";
        return nullptr;
    }
    t->setName(t->m_root->name);
    return t;
}

// Wraps an existing description, sharing it rather than copying it. The root must not be null, as
// its name is read at once, and the list of references stays empty.
std::shared_ptr<Template> Template::fromDesc(std::shared_ptr<const detail::NodeDesc> root, std::string source)
{
    auto t = std::make_shared<Template>();
    t->m_root = std::move(root);
    t->m_source = std::move(source);
    t->setName(t->m_root->name);
    return t;
}

const std::string& Template::rootName() const { return m_root->name; }

// Each call builds a new tree from the same description. On a field error it logs, fills error if
// given and returns null, with the partly built tree already removed by buildAll.
SceneObject* Template::instantiate(Node* parent, std::string* error) const
{
    World::ActivationBatch batch;
    try {
        return buildAll({m_root.get()}, parent, m_source).front();
    } catch (const ParseError& e) {
        Log::error(e.what());
        if (error)
            *error = e.what();
        return nullptr;
    }
}

namespace {

// Copies in two passes, like Builder: copyTree makes the objects and fills map and order, then
// copyAllFields copies the values. Only after the first pass can a reference to any copied object
// be translated.
struct Copier {
    std::unordered_map<const SceneObject*, SceneObject*> map;
    std::vector<std::pair<const SceneObject*, SceneObject*>> order;

    SceneObject* copyTree(const SceneObject& o, Node* parent)
    {
        const ComponentType* nodeType = o.node().componentType();
        std::unique_ptr<Node> node;
        if (nodeType && nodeType->canCreate())
            node.reset(static_cast<Node*>(nodeType->create().release()));
        SceneObject* c = SceneObject::create(o.name(), parent, std::move(node));
        c->setLayer(o.layer());
        if (!o.activeSelf())
            c->setActive(false);
        for (size_t i = 1; i < o.components().size(); ++i) {
            const Component& comp = *o.components()[i];
            // Components and children awaiting destruction are left out of the copy.
            if (comp.destroyPending())
                continue;
            const ComponentType* t = comp.componentType();
            if (!t || !t->canCreate()) {
                Log::warning("Copy of '" + o.path() + "' leaves out a component of an unregistered type.");
                continue;
            }
            c->addComponent(t->create());
        }
        map[&o] = c;
        order.emplace_back(&o, c);
        for (Node* child : o.node().children())
            if (!child->sceneObject()->destroyPending())
                copyTree(*child->sceneObject(), &c->node());
        return c;
    }

    // Redirects references inside the copied tree to the copies. A reference to an object outside
    // the tree is not in the map and keeps its target, and an empty handle passes through
    // unchanged.
    Value remap(const Value& v) const
    {
        if (v.isSceneObject()) {
            auto it = map.find(v.asSceneObject().get());
            return it == map.end() ? v : Value(Handle<SceneObject>(it->second));
        }
        if (v.isArray()) {
            Value::Array out;
            for (auto& e : v.asArray())
                out.push_back(remap(e));
            return out;
        }
        if (v.isObject()) {
            Value::Members out;
            for (auto& [k, e] : v.asObject())
                out.emplace_back(k, remap(e));
            return out;
        }
        return v;
    }

    // A field that cannot be read or set is logged and skipped and the others are still copied,
    // unlike in a load, where one such field fails everything.
    void copyFields(const Component& from, Component& to) const
    {
        const ComponentType* t = from.componentType();
        if (!t)
            return;
        for (const FieldInfo* f : t->allFields()) {
            try {
                f->set(to, remap(f->get(from)));
            } catch (const std::exception& e) {
                Log::warning("Copy of '" + from.sceneObject()->path() + "': field '" + f->name + "' not copied: " + e.what());
            }
        }
    }

    void copyAllFields() const
    {
        for (auto& [orig, copy] : order) {
            copyFields(orig->node(), copy->node());
            size_t j = 1;
            // i walks the original and j the copy, and the skip test must match the one in
            // copyTree. With node, A, B and C where B is pending destruction, the copy holds node,
            // A and C, so C is i = 3 but j = 2.
            for (size_t i = 1; i < orig->components().size() && j < copy->components().size(); ++i) {
                const Component& comp = *orig->components()[i];
                if (comp.destroyPending() || !comp.componentType() || !comp.componentType()->canCreate())
                    continue;
                copyFields(comp, *copy->components()[j++]);
            }
        }
    }
};

} // namespace

SceneObject* instantiate(const SceneObject& original, Node* parent)
{
    World::ActivationBatch batch;
    Copier c;
    SceneObject* copy = c.copyTree(original, parent);
    c.copyAllFields();
    // A copy that leaves its original's parent takes over the position() of the original. This
    // must follow copyAllFields, which could otherwise overwrite it.
    if (!parent && original.node().parent())
        copy->node().setPosition(original.node().position());
    return copy;
}

namespace {

// The case numbers are the positions of the alternatives inside Value, so they must follow any
// change to their order. An alternative without a case is written as null.
Json valueToJson(const Value& v, const SceneObject& root)
{
    const auto& d = v.data();
    switch (d.index()) {
    case 0: return nullptr;
    case 1: return v.asBool();
    case 2: {
        double n = v.asNumber();
        // Whole numbers are written as integers: 3.0 becomes 3, while 2.5 stays as it is. NaN
        // fails the range comparison and also stays a double.
        if (std::abs(n) < 1e15 && n == std::trunc(n)) // range first: a huge double has no int64_t
            return int64_t(n);
        return n;
    }
    case 3: return v.asString();
    case 4: {
        Json a = Json::array();
        for (auto& e : v.asArray())
            a.push_back(valueToJson(e, root));
        return a;
    }
    case 5: {
        Json o = Json::object();
        for (auto& [k, e] : v.asObject())
            o[k] = valueToJson(e, root);
        return o;
    }
    case 6: {
        const AssetPtr& a = v.asAsset();
        return a ? Json{{"asset", a->name()}, {"kind", a->kind()}} : Json(nullptr);
    }
    case 7: {
        SceneObject* o = v.asSceneObject().get();
        if (!o)
            return nullptr;
        std::string p = o->path();
        std::string rootParent = root.node().parent() ? root.node().parent()->sceneObject()->path() + "/" : "";
        // Cuts off the part above the dumped root. If the root is "Level/Robot", then
        // "Level/Robot/Arm" is written as "Robot/Arm", the form resolvePath reads; a path outside
        // that parent is written in full.
        if (!rootParent.empty() && p.rfind(rootParent, 0) == 0)
            p = p.substr(rootParent.size());
        return Json{{"object", p}};
    }
    }
    return nullptr;
}

// Puts the fields beside "type" on one level, as Parser::component reads them. A component without
// a type gets "?" and no fields.
Json componentJson(const Component& c, const SceneObject& root)
{
    Json j = Json::object();
    const ComponentType* t = c.componentType();
    j["type"] = t ? t->name() : std::string("?");
    if (t)
        for (const FieldInfo* f : t->allFields())
            j[f->name] = valueToJson(f->get(c), root);
    return j;
}

// Uses the same keys as Parser::node. The root is handed down unchanged, so that references at
// every depth are shortened against the same object.
Json objectJson(const SceneObject& o, const SceneObject& root)
{
    Json j = Json::object();
    j["name"] = o.name();
    j["active"] = o.activeSelf();
    j["layer"] = o.layer();
    j["node"] = componentJson(o.node(), root);
    Json comps = Json::array();
    for (size_t i = 1; i < o.components().size(); ++i)
        comps.push_back(componentJson(*o.components()[i], root));
    j["components"] = comps;
    Json children = Json::array();
    for (Node* c : o.node().children())
        children.push_back(objectJson(*c->sceneObject(), root));
    j["children"] = children;
    return j;
}

// Holds one pending request at most. The active index is -1 until a scene has loaded, and
// listeners are keyed by increasing ids, so they run in the order they were added.
struct SceneState {
    std::string pendingPath;
    int pendingIndex = -1;
    bool pending = false;
    int activeIndex = -1;
    std::string activePath;
    AssetResolver resolver;
    std::map<int, std::function<void(int)>> listeners;
    int nextListener = 1;
};

// Created on first use, so it is ready even for a call made while other statics are being
// initialised.
SceneState& scenes()
{
    static SceneState s;
    return s;
}

} // namespace

std::string dumpObject(const SceneObject& object) { return objectJson(object, object).dump(2); }

// Reads and parses the whole file, builds the new roots, removes the old ones, records the active
// scene and then tells the listeners. Any return of false comes before the removal.
bool SceneManager::loadSceneNow(const std::string& path, int buildIndex, const AssetResolver& resolver)
{
    auto& s = scenes();
    std::string text, reason;
    if (!readFile(path, text, &reason)) {
        Log::error("Failed to load scene '" + path + "': " + reason + ".");
        return false;
    }
    std::vector<NodeDesc> roots;
    std::vector<AssetReference> refs;
    // A resolver passed by the caller takes precedence over the installed default.
    LoadContext ctx{path, "", resolver ? resolver : s.resolver};
    try {
        Json j = parseJson(text, path);
        // The order of the tests matters: indexing a JSON value that is not an object by key would
        // throw, and indexing a missing key would insert it.
        if (!j.is_object() || !j.contains("objects") || !j["objects"].is_array())
            throw ParseError("Failed to load '" + path + "': expected an object with an \"objects\" array.");
        Parser p{ctx, refs};
        for (auto& o : j["objects"])
            roots.push_back(p.node(o, ""));
    } catch (const ParseError& e) {
        Log::error(std::string("Failed to load scene: ") + e.what());
        return false;
    } catch (const Json::exception& e) {
        Log::error("Failed to load scene: Failed to load '" + path + "': " + e.what() + ".");
        return false;
    }
    {
        World::ActivationBatch batch;
        std::vector<const NodeDesc*> ptrs;
        // Pointers are taken only once roots is complete, since a later push_back could move its
        // elements.
        for (auto& r : roots)
            ptrs.push_back(&r);
        std::vector<SceneObject*> created;
        try {
            created = buildAll(ptrs, nullptr, path);
        } catch (const ParseError& e) {
            Log::error(std::string("Failed to load scene: ") + e.what());
            return false;
        }
        std::vector<Handle<SceneObject>> keep(created.begin(), created.end());
        // The world now holds old and new roots together, so each is compared with the ones just
        // created. Only those that are neither new nor marked to survive are removed.
        for (SceneObject* r : World::get().roots()) {
            bool isNew = false;
            for (auto& h : keep)
                isNew |= h.get() == r;
            if (!isNew && !r->survivesSceneLoad())
                World::get().destroyImmediate(r);
        }
    }
    // Set before the listeners run, so that one asking for the active scene gets the new one.
    s.activeIndex = buildIndex;
    s.activePath = path;
    // Iterates over a copy, because a listener may add or remove listeners. One removed during
    // this round still runs, and one added waits for the next load.
    auto listeners = s.listeners;
    for (auto& [id, fn] : listeners) {
        try {
            fn(buildIndex);
        } catch (const std::exception& e) {
            Log::error(std::string("Failed to run a scene-loaded listener: ") + e.what());
        }
    }
    return true;
}

// Only notes the request, and a second call before processPending replaces the first. The file is
// not opened here, so a bad path shows up later in the log.
void SceneManager::loadScene(const std::string& path, int buildIndex)
{
    auto& s = scenes();
    s.pending = true;
    s.pendingPath = path;
    s.pendingIndex = buildIndex;
}

void SceneManager::processPending()
{
    auto& s = scenes();
    if (!s.pending)
        return;
    // Cleared before loading, so a loadScene call made by a listener during this load is kept for
    // the next processPending. A failed load is not tried again.
    s.pending = false;
    loadSceneNow(s.pendingPath, s.pendingIndex);
}

// Ids start at 1 and are not reused after a removal.
int SceneManager::addLoadedListener(std::function<void(int)> listener)
{
    auto& s = scenes();
    int id = s.nextListener++;
    s.listeners[id] = std::move(listener);
    return id;
}

// An id that is not registered has no effect.
void SceneManager::removeLoadedListener(int id) { scenes().listeners.erase(id); }

int SceneManager::activeSceneIndex() { return scenes().activeIndex; }

// The reference is to the shared state, so its text changes with the next successful load.
const std::string& SceneManager::activeScenePath() { return scenes().activePath; }

void SceneManager::setDefaultResolver(AssetResolver resolver) { scenes().resolver = std::move(resolver); }

} // namespace nacre
