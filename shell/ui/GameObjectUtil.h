// Stateless helpers on the scene hierarchy for scripts and the update screen: lookups by path and
// by name, clearing children, layers of a subtree, the grid list of a window, and timed sequences.
#pragma once

#include "engine/core/Node.h"
#include "engine/core/Object.h"
#include "engine/core/SceneObject.h"
#include "engine/tween/Sequence.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nacre {

namespace GridSimulation {
class Controller;
}

class GameObjectUtil {
public:
    GameObjectUtil() = delete;

    // A path is child names joined by "/", one level per name, the first child of a name winning.
    // An absent start (none, or destroyed) gives none; an empty path gives the start's own object.
    static SceneObject* GetChild(Handle<SceneObject> go, const std::string& path);
    static SceneObject* GetChild(Handle<Node> node, const std::string& path);
    static Node* GetTranChild(Handle<Node> node, const std::string& path);
    // Depth first, the start itself first, children in order.
    static SceneObject* GetChildRecursively(Handle<SceneObject> go, const std::string& name);
    // Every node of that name in the same walk order; none for an absent start.
    static std::optional<std::vector<Node*>> GetTranChilds(Handle<Node> node, const std::string& name);

    template <class T>
    static T* GetChildComponent(Handle<SceneObject> go, const std::string& path)
    {
        SceneObject* child = GetChild(go, path);
        return child ? child->getComponent<T>() : nullptr;
    }
    template <class T>
    static T* GetChildComponent(Handle<Node> node, const std::string& path)
    {
        Node* child = GetTranChild(node, path);
        return child ? child->sceneObject()->getComponent<T>() : nullptr;
    }
    template <class T>
    static T* AddChildComponent(Handle<SceneObject> go, const std::string& path)
    {
        SceneObject* child = GetChild(go, path);
        return child ? child->addComponent<T>() : nullptr;
    }
    template <class T>
    static T* GetComponentRecursively(Handle<SceneObject> go, const std::string& name)
    {
        SceneObject* found = GetChildRecursively(go, name);
        return found ? found->getComponent<T>() : nullptr;
    }

    // Throws when the path does not lead to an object; none when it has no grid list.
    static GridSimulation::Controller* GetGridController(Handle<SceneObject> go, const std::string& path);

    // Children before their parent, the start last.
    static void SetLayerRecursively(Handle<SceneObject> go, int layer);
    static void SetLayerRecursively(Handle<Node> node, int layer);
    // Destruction is deferred to the end of the frame: until then the children are still there.
    static void RemoveAllChildButName(Handle<SceneObject> go, const std::string& name);

    // A new empty sequence, played from the next frame.
    static std::shared_ptr<Sequence> CreateDOTween();
    static void AppendCallback(const std::shared_ptr<Sequence>& sequence, TweenCallback callback);
    static void AppendInterval(const std::shared_ptr<Sequence>& sequence, float seconds);
    static void Pause(const std::shared_ptr<Sequence>& sequence);
};

} // namespace nacre
