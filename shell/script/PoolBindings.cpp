// The script face of the object pools: the manager; pools themselves are opaque to scripts.
#include "engine/core/SceneObject.h"
#include "engine/lua/LuaBinder.h"
#include "engine/lua/LuaState.h"
#include "shell/pools/ObjectPoolManager.h"
#include "shell/script/ShellBindings.h"

namespace nacre {

// Both classes go into the given state only; nothing is kept here between calls, so another state
// needs its own call.
void bindPoolTypes(LuaState& state)
{
    // Registered with no method or property: a script can hold the pool that GetPool returns, but
    // it works on it through the manager, by pool name.
    LuaClass<GameObjectPool>(state, "GameObjectPool", "A named pool of copies of one template.");
    // Scripts start from instance, a static property that needs no object in hand, and call the
    // methods on what it returns. A name has to go through CreatePool before GetPool or Get can
    // find it, and Release takes that name again with the copy.
    LuaClass<ObjectPoolManager, Behaviour>(state, "ObjectPoolManager", "Named pools of reusable copies of scene objects.")
        .method<&ObjectPoolManager::CreatePool>(
            "CreatePool", "poolName, initSize, maxSize, poolTemplate",
            "Makes a pool of initSize copies of the template, holding at most maxSize; replaces one of that name.")
        .method<&ObjectPoolManager::GetPool>("GetPool", "poolName", "The pool of that name, or nil.")
        .method<&ObjectPoolManager::Get>("Get", "poolName", "An active copy from the pool, or nil (logged).")
        .method<&ObjectPoolManager::Release>("Release", "poolName, go", "Gives a copy back to its pool.")
        .staticProperty<&ObjectPoolManager::instance>("instance", "The single manager, made on first use.");
}

} // namespace nacre
