/*
 * Maps names to pools for callers that know only the name, and passes Get and Release on to the
 * pool found. The manager and the pool root are made on demand behind handles that are tested at
 * each use, so one that has been destroyed is made anew.
 */
#include "shell/pools/ObjectPoolManager.h"

#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"

#include <stdexcept>

namespace nacre {

ObjectPoolManager* ObjectPoolManager::instance()
{
    if (!mInst)
        mInst = SceneObject::createManager<ObjectPoolManager>("ObjectPoolManager");
    return mInst.get();
}

Node* ObjectPoolManager::PoolRootObject()
{
    if (!m_PoolRootObject) {
        SceneObject* root = SceneObject::create("ObjectPool");
        root->node().setParent(&node(), true);
        root->node().setLocalScale({1, 1, 1});
        root->node().setLocalPosition({0, 0, 0});
        m_PoolRootObject = &root->node();
    }
    return m_PoolRootObject.get();
}

// The pool is filled completely before the map changes, so a throw while copying leaves any
// earlier pool of that name registered. Callers still holding the replaced pool's shared pointer
// keep it alive.
GameObjectPoolPtr ObjectPoolManager::CreatePool(const std::string& poolName, int initSize, int maxSize,
                                                SceneObject* poolTemplate)
{
    if (!poolTemplate)
        throw std::runtime_error("Failed to create pool '" + poolName + "': no template object.");
    Node* root = PoolRootObject();
    auto pool = std::make_shared<GameObjectPool>(poolName, poolTemplate, initSize, maxSize, root);
    m_GameObjectPools[poolName] = pool;
    return pool;
}

GameObjectPoolPtr ObjectPoolManager::GetPool(const std::string& poolName) const
{
    auto it = m_GameObjectPools.find(poolName);
    return it == m_GameObjectPools.end() ? nullptr : it->second;
}

SceneObject* ObjectPoolManager::Get(const std::string& poolName)
{
    auto pool = GetPool(poolName);
    if (!pool) {
        Log::error("Invalid pool name specified: " + poolName);
        return nullptr;
    }
    SceneObject* go = pool->NextAvailableObject();
    // An exhausted pool logs twice, once in NextAvailableObject and once here with the advice.
    if (!go)
        Log::warning("No object available in pool. Consider setting fixedSize to false.: " + poolName);
    return go;
}

void ObjectPoolManager::Release(const std::string& poolName, SceneObject* go)
{
    if (auto pool = GetPool(poolName))
        pool->ReturnObjectToPool(poolName, go);
    else
        Log::warning("No pool available with name: " + poolName);
}

} // namespace nacre
