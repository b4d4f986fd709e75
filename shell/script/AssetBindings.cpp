// The script face of asset loading: the asset manager, and the completion delegates of bundle
// handles and batches (the handles themselves are opaque to scripts).
#include "engine/core/Routine.h"
#include "engine/core/SceneObject.h"
#include "engine/lua/LuaBinder.h"
#include "engine/lua/LuaDelegate.h"
#include "engine/lua/LuaState.h"
#include "engine/ui/Image.h"
#include "shell/assets/AssetManager.h"
#include "shell/script/ShellBindings.h"

namespace nacre {

// A script function (or a delegate object made from one) where a completion delegate is expected.
// Delegates made from the same script function are equal, so a script can remove what it added.
template <class... Args>
struct LuaStack<Delegate<Args...>> : LuaValueTag {
    static const char* expected() { return "function"; }
    static bool is(lua_State* L, int idx)
    {
        int t = lua_type(L, idx);
        return t == LUA_TNIL || t == LUA_TFUNCTION || luaToBox(L, idx, &luaClassInfo<LuaDelegateObject>());
    }
    static Delegate<Args...> get(lua_State* L, int idx)
    {
        LuaFunction fn;
        if (lua_type(L, idx) == LUA_TFUNCTION)
            fn = LuaFunction(L, idx);
        else if (auto* box = luaToBox(L, idx, &luaClassInfo<LuaDelegateObject>()))
            fn = static_cast<LuaDelegateObject*>(box->ptr)->function;
        else
            return {};
        fn.push(L);
        const void* key = lua_topointer(L, -1);
        lua_pop(L, 1);
        static const char scriptKey = 0;
        return Delegate<Args...>(LuaDelegateCall<void, Args...>{std::move(fn)}, key, &scriptKey);
    }
    static void push(lua_State* L, const Delegate<Args...>&) { lua_pushnil(L); }
};

namespace {

AssetManager* instance() { return AssetManager::instance(); }

// The routine runs on the manager; scripts only start it.
void loadAssetBundles(AssetManager& am) { am.startRoutine(am.loadAssetBundles()); }

void writeFile(const std::string& path, const std::string& bytes) { AssetManager::WriteFile(path, bytes); }

// Trailing arguments that scripts may leave out.
KelAssetPtr loadAsset2(AssetManager& am, const std::string& path, AssetPathType type)
{
    return am.LoadAsset(path, type);
}
KelAssetPtr loadAsset3(AssetManager& am, const std::string& path, AssetPathType type, AssetComplete done)
{
    return am.LoadAsset(path, type, std::move(done));
}
BatchAssetPtr loadBatch2(AssetManager& am, const std::vector<std::string>& paths, AssetPathType type)
{
    return am.LoadBatchAsset(paths, type);
}
BatchAssetPtr loadBatch3(AssetManager& am, const std::vector<std::string>& paths, AssetPathType type, BatchComplete done)
{
    return am.LoadBatchAsset(paths, type, std::move(done));
}
void loadGameObject2(AssetManager& am, const std::string& name, GameObjectLoaded func)
{
    am.LoadGameObjectAsync(name, std::move(func));
}

} // namespace

void bindAssetTypes(LuaState& state)
{
    // Opaque to scripts: they hold handles and batches and pass them back, but reach neither class
    // by name. The bound class stays in the state, so handles still cross the boundary.
    LuaClass<KelAsset>(state, "KelAsset");
    LuaClass<BatchAsset>(state, "BatchAsset");
    lua_State* L = luaStateOf(state);
    for (const char* hidden : {"KelAsset", "BatchAsset"}) {
        lua_pushnil(L);
        lua_setglobal(L, hidden);
    }
    luaAddDelegateType(L, "AssetComplete");
    luaAddDelegateType(L, "BatchComplete");

    LuaEnum<AssetType>(state, "AssetType").value("Default", AssetType::Default).value("UI", AssetType::UI);

    LuaClass<AssetManager, Behaviour>(state, "AssetManager")
        .method<&AssetManager::Init>("Init")
        .method<&loadAssetBundles>("loadAssetBundles")
        .method<&AssetManager::GetAllDependencies>("GetAllDependencies")
        .method<&AssetManager::LoadAsset, &loadAsset3, &loadAsset2>("LoadAsset")
        .method<&AssetManager::LoadBatchAsset, &loadBatch3, &loadBatch2>("LoadBatchAsset")
        .function<&writeFile>("WriteFile")
        .function<&AssetManager::FileCopy>("FileCopy")
        .method<&AssetManager::LoadAssetSpriteSync>("LoadAssetSpriteSync")
        .method<&AssetManager::LoadBattleEffect>("LoadBattleEffect")
        .method<&AssetManager::LoadGameObjectAsync, &loadGameObject2>("LoadGameObjectAsync")
        .function<&AssetManager::SetNativeSize>("SetNativeSize")
        .method<&AssetManager::DestroyLoadedAsset>("DestroyLoadedAsset")
        .property<&AssetManager::versionInfo>("versionInfo")
        .staticProperty<&instance>("instance");
}

} // namespace nacre
