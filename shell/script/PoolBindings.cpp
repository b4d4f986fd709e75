// The script face of the object pools: the manager; pools themselves are opaque to scripts.
#include "engine/core/SceneObject.h"
#include "engine/lua/LuaBinder.h"
#include "engine/lua/LuaState.h"
#include "shell/pools/ObjectPoolManager.h"
#include "shell/script/ShellBindings.h"

namespace nacre {

void bindPoolTypes(LuaState& state)
{
    LuaClass<GameObjectPool>(state, "GameObjectPool");
    LuaClass<ObjectPoolManager, Behaviour>(state, "ObjectPoolManager")
        .method<&ObjectPoolManager::CreatePool>("CreatePool")
        .method<&ObjectPoolManager::GetPool>("GetPool")
        .method<&ObjectPoolManager::Get>("Get")
        .method<&ObjectPoolManager::Release>("Release")
        .staticProperty<&ObjectPoolManager::instance>("instance");
}

} // namespace nacre
