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
    static LuaApiType apiType() { return luaApiFunctionType<void, Args...>(); }
    // Nil is accepted as well as a function or a delegate object, because get turns it into an
    // empty delegate; a script can thus pass nil where it wants no completion call.
    static bool is(lua_State* L, int idx)
    {
        int t = lua_type(L, idx);
        return t == LUA_TNIL || t == LUA_TFUNCTION || luaToBox(L, idx, &luaClassInfo<LuaDelegateObject>());
    }
    // Both forms are reduced to the underlying script function, and the delegate is identified by
    // that function's address together with the address of scriptKey. A function f and a delegate
    // object made from f therefore give equal delegates, while two closures created separately
    // compare as different even if their source text is the same.
    static Delegate<Args...> get(lua_State* L, int idx)
    {
        LuaFunction fn;
        if (lua_type(L, idx) == LUA_TFUNCTION)
            fn = LuaFunction(L, idx);
        else if (auto* box = luaToBox(L, idx, &luaClassInfo<LuaDelegateObject>()))
            fn = static_cast<LuaDelegateObject*>(box->ptr)->function;
        else
            return {};
        // The function is pushed only to read its address, then popped so that the stack is left
        // as it was found. This has to happen before fn is moved into the call object below.
        fn.push(L);
        const void* key = lua_topointer(L, -1);
        lua_pop(L, 1);
        // Only the address matters, not the value. Being static it is the same in each call, so
        // repeated conversions of one function share the same second key.
        static const char scriptKey = 0;
        return Delegate<Args...>(LuaDelegateCall<void, Args...>{std::move(fn)}, key, &scriptKey);
    }
    // Delegates travel from scripts to C++ only; one going the other way reaches the script as
    // nil, whatever it holds.
    static void push(lua_State* L, const Delegate<Args...>&) { lua_pushnil(L); }
};

namespace {

AssetManager* instance() { return AssetManager::instance(); }

// The routine runs on the manager; scripts only start it.
void loadAssetBundles(AssetManager& am) { am.startRoutine(am.loadAssetBundles()); }

// Gives the binder a plain function with one fixed signature, taking the path and the content as
// strings and returning nothing to the script.
void writeFile(const std::string& path, const std::string& bytes) { AssetManager::WriteFile(path, bytes); }

// The manager's static helpers are members of the instance too: scripts call them both ways
// (`AssetManager.WriteFile(...)`, `AssetManager.instance:WriteFile(...)`).
template <auto F>
struct OnInstance;
// Deduces the result and argument types from the function pointer, so one template serves each
// static helper. For writeFile, call takes the manager and two strings; the manager is there only
// to match the method form and is ignored.
template <class R, class... A, R (*F)(A...)>
struct OnInstance<F> {
    static R call(AssetManager&, A... args) { return F(std::forward<A>(args)...); }
};

// Trailing arguments that scripts may leave out.
KelAssetPtr loadAsset2(AssetManager& am, const std::string& path, AssetPathType type)
{
    // A function pointer carries no default arguments, so binding LoadAsset directly would require
    // all of its parameters. Calling it from here lets the C++ declaration supply the completion
    // and the asset type.
    return am.LoadAsset(path, type);
}
KelAssetPtr loadAsset3(AssetManager& am, const std::string& path, AssetPathType type, AssetComplete done)
{
    // Only the asset type is left to its default here; the completion is moved on, since this
    // wrapper owns its copy.
    return am.LoadAsset(path, type, std::move(done));
}
BatchAssetPtr loadBatch2(AssetManager& am, const std::vector<std::string>& paths, AssetPathType type)
{
    // Same scheme as loadAsset2: the completion and the asset type come from LoadBatchAsset's own
    // defaults.
    return am.LoadBatchAsset(paths, type);
}
BatchAssetPtr loadBatch3(AssetManager& am, const std::vector<std::string>& paths, AssetPathType type, BatchComplete done)
{
    return am.LoadBatchAsset(paths, type, std::move(done));
}
void loadGameObject2(AssetManager& am, const std::string& name, GameObjectLoaded func)
{
    // Leaves out only the trailing type; the function to call remains required.
    am.LoadGameObjectAsync(name, std::move(func));
}

} // namespace

