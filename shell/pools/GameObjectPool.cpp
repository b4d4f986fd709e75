/*
 * Fills a stack with inactive copies at construction, hands them out from its back and takes them
 * back by pool name. The stack holds handles rather than owning pointers, so a copy may vanish
 * while idle, and the check for that comes when it is next handed out.
 */
#include "shell/pools/GameObjectPool.h"

#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"

#include <stdexcept>

namespace nacre {

GameObjectPool::GameObjectPool(std::string name, SceneObject* poolObjectTemplate_, int initCount, int maxSize_,
                               Node* pool)
    : maxSize(maxSize_), poolSize(initCount), poolName(std::move(name)), poolRoot(pool),
      poolObjectTemplate(poolObjectTemplate_)
{
    for (int i = 0; i < initCount; ++i)
        AddObjectToPool(NewObjectInstance());
}

// Throws if the template has been destroyed, which also makes the constructor fail when copies are
// requested.
SceneObject* GameObjectPool::NewObjectInstance()
{
    SceneObject* original = poolObjectTemplate.get();
    if (!original)
        throw std::runtime_error("Failed to fill pool '" + poolName + "': its template object is gone.");
    return instantiate(*original);
}

void GameObjectPool::AddObjectToPool(SceneObject* go)
{
    if (!go) {
        Log::warning("Nothing to add to pool " + poolName);
        return;
    }
    go->setActive(false);
    availableObjStack.emplace_back(go);
    go->node().setParent(poolRoot.get(), false);
}

SceneObject* GameObjectPool::NextAvailableObject()
{
    // A copy destroyed while idle (with the pool root, say) is no longer there to hand out.
    while (!availableObjStack.empty()) {
        SceneObject* go = availableObjStack.back().get();
        availableObjStack.pop_back();
        // Dead entries are dropped for good and the search goes on: with A, B and a destroyed C on
        // top, C is discarded and B returned.
        if (go && !go->destroyPending()) {
            go->setActive(true);
            return go;
        }
    }
    Log::warning("No object available & cannot grow pool: " + poolName);
    return nullptr;
}

void GameObjectPool::ReturnObjectToPool(const std::string& pool, SceneObject* po)
{
    if (pool == poolName)
        AddObjectToPool(po);
    else
        Log::error("Trying to add object to incorrect pool " + poolName + " ");
}

} // namespace nacre
