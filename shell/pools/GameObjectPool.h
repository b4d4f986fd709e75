// One named pool of reusable copies of a template object: all copies are made at creation, idle
// ones wait inactive under the pool root, and the pool never grows.
#pragma once

#include "engine/core/Object.h"

#include <memory>
#include <string>
#include <vector>

namespace nacre {

class Node;
class SceneObject;

class GameObjectPool {
public:
    GameObjectPool(std::string poolName, SceneObject* poolObjectTemplate, int initCount, int maxSize, Node* pool);

    // A new copy of the template, with no parent and the template's own placement.
    SceneObject* NewObjectInstance();
    // Deactivates the copy and puts it among the idle ones, under the pool root.
    void AddObjectToPool(SceneObject* go);
    // The idle copy returned last, activated; null (with a warning) when none is idle.
    SceneObject* NextAvailableObject();
    // Gives the copy back when `pool` names this pool; otherwise logs an error.
    void ReturnObjectToPool(const std::string& pool, SceneObject* po);

    size_t availableCount() const { return availableObjStack.size(); }

    int maxSize;
    int poolSize;
    std::string poolName;
    Handle<Node> poolRoot;
    Handle<SceneObject> poolObjectTemplate;

private:
    std::vector<Handle<SceneObject>> availableObjStack; // top at the back
};

using GameObjectPoolPtr = std::shared_ptr<GameObjectPool>;

} // namespace nacre
