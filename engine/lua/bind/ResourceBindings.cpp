// Asynchronous operations (progress, done, a completion callback) and the application's own
// resources, loaded by path now or in the background.
#include "engine/bundle/Resources.h"
#include "engine/core/Log.h"
#include "engine/lua/EngineBindings.h"
#include "engine/lua/LuaBinder.h"
#include "engine/lua/LuaDelegate.h"
#include "engine/lua/LuaState.h"

#include <optional>

namespace nacre {

namespace {

using OptKind = std::optional<std::string>;

// The callback gets the operation back. Hand-written, since it needs the script's shared handle of
// the operation, held weakly so that one that never ends does not keep itself alive through it.
int onCompleted(lua_State* L)
{
    using Op = std::shared_ptr<AsyncOperation>;
    using Callback = std::function<void(Op)>;
    // Nil is refused apart from the type check, so op->onDone below cannot run on an empty handle.
    // luaL_argerror leaves the function without returning, which is why both argument checks stand
    // before the first C++ object with a destructor is made.
    if (lua_isnoneornil(L, 1) || !LuaStack<Op>::is(L, 1))
        return luaL_argerror(L, 1, "AsyncOperation expected");
    if (lua_isnoneornil(L, 2) || !LuaStack<Callback>::is(L, 2))
        return luaL_argerror(L, 2, "function expected");
    Op op = LuaStack<Op>::get(L, 1);
    std::weak_ptr<AsyncOperation> weak = op;
    // The lambda owns its own copy of the script's function, so the callback stays callable after
    // this C function has returned and its Lua stack is gone.
    op->onDone([weak, f = LuaStack<Callback>::get(L, 2)] {
        auto o = weak.lock();
        // With no owner left there is no operation to hand back, so the script's function is
        // skipped without a message.
        if (!o)
            return;
        try {
            // The locked handle o keeps the operation alive while the script runs, even if the
            // callback drops the last handle the script had.
            f(o);
        } catch (const std::exception& e) { // whoever finished the operation goes on
            Log::error(std::string("An asynchronous operation's completion callback failed: ") + e.what());
        }
    });
    return 0;
}

} // namespace

void bindResourceTypes(LuaState& state)
{
    // AsyncOperation comes before ResourceRequest, which names it as its base and so inherits
    // isDone, progress and OnCompleted. OnCompleted goes in through raw because it reads the Lua
    // stack itself; its parameter list is therefore written out as text.
    LuaClass<AsyncOperation>(state, "AsyncOperation",
                             "Work that finishes on a later frame; wait with coroutine.www(operation) or OnCompleted.")
        .readonly<&AsyncOperation::isDone>("isDone", "Whether it has finished (successfully or not).")
        .readonly<&AsyncOperation::progress>("progress", "How far it is, 0 to 1; 1 once done.")
        .raw<&onCompleted>("OnCompleted", "callback: fun(operation: AsyncOperation)",
                              "Calls back with the operation once it is done, on the main thread; at once if it is done already.");

    LuaClass<ResourceRequest, AsyncOperation>(state, "ResourceRequest", "A resource loading in the background.")
        .readonly<&ResourceRequest::asset>("asset", "The object once done, or nil when it did not load.")
        .readonly<&ResourceRequest::path>("path", "The path asked for.")
        .readonly<&ResourceRequest::error>("error", "Why it did not load, or empty.");

    struct ResourcesLib {};
    // ResourcesLib is an empty tag: it gives the binder a distinct C++ type to hang static
    // functions on, and no object of it is made here. The lambdas turn an omitted or nil kind or
    // folder into empty text before calling Resources.
    LuaClass<ResourcesLib>(state, "Resources",
                           "Objects by path from the application's resources/ folder: templates, sprites, textures, "
                           "texts, sound and animation clips, controllers.")
        .function<[](const std::string& path, OptKind kind) { return Resources::load(path, kind.value_or("")); }>(
            "Load", "path, kind",
            "The object at path (\"ui/icon\", with or without the extension), of kind (\"sprite\", \"template\", "
            "\"texture\", \"text\", \"audio\", \"clip\", \"controller\" or a class name such as \"Sprite\"); nil, "
            "logged, when it is missing or does not decode. A path with \"..\" or out of the folder is an error.")
        .function<[](const std::string& path, OptKind kind) { return Resources::loadAsync(path, kind.value_or("")); }>(
            "LoadAsync", "path, kind", "The same read and decoded in the background; done on a later frame.")
        .function<[](OptKind folder, OptKind kind) { return Resources::loadAll(folder.value_or(""), kind.value_or("")); }>(
            "LoadAll", "folder, kind", "Every object of the kind below the folder (all of them without a kind), in path order.")
        .function<&Resources::unloadUnused>("UnloadUnusedAssets",
                                            "Lets go of every loaded resource nothing else holds; returns how many.");
}

} // namespace nacre
