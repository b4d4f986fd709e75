/*
 * Creates scene objects, links them into the node tree and keeps their active state and components
 * in step with the World. The World owns the objects, and each object owns its components, with
 * the node always in slot 0 and m_node pointing to it. Changes to the tree, the active flag or the
 * components are made here first and then reported through syncTree or syncComponent, so the World
 * sees the finished state.
 */
#include "engine/core/SceneObject.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Log.h"
#include "engine/core/World.h"

namespace nacre {

SceneObject::SceneObject(std::string name) : m_name(std::move(name)) {}

SceneObject::~SceneObject() = default;

SceneObject* SceneObject::create(std::string name, Node* parent, std::unique_ptr<Node> node)
{
    auto owned = std::unique_ptr<SceneObject>(new SceneObject(std::move(name)));
    SceneObject* o = owned.get();
    if (!node)
        node = std::make_unique<Node>();
    node->m_owner = o;
    o->m_node = node.get();
    o->m_components.push_back(std::move(node));
    // Ownership moves to the World here; o stays usable as a plain pointer for the linking below.
    World::get().adopt(std::move(owned));
    if (parent) {
        parent->m_children.push_back(o->m_node);
        o->m_node->m_parent = parent;
        o->m_node->onParentSet();
    }
    o->updateActiveInHierarchy(parent ? parent->sceneObject()->activeInHierarchy() : true);
    World::get().syncTree(*o);
    return o;
}

// An object counts as active only if it and all its ancestors are. Each child keeps its own flag,
// so reactivating a parent does not wake a child that was switched off itself.
void SceneObject::updateActiveInHierarchy(bool parentActive)
{
    m_activeInHierarchy = parentActive && m_activeSelf;
    for (Node* c : m_node->children())
        c->sceneObject()->updateActiveInHierarchy(m_activeInHierarchy);
}

void SceneObject::setActive(bool active)
{
    if (m_activeSelf == active)
        return;
    m_activeSelf = active;
    Node* parent = m_node->parent();
    updateActiveInHierarchy(parent ? parent->sceneObject()->activeInHierarchy() : true);
    World::get().syncTree(*this);
}

Component* SceneObject::addComponent(std::unique_ptr<Component> component)
{
    // A null component is ignored and gives null back.
    if (!component)
        return nullptr;
    Component* c = component.get();
    c->m_owner = this;
    if (auto* newNode = dynamic_cast<Node*>(c)) {
        // Swap the node in place: same parent, same slot, same children, same local values.
        Node* old = m_node;
        newNode->m_parent = old->m_parent;
        if (old->m_parent) {
            // Overwriting the slot keeps the node's place among its siblings, which removing and
            // appending would lose.
            for (auto& slot : old->m_parent->m_children)
                if (slot == old)
                    slot = newNode;
        }
        newNode->m_children = std::move(old->m_children);
        old->m_children.clear();
        for (Node* ch : newNode->m_children)
            ch->m_parent = newNode;
        newNode->m_localPosition = old->m_localPosition;
        newNode->m_localRotation = old->m_localRotation;
        newNode->m_localScale = old->m_localScale;
        old->m_parent = nullptr;
        m_node = newNode;
        // This assignment destroys the old node, so its children, parent link and local values
        // must have been moved over by now.
        m_components.front() = std::move(component);
        newNode->onParentSet();
        newNode->markDirty();
    } else {
        m_components.push_back(std::move(component));
    }
    World::get().syncComponent(*c);
    return c;
}

Component* SceneObject::addComponent(std::string_view typeName)
{
    const ComponentType* type = ComponentRegistry::find(typeName);
    if (!type || !type->canCreate()) {
        Log::error("Failed to add component '" + std::string(typeName) + "' to '" + path() +
                   "': no such component type.");
        return nullptr;
    }
    return addComponent(type->create());
}

Component* SceneObject::getComponent(std::string_view typeName) const
{
    const ComponentType* type = ComponentRegistry::find(typeName);
    if (!type)
        return nullptr;
    // Returns the first match in slot order, passing over components awaiting destruction. The
    // node is searched too, being slot 0.
    for (auto& c : m_components)
        if (!c->destroyPending() && type->isInstance(*c))
            return c.get();
    return nullptr;
}

void SceneObject::dontDestroyOnLoad()
{
    // The mark goes on the topmost object, so calling this on a child keeps its whole tree.
    m_node->root()->sceneObject()->m_survivesSceneLoad = true;
}

bool SceneObject::survivesSceneLoad() const
{
    return m_node->root()->sceneObject()->m_survivesSceneLoad;
}

std::string SceneObject::path() const
{
    std::string p = m_name;
    for (Node* n = m_node->parent(); n; n = n->parent())
        p = n->sceneObject()->name() + "/" + p;
    return p;
}

} // namespace nacre
