// An object of the scene: a name, an active flag, a layer, one node and its components.
#pragma once

#include "engine/core/Component.h"
#include "engine/core/Node.h"
#include "engine/core/Object.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace nacre {

class SceneObject : public Object {
public:
    // Creates an active object in the world, as a root or under a parent. A null node makes a plain Node.
    static SceneObject* create(std::string name, Node* parent = nullptr, std::unique_ptr<Node> node = nullptr);
    // The home of a process-wide manager: a T on a new root object of its own, named `name`, that
    // survives scene changes.
    template <class T>
    static T* createManager(std::string name)
    {
        SceneObject* object = create(std::move(name));
        object->dontDestroyOnLoad();
        return object->addComponent<T>();
    }
    ~SceneObject() override;

    const std::string& name() const { return m_name; }
    void setName(std::string name) { m_name = std::move(name); }
    bool activeSelf() const { return m_activeSelf; }
    bool activeInHierarchy() const { return m_activeInHierarchy; }
    void setActive(bool active);
    int layer() const { return m_layer; }
    void setLayer(int layer) { m_layer = layer; }

    Node& node() const { return *m_node; }
    template <class N>
    N* nodeAs() const { return dynamic_cast<N*>(m_node); }

    // Takes ownership. A Node subclass replaces the current node, keeping parent and children.
    Component* addComponent(std::unique_ptr<Component> component);
    template <class T, class... Args>
    T* addComponent(Args&&... args)
    {
        return static_cast<T*>(addComponent(std::make_unique<T>(std::forward<Args>(args)...)));
    }
    // By registered type name; null (with an error log line) for an unknown name.
    Component* addComponent(std::string_view typeName);

    template <class T>
    T* getComponent() const
    {
        for (auto& c : m_components)
            if (auto* t = dynamic_cast<T*>(c.get()); t && !t->destroyPending())
                return t;
        return nullptr;
    }
    template <class T>
    std::vector<T*> getComponents() const
    {
        std::vector<T*> out;
        for (auto& c : m_components)
            if (auto* t = dynamic_cast<T*>(c.get()))
                out.push_back(t);
        return out;
    }
    template <class T>
    T* getComponentInChildren(bool includeInactive = false) const;
    template <class T>
    T* getComponentInParent() const;
    // By registered type name, including registered base types ("Selectable" finds a Button).
    Component* getComponent(std::string_view typeName) const;
    const std::vector<std::unique_ptr<Component>>& components() const { return m_components; }

    // Marks the root of this object to survive scene loads.
    void dontDestroyOnLoad();
    bool survivesSceneLoad() const;

    // "/"-separated path from the root, for messages.
    std::string path() const;

private:
    friend class World;
    friend class Node;
    explicit SceneObject(std::string name);
    void updateActiveInHierarchy(bool parentActive);

    std::string m_name;
    bool m_activeSelf = true;
    bool m_activeInHierarchy = false;
    bool m_survivesSceneLoad = false;
    int m_layer = 0;
    Node* m_node = nullptr; // also held in m_components, always first
    std::vector<std::unique_ptr<Component>> m_components;
    size_t m_worldIndex = 0;
};

template <class T>
T* SceneObject::getComponentInChildren(bool includeInactive) const
{
    if (!includeInactive && !m_activeInHierarchy)
        return nullptr;
    if (auto* t = getComponent<T>())
        return t;
    for (Node* child : m_node->children())
        if (auto* t = child->sceneObject()->getComponentInChildren<T>(includeInactive))
            return t;
    return nullptr;
}

template <class T>
T* SceneObject::getComponentInParent() const
{
    for (const Node* n = m_node; n; n = n->parent())
        if (auto* t = n->sceneObject()->getComponent<T>())
            return t;
    return nullptr;
}

} // namespace nacre