// Registers the handle classes, the delegate types and the enum first, then the manager whose
// methods use them. Where a method lists several function pointers under one name, they are the
// accepted argument forms, from the full one down to the shortest: LoadAsset with a path and a
// type is served by loadAsset2, and with a completion added by loadAsset3.
void bindAssetTypes(LuaState& state)
{
    // Opaque to scripts: they hold handles and batches and pass them back, but reach neither class
    // by name. The bound class stays in the state, so handles still cross the boundary.
    LuaClass<KelAsset>(state, "KelAsset", "The handle of one asset bundle's load, handed to completion functions.")
        .unnamed();
    LuaClass<BatchAsset>(state, "BatchAsset", "Bundles requested and completed together, handed to completion functions.")
        .unnamed();
    // The delegate types are added through the raw Lua state, with their script signatures written
    // out by hand; these texts must be kept in step with the C++ delegate arguments.
    lua_State* L = luaStateOf(state);
    luaAddDelegateType(L, "AssetComplete", "A bundle load's completion: called with the bundle's handle.",
                       "fun(bundle: KelAsset)");
    luaAddDelegateType(L, "BatchComplete", "A batch's completion: called with the batch once all its bundles are done.",
                       "fun(batch: BatchAsset)");

    LuaEnum<AssetType>(state, "AssetType", "What a bundle holds; kept with the request, it changes nothing of the load.")
        .value("Default", AssetType::Default)
        .value("UI", AssetType::UI);

    // Static helpers appear twice, through function for calls on the class and through OnInstance
    // for calls on the manager, so a change to one entry needs the same change in its twin. Only
    // the address of the local instance function is given for the instance property, so binding
    // does not itself create the manager.
    LuaClass<AssetManager, Behaviour>(state, "AssetManager",
                                      "Loads asset bundles with their dependencies, at most four at once, newest request first.")
        .method<&AssetManager::Init>("Init", "Marks the manager as not initialised; the dependency manifest stays.")
        .method<&loadAssetBundles>("loadAssetBundles", "Starts reading the dependency manifest from the bundle \"data\".")
        .method<&AssetManager::GetAllDependencies>(
            "GetAllDependencies", "name", "The bundle name followed by every bundle it depends on, in load order.")
        .method<&AssetManager::LoadAsset, &loadAsset3, &loadAsset2>(
            "LoadAsset", "path, pathType, completeFun: fun(bundle: KelAsset), assetType",
            "Loads the bundle at path (or reuses its handle); completeFun gets the handle once it is done.")
        .method<&AssetManager::LoadBatchAsset, &loadBatch3, &loadBatch2>(
            "LoadBatchAsset", "paths, pathType, completeFun: fun(batch: BatchAsset), assetType",
            "Loads the bundles as one batch; completeFun gets the batch once every bundle is done.")
        .function<&writeFile>("WriteFile", "path, bytes",
                              "Writes the bytes to path in the background, making the folders and the file first.")
        .method<&OnInstance<&writeFile>::call>(
            "WriteFile", "path, bytes", "Writes the bytes to path in the background, making the folders and the file first.")
        .function<&AssetManager::FileCopy>("FileCopy", "source, target", "Copies the file at source to target.")
        .method<&OnInstance<&AssetManager::FileCopy>::call>("FileCopy", "source, target",
                                                            "Copies the file at source to target.")
        .method<&AssetManager::LoadAssetSpriteSync>(
            "LoadAssetSpriteSync", "img, altasName, spriteName, func: fun(sprites: Sprite[])",
            "Loads a sprite of an atlas bundle and hands func a one-element array with it (empty when missing).")
        .method<&AssetManager::LoadBattleEffect>(
            "LoadBattleEffect", "name, func: fun(copy: SceneObject?)",
            "Loads the bundle name with its dependencies and hands func a copy of its main object.")
        .method<&AssetManager::LoadGameObjectAsync, &loadGameObject2>(
            "LoadGameObjectAsync", "name, func: fun(copy: SceneObject?), type",
            "Loads the bundle name with its dependencies and hands func a copy of its main object.")
        .function<&AssetManager::SetNativeSize>("SetNativeSize", "obj", "Sizes an image to its sprite's pixels.")
        .method<&OnInstance<&AssetManager::SetNativeSize>::call>("SetNativeSize", "obj",
                                                                 "Sizes an image to its sprite's pixels.")
        .method<&AssetManager::DestroyLoadedAsset>("DestroyLoadedAsset", "asset",
                                                   "Forgets a loaded handle: the next load of its name makes a new one.")
        .property<&AssetManager::versionInfo>("versionInfo", "The content version the start-up settled on (\"1.12\").")
        .staticProperty<&instance>("instance", "The single manager, made on first use.");
}

} // namespace nacre
