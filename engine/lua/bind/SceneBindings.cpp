// The scene's types in script: objects, components, behaviours, nodes and rect nodes, assets
// (audio clips are with the audio types).
#include "engine/bundle/TextAsset.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"
#include "engine/core/World.h"
#include "engine/lua/EngineBindings.h"
#include "engine/lua/LuaBinder.h"
#include "engine/lua/LuaState.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture2D.h"
#include "engine/ui/RectNode.h"

#include <stdexcept>

namespace nacre {

namespace {

// Component lookups by registered type name; an unknown name is an error, not a quiet nil.
const ComponentType& typeNamed(const std::string& name)
{
    const ComponentType* type = ComponentRegistry::find(name);
    if (!type)
        throw std::runtime_error("no component type is called '" + name + "'");
    return *type;
}

Component* getComponent(const SceneObject& o, const std::string& type)
{
    typeNamed(type);
    return o.getComponent(type);
}

std::vector<Component*> getComponents(const SceneObject& o, const std::string& type)
{
    const ComponentType& t = typeNamed(type);
    std::vector<Component*> out;
    for (auto& c : o.components())
        if (!c->destroyPending() && t.isInstance(*c))
            out.push_back(c.get());
    return out;
}

Component* getComponentInChildren(const SceneObject& o, const std::string& type, bool includeInactive)
{
    const ComponentType& t = typeNamed(type);
    if (!includeInactive && !o.activeInHierarchy())
        return nullptr;
    for (auto& c : o.components())
        if (!c->destroyPending() && t.isInstance(*c))
            return c.get();
    for (Node* child : o.node().children())
        if (Component* c = getComponentInChildren(*child->sceneObject(), type, includeInactive))
            return c;
    return nullptr;
}

Component* addComponent(SceneObject& o, const std::string& type)
{
    const ComponentType& t = typeNamed(type);
    if (!t.canCreate())
        throw std::runtime_error("the component type '" + type + "' cannot be created");
    return o.addComponent(type);
}

std::vector<Node*> children(const Node& n) { return n.children(); }

} // namespace

void bindSceneTypes(LuaState& state)
{
    LuaClass<Object>(state, "Object")
        .readonly<&Object::instanceId>("instanceId")
        .function<[](Object* o) {
            if (o)
                World::get().destroy(o);
        }>("Destroy")
        .function<[](Object* o) {
            if (o)
                World::get().destroyImmediate(o);
        }>("DestroyImmediate")
        .function<[](SceneObject& o) { o.dontDestroyOnLoad(); }, [](Component& c) { c.sceneObject()->dontDestroyOnLoad(); }>(
            "DontDestroyOnLoad")
        .function<[](const SceneObject& o, Node* parent) { return instantiate(o, parent); },
                  [](const SceneObject& o) { return instantiate(o); },
                  [](const Template& t, Node* parent) {
                      std::string error;
                      SceneObject* copy = t.instantiate(parent, &error);
                      if (!copy)
                          throw std::runtime_error(error);
                      return copy;
                  },
                  [](const Template& t) {
                      std::string error;
                      SceneObject* copy = t.instantiate(nullptr, &error);
                      if (!copy)
                          throw std::runtime_error(error);
                      return copy;
                  }>("Instantiate");

    LuaClass<SceneObject, Object>(state, "SceneObject")
        .function<[](const std::string& name) { return SceneObject::create(name); },
                  [] { return SceneObject::create("New Object"); }>("New")
        .function<[](const std::string& name) { return World::get().find(name); }>("Find")
        .property<&SceneObject::name, &SceneObject::setName>("name")
        .readonly<&SceneObject::activeSelf>("activeSelf")
        .readonly<&SceneObject::activeInHierarchy>("activeInHierarchy")
        .method<&SceneObject::setActive>("SetActive")
        .property<&SceneObject::layer, &SceneObject::setLayer>("layer")
        .readonly<[](const SceneObject& o) -> Node* { return &o.node(); }>("node")
        .readonly<[](const SceneObject& o) { return o.nodeAs<RectNode>(); }>("rectNode")
        .method<&getComponent>("GetComponent")
        .method<&getComponents>("GetComponents")
        .method<&getComponentInChildren, [](const SceneObject& o, const std::string& type) {
            return getComponentInChildren(o, type, false);
        }>("GetComponentInChildren")
        .method<&addComponent>("AddComponent")
        .method<[](SceneObject& o) { o.dontDestroyOnLoad(); }>("DontDestroyOnLoad")
        .readonly<&SceneObject::path>("path");

    LuaClass<Component, Object>(state, "Component")
        .readonly<&Component::sceneObject>("sceneObject")
        .readonly<[](const Component& c) -> Node* { return &c.node(); }>("node")
        .readonly<&Component::name>("name")
        .readonly<&Component::isActiveAndEnabled>("isActiveAndEnabled")
        .method<[](const Component& c, const std::string& type) { return getComponent(*c.sceneObject(), type); }>(
            "GetComponent")
        .method<[](const Component& c, const std::string& type) {
            return getComponentInChildren(*c.sceneObject(), type, false);
        }>("GetComponentInChildren");

    LuaClass<Behaviour, Component>(state, "Behaviour").property<&Behaviour::enabled, &Behaviour::setEnabled>("enabled");

    LuaClass<Node, Component>(state, "Node")
        .readonly<&Node::parent>("parent")
        .method<[](Node& n, Node* parent) { n.setParent(parent); }, &Node::setParent>("SetParent")
        .readonly<[](const Node& n) { return double(n.childCount()); }>("childCount")
        .method<[](const Node& n, int i) {
            if (i < 0 || size_t(i) >= n.childCount())
                throw std::out_of_range("child index " + std::to_string(i) + " is out of range [0, " +
                                        std::to_string(n.childCount()) + ")");
            return n.child(size_t(i));
        }>("GetChild")
        .method<&children>("GetChildren")
        .method<[](const Node& n, const std::string& path) { return n.find(path); }>("Find")
        .method<&Node::siblingIndex>("GetSiblingIndex")
        .method<&Node::setSiblingIndex>("SetSiblingIndex")
        .method<&Node::setAsFirstSibling>("SetAsFirstSibling")
        .method<&Node::setAsLastSibling>("SetAsLastSibling")
        .method<[](const Node& n, const Node& ancestor) { return n.isChildOf(&ancestor); }>("IsChildOf")
        .readonly<&Node::root>("root")
        .property<&Node::localPosition, &Node::setLocalPosition>("localPosition")
        .property<&Node::position, &Node::setPosition>("position")
        .property<&Node::localScale, &Node::setLocalScale>("localScale")
        .readonly<&Node::lossyScale>("lossyScale")
        .property<&Node::localEulerAngles, &Node::setLocalEulerAngles>("localEulerAngles")
        .method<&Node::transformPoint>("TransformPoint")
        .method<&Node::inverseTransformPoint>("InverseTransformPoint");

    LuaClass<RectNode, Node>(state, "RectNode")
        .property<&RectNode::anchoredPosition, &RectNode::setAnchoredPosition>("anchoredPosition")
        .property<&RectNode::sizeDelta, &RectNode::setSizeDelta>("sizeDelta")
        .property<&RectNode::anchorMin, &RectNode::setAnchorMin>("anchorMin")
        .property<&RectNode::anchorMax, &RectNode::setAnchorMax>("anchorMax")
        .property<&RectNode::pivot, &RectNode::setPivot>("pivot")
        .property<&RectNode::offsetMin, &RectNode::setOffsetMin>("offsetMin")
        .property<&RectNode::offsetMax, &RectNode::setOffsetMax>("offsetMax")
        .readonly<&RectNode::size>("size")
        .readonly<[](const RectNode& r) { return r.rect().width; }>("width")
        .readonly<[](const RectNode& r) { return r.rect().height; }>("height")
        .method<[](RectNode& r, int axis, float size) {
            r.setSizeWithCurrentAnchors(axis == 0 ? Axis::Horizontal : Axis::Vertical, size);
        }>("SetSizeWithCurrentAnchors");
    LuaEnum<Axis>(state, "Axis").value("Horizontal", Axis::Horizontal).value("Vertical", Axis::Vertical);

    // Assets: shared with C++; an asset outlives its bundle while a script holds it.
    LuaClass<Asset>(state, "Asset")
        .readonly<&Asset::name>("name")
        .readonly<[](const Asset& a) { return std::string(a.kind()); }>("kind");
    LuaClass<Texture2D, Asset>(state, "Texture2D")
        .readonly<&Texture2D::width>("width")
        .readonly<&Texture2D::height>("height");
    LuaClass<Sprite, Asset>(state, "Sprite")
        .readonly<&Sprite::texture>("texture")
        .readonly<&Sprite::size>("size")
        .readonly<&Sprite::pivot>("pivot")
        .readonly<&Sprite::pixelsPerUnit>("pixelsPerUnit");
    LuaClass<TextAsset, Asset>(state, "TextAsset")
        .readonly<&TextAsset::text>("text")
        .readonly<[](const TextAsset& t) { return LuaByteArray(t.bytes().begin(), t.bytes().end()); }>("bytes");
    LuaClass<Template, Asset>(state, "Template").readonly<&Template::rootName>("rootName");
}

} // namespace nacre
