// Named pools of reusable scene objects for the scripts, on an object of its own that survives
// scene changes; idle copies of every pool wait under one pool root below it.
#pragma once

#include "engine/core/Component.h"
#include "engine/core/Value.h"
#include "shell/pools/GameObjectPool.h"

#include <map>
#include <string>

namespace nacre {

class ObjectPoolManager : public Behaviour {
public:
    // Made on first use, on the object "ObjectPoolManager".
    static ObjectPoolManager* instance();
    // The pool root "ObjectPool", made on first use below the manager's object.
    Node* PoolRootObject();

    // Replaces a pool of the same name; the replaced pool's copies stay where they are.
    GameObjectPoolPtr CreatePool(const std::string& poolName, int initSize, int maxSize, SceneObject* poolTemplate);
    GameObjectPoolPtr GetPool(const std::string& poolName) const;
    // An active copy from the pool, or null with a log line.
    SceneObject* Get(const std::string& poolName);
    void Release(const std::string& poolName, SceneObject* go);

private:
    static inline Handle<ObjectPoolManager> mInst;
    Handle<Node> m_PoolRootObject;
    std::map<std::string, Value> m_ObjectPools; // nothing adds to it
    std::map<std::string, GameObjectPoolPtr> m_GameObjectPools;
};

} // namespace nacre
