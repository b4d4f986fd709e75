// The scene's types in script: objects, components, behaviours, nodes and rect nodes, assets
// (audio clips are with the audio types, textures and sprites with the render types).
#include "engine/bundle/TextAsset.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"
#include "engine/core/World.h"
#include "engine/lua/EngineBindings.h"
#include "engine/lua/LuaBinder.h"
#include "engine/lua/LuaState.h"
#include "engine/ui/RectNode.h"

#include <cmath>
#include <stdexcept>

namespace nacre {

namespace {

// A script's quaternion is made a unit one; four zeros are no rotation at all.
void setLocalRotation(Node& n, Quaternion q)
{
    // For (0, 0, 0, 2) the length is 2 and the stored rotation becomes (0, 0, 0, 1).
    float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // The comparison is written negated so that a NaN length, which fails every comparison, is
    // refused too. isfinite catches infinite components and finite ones so large that their
    // squares overflow a float. Lengths up to 1e-6 count as zero, as dividing by them would mostly
    // magnify rounding error.
    if (!(len > 1e-6f) || !std::isfinite(len))
        throw std::invalid_argument("a rotation needs finite components, not all zero");
    n.setLocalRotation({q.x / len, q.y / len, q.z / len, q.w / len});
}

// Component lookups by type name: the registered one ("RepeatPressEventTrigger") or the one
// scripts know the class by ("util.RepeatPressEventTrigger"). An unknown name is an error, not a
// quiet nil.
const ComponentType& typeNamed(const std::string& name)
{
    // The registered name is tried first, so it wins if a script-side name happens to be spelled
    // the same. Otherwise luaTypeNamed translates the script's name to a registered one, which is
    // looked up in turn.
    const ComponentType* type = ComponentRegistry::find(name);
    if (!type)
        if (auto bound = luaTypeNamed(name))
            type = ComponentRegistry::find(*bound);
    // Throwing here lets the function return a reference, so the lookups below use the type
    // without a null check. The message quotes the name as the script wrote it.
    if (!type)
        throw std::runtime_error("no component type is called '" + name + "'");
    return *type;
}

// The name is resolved first and the object is then asked by the registered name, so both
// spellings find the same component. A known type the object lacks gives null; an unknown type
// throws.
Component* getComponent(const SceneObject& o, const std::string& type) { return o.getComponent(typeNamed(type).name()); }

std::vector<Component*> getComponents(const SceneObject& o, const std::string& type)
{
    // Resolved before the loop, so a misspelled type is an error even on an object that has no
    // components.
    const ComponentType& t = typeNamed(type);
    std::vector<Component*> out;
    // Components already marked for destruction are passed over, so a script does not receive one
    // that is about to go. The list holds plain pointers in the object's own order; the object
    // keeps ownership. With no match the list is empty.
    for (auto& c : o.components())
        if (!c->destroyPending() && t.isInstance(*c))
            out.push_back(c.get());
    return out;
}

// Searches depth first: the object's own components, then the whole subtree of its first child,
// then the next child. If child A has a grandchild with an Image and its sibling B has an Image
// itself, the one below A is returned.
Component* getComponentInChildren(const SceneObject& o, const std::string& type, bool includeInactive)
{
    const ComponentType& t = typeNamed(type);
    // The test is repeated at each level of the recursion, so an inactive object hides everything
    // below it, and starting from an inactive object gives null at once. The type is resolved
    // before this, so an unknown name still throws.
    if (!includeInactive && !o.activeInHierarchy())
        return nullptr;
    for (auto& c : o.components())
        if (!c->destroyPending() && t.isInstance(*c))
            return c.get();
    // The first hit ends the search, so later siblings are not visited.
    for (Node* child : o.node().children())
        if (Component* c = getComponentInChildren(*child->sceneObject(), type, includeInactive))
            return c;
    return nullptr;
}

Component* addComponent(SceneObject& o, const std::string& type)
{
    const ComponentType& t = typeNamed(type);
    // Checked before the object is touched, so a refused type leaves it unchanged. The error
    // quotes the script's spelling, while addComponent gets the registered name.
    if (!t.scriptsCreate())
        throw std::runtime_error("the component type '" + type + "' cannot be created by scripts");
    return o.addComponent(t.name());
}

// Returns a vector of its own, so moving or adding children while a script walks the result does
// not disturb the walk. The nodes themselves are still the live ones.
std::vector<Node*> children(const Node& n) { return n.children(); }

} // namespace

void bindSceneTypes(LuaState& state)
{
    // Bases are registered ahead of what derives from them: Object, then SceneObject and
    // Component, then Behaviour, Node and RectNode. Parameter types are freer: Instantiate below
    // already takes a Template, which is registered at the very end.
    LuaClass<Object>(state, "Object", "The base of every engine object: scene objects and their components.")
        .readonly<&Object::instanceId>("instanceId", "A number unique to the object for the whole run.")
        .function<[](Object* o) {
            // A null object is ignored, so a script can destroy a reference that may be empty
            // without testing it first.
            if (o)
                World::get().destroy(o);
        }>("Destroy", "obj", "Destroys the object at the end of the frame.")
        .function<[](Object* o) {
            // The same null test as for Destroy. Because the object is gone when the call returns,
            // a script that is walking a list of objects has to expect later entries to have
            // vanished with it.
            if (o)
                World::get().destroyImmediate(o);
        }>("DestroyImmediate", "obj", "Destroys the object at once.")
        .function<[](SceneObject& o) { o.dontDestroyOnLoad(); }, [](Component& c) { c.sceneObject()->dontDestroyOnLoad(); }>(
            "DontDestroyOnLoad", "target", "Keeps the object (a component's: its object) when another scene loads.")
        .function<[](const SceneObject& o, Node* parent) { return instantiate(o, parent); },
                  [](const SceneObject& o) { return instantiate(o); },
                  [](const Template& t, Node* parent) {
                      // instantiate reports failure by returning null and filling in the text.
                      // Here that becomes an exception, so the script gets the reason as an error
                      // and not a nil it might overlook.
                      std::string error;
                      SceneObject* copy = t.instantiate(parent, &error);
                      if (!copy)
                          throw std::runtime_error(error);
                      return copy;
                  },
                  [](const Template& t) {
                      // The form without a parent passes a null parent and otherwise treats
                      // failure in the same way. It is an overload of its own so that
                      // Instantiate(template) works with a single argument.
                      std::string error;
                      SceneObject* copy = t.instantiate(nullptr, &error);
                      if (!copy)
                          throw std::runtime_error(error);
                      return copy;
                  }>("Instantiate", "original, parent", "A copy of a scene object or of a template, below parent when given.");

    // New called without a name uses "New Object". The accessors for node and rectNode are lambdas
    // because one turns a reference into a pointer and the other fixes the template argument;
    // rectNode is nil for an object whose node is not a RectNode.
    LuaClass<SceneObject, Object>(state, "SceneObject", "An object of the scene: a name, a node, components.")
        .function<[](const std::string& name) { return SceneObject::create(name); },
                  [] { return SceneObject::create("New Object"); }>("New", "name", "A new object at the scene's root.")
        .function<[](const std::string& name) { return World::get().find(name); }>(
            "Find", "name", "The first active object of that name, or nil.")
        .property<&SceneObject::name, &SceneObject::setName>("name", "The object's name.")
        .readonly<&SceneObject::activeSelf>("activeSelf", "Its own active flag.")
        .readonly<&SceneObject::activeInHierarchy>("activeInHierarchy", "Whether it and every parent are active.")
        .method<&SceneObject::setActive>("SetActive", "value", "Activates or deactivates the object.")
        .property<&SceneObject::layer, &SceneObject::setLayer>("layer", "The layer number.")
        .readonly<[](const SceneObject& o) -> Node* { return &o.node(); }>("node", "Its place in the scene: parent, children, position.")
        .readonly<[](const SceneObject& o) { return o.nodeAs<RectNode>(); }>("rectNode", "Its node as a UI rectangle, or nil.")
        .method<&getComponent>("GetComponent", "type",
                               "The first component of the type name (\"Image\", \"util.RepeatPressEventTrigger\"), or nil.")
        .method<&getComponents>("GetComponents", "type", "Every component of the type name.")
        .method<&getComponentInChildren, [](const SceneObject& o, const std::string& type) {
            // Leaving out includeInactive means false, so by default inactive objects and
            // everything below them are skipped.
            return getComponentInChildren(o, type, false);
        }>("GetComponentInChildren", "type, includeInactive",
                                   "The first component of the type on the object or below it.")
        .method<&addComponent>("AddComponent", "type",
                               "Adds a component of the type name; the shell's own machinery cannot be added.")
        .method<[](SceneObject& o) { o.dontDestroyOnLoad(); }>("DontDestroyOnLoad",
                                                              "Keeps the object when another scene loads.")
        .readonly<&SceneObject::path>("path", "The names from the root down to it, joined by \"/\".");

    // The lookups on a component forward to the object that owns it, so asking any component of an
    // object gives the same answer as asking the object itself.
    LuaClass<Component, Object>(state, "Component", "A part of a scene object.")
        .readonly<&Component::sceneObject>("sceneObject", "The object it belongs to.")
        .readonly<[](const Component& c) -> Node* { return &c.node(); }>("node", "Its object's node.")
        .readonly<&Component::name>("name", "Its object's name.")
        .readonly<&Component::isActiveAndEnabled>("isActiveAndEnabled", "Whether it is enabled on an active object.")
        .method<[](const Component& c, const std::string& type) { return getComponent(*c.sceneObject(), type); }>(
            "GetComponent", "type", "The first component of the type on its object, or nil.")
        .method<[](const Component& c, const std::string& type) {
            // The search starts at the component's own object, so it can return the very component
            // it was called on. This form has no includeInactive argument; a script that needs
            // inactive objects calls the method on sceneObject.
            return getComponentInChildren(*c.sceneObject(), type, false);
        }>("GetComponentInChildren", "type", "The first component of the type on its object or below it.");

    LuaClass<Behaviour, Component>(state, "Behaviour", "A component with a life cycle that can be switched off.")
        .property<&Behaviour::enabled, &Behaviour::setEnabled>("enabled", "Whether it runs.");

    // SetParent is bound twice: with one argument C++ supplies its default for worldPositionStays,
    // with two the script decides. localRotation is written through setLocalRotation above, so
    // scripts may assign a quaternion of any usable length; rotation, lossyScale and root are
    // read-only.
    LuaClass<Node, Component>(state, "Node", "An object's place in the scene: parent, ordered children, position, rotation, scale.")
        .readonly<&Node::parent>("parent", "The parent node, or nil at the root.")
        .method<[](Node& n, Node* parent) { n.setParent(parent); }, &Node::setParent>(
            "SetParent", "parent, worldPositionStays", "Moves the node below parent (nil: the root).")
        .readonly<[](const Node& n) { return double(n.childCount()); }>("childCount", "The number of children.")
        .method<[](const Node& n, int i) {
            // The sign is tested before the conversion to an unsigned type. With 3 children, 0 to
            // 2 are valid and 3 raises "child index 3 is out of range [0, 3)"; on a node without
            // children every index is an error.
            if (i < 0 || size_t(i) >= n.childCount())
                throw std::out_of_range("child index " + std::to_string(i) + " is out of range [0, " +
                                        std::to_string(n.childCount()) + ")");
            return n.child(size_t(i));
        }>("GetChild", "index", "The child at index, from 0.")
        .method<&children>("GetChildren", "The children in order.")
        .method<[](const Node& n, const std::string& path) { return n.find(path); }>(
            "Find", "path", "The node at path (child names joined by \"/\"), or nil.")
        .method<&Node::siblingIndex>("GetSiblingIndex", "Its place among its parent's children, from 0.")
        .method<&Node::setSiblingIndex>("SetSiblingIndex", "index", "Moves it to that place among its siblings.")
        .method<&Node::setAsFirstSibling>("SetAsFirstSibling", "Moves it before its siblings.")
        .method<&Node::setAsLastSibling>("SetAsLastSibling", "Moves it after its siblings.")
        .method<[](const Node& n, const Node& ancestor) { return n.isChildOf(&ancestor); }>(
            "IsChildOf", "ancestor", "Whether it is ancestor or below it.")
        .readonly<&Node::root>("root", "The topmost node above it.")
        .property<&Node::localPosition, &Node::setLocalPosition>("localPosition", "The position in the parent's space.")
        .property<&Node::position, &Node::setPosition>("position", "The position in world space.")
        .property<&Node::localScale, &Node::setLocalScale>("localScale", "The scale in the parent's space.")
        .readonly<&Node::lossyScale>("lossyScale", "The scale in world space.")
        .property<&Node::localEulerAngles, &Node::setLocalEulerAngles>("localEulerAngles",
                                                                       "The rotation about x, y, z, in degrees.")
        .property<&Node::localRotation, &setLocalRotation>("localRotation", "The rotation in the parent's space.")
        .readonly<&Node::rotation>("rotation", "The rotation in world space.")
        .method<&Node::transformPoint>("TransformPoint", "point", "A point of its space in world space.")
        .method<&Node::inverseTransformPoint>("InverseTransformPoint", "point", "A world point in its space.");

    // Several of these properties are views of the same rectangle: offsetMin and offsetMax
    // describe by its corners what anchoredPosition and sizeDelta describe by pivot and size.
    // Writing one pair therefore changes what the other reads. width and height are taken from the
    // computed rectangle and can be set just through the properties above or
    // SetSizeWithCurrentAnchors.
    LuaClass<RectNode, Node>(state, "RectNode", "A UI node: a rectangle placed by anchors, pivot and size.")
        .property<&RectNode::anchoredPosition, &RectNode::setAnchoredPosition>("anchoredPosition", "The pivot's position from the anchors.")
        .property<&RectNode::sizeDelta, &RectNode::setSizeDelta>("sizeDelta", "The size beyond the anchors' span.")
        .property<&RectNode::anchorMin, &RectNode::setAnchorMin>("anchorMin", "The lower-left anchor, as a fraction of the parent.")
        .property<&RectNode::anchorMax, &RectNode::setAnchorMax>("anchorMax", "The upper-right anchor, as a fraction of the parent.")
        .property<&RectNode::pivot, &RectNode::setPivot>("pivot", "The point it turns and scales about, as a fraction of itself.")
        .property<&RectNode::offsetMin, &RectNode::setOffsetMin>("offsetMin", "The lower-left corner's offset from its anchor.")
        .property<&RectNode::offsetMax, &RectNode::setOffsetMax>("offsetMax", "The upper-right corner's offset from its anchor.")
        .readonly<&RectNode::size>("size", "Its width and height.")
        .readonly<[](const RectNode& r) { return r.rect().width; }>("width", "Its width.")
        .readonly<[](const RectNode& r) { return r.rect().height; }>("height", "Its height.")
        .method<[](RectNode& r, int axis, float size) {
            // Axis 0 sets the width and any other number sets the height.
            r.setSizeWithCurrentAnchors(axis == 0 ? Axis::Horizontal : Axis::Vertical, size);
        }>("SetSizeWithCurrentAnchors", "axis, size", "Sets its width (axis 0) or height (axis 1), anchors kept.");
    LuaEnum<Axis>(state, "Axis", "A direction of a rectangle.")
        .value("Horizontal", Axis::Horizontal)
        .value("Vertical", Axis::Vertical);

    // Assets: shared with C++; an asset outlives its bundle while a script holds it.
    LuaClass<Asset>(state, "Asset", "An object loaded from a bundle; it outlives its bundle while a script holds it.")
        .readonly<&Asset::name>("name", "Its name in the bundle.")
        .readonly<[](const Asset& a) { return std::string(a.kind()); }>("kind", "Its kind (\"Texture2D\", \"Sprite\"...).");
    // Reading bytes builds a new array from the whole content each time, so a script that loops
    // over it should keep the result in a local first.
    LuaClass<TextAsset, Asset>(state, "TextAsset", "A file kept as text or bytes (scripts, data).")
        .readonly<&TextAsset::text>("text", "Its content as text.")
        .readonly<[](const TextAsset& t) { return LuaByteArray(t.bytes().begin(), t.bytes().end()); }>(
            "bytes", "Its content as bytes.");
    // Just the root's name is offered here. The template's objects can be reached from script once
    // Object.Instantiate has made a copy of it.
    LuaClass<Template, Asset>(state, "Template", "A scene-object template of a bundle, copied with Object.Instantiate.")
        .readonly<&Template::rootName>("rootName", "The name of its top object.");
}

} // namespace nacre
