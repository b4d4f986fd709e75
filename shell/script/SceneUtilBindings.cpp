// The script face of the scene-graph helpers; the sequences they build are the tweening library's
// (engine/lua/bind/TweenBindings.cpp).
#include "engine/lua/LuaBinder.h"
#include "engine/lua/LuaDelegate.h" // the callbacks' conversion
#include "engine/lua/LuaState.h"
#include "engine/tween/Sequence.h"
#include "shell/script/ShellBindings.h"
#include "shell/ui/GameObjectUtil.h"
#include "shell/ui/GridController.h"

#include <optional>

namespace nacre {

namespace {

using OptPath = std::optional<std::string>;
using G = GameObjectUtil;

// A path left out arrives as an empty optional and goes on as an empty string, so the helper is
// handed a string either way.
SceneObject* getChildOfObject(Handle<SceneObject> go, OptPath path) { return G::GetChild(go, path.value_or("")); }
// The same helper started from a node. The two wrappers have names of their own so that each can
// be a template argument of the binder without a cast to pick the overload.
SceneObject* getChildOfNode(Handle<Node> node, OptPath path) { return G::GetChild(node, path.value_or("")); }
Node* getTranChild(Handle<Node> node, OptPath path) { return G::GetTranChild(node, path.value_or("")); }
SceneObject* getChildRecursively(Handle<SceneObject> go, OptPath name)
{
    return G::GetChildRecursively(go, name.value_or(""));
}
// Wrapped for the same reason as the GetChild pair: SetLayerRecursively is overloaded on the kind
// of target.
void setLayerOfObject(Handle<SceneObject> go, int layer) { G::SetLayerRecursively(go, layer); }
void setLayerOfNode(Handle<Node> node, int layer) { G::SetLayerRecursively(node, layer); }

} // namespace

void bindSceneUtilTypes(LuaState& state)
{
    // The helpers are static and need no object; this empty type only gives LuaClass something to
    // hang the functions on.
    struct GameObjectUtilLib {};
    // Where two wrappers share an entry, one script name accepts either a scene object or a node.
    // RemoveAllChildButName destroys at the end of the frame, so code running later in the same
    // frame must not count on the children being gone. Sequence steps run in the order they are
    // appended: an interval of 2, a callback, an interval of 1 and another callback give calls
    // about 2 and 3 seconds after the start.
    LuaClass<GameObjectUtilLib>(state, "GameObjectUtil", "Scene-graph helpers: children by path or name, layers, sequences.")
        .function<&setLayerOfObject, &setLayerOfNode>("SetLayerRecursively", "target, layer",
                                                      "Sets the layer of the object and everything below it.")
        .function<&G::GetGridController>("GetGridController", "go, path", "The grid list on the object at path below go.")
        .function<&G::RemoveAllChildButName>("RemoveAllChildButName", "go, name",
                                             "Destroys every child except those called name (at the end of the frame).")
        .function<&getChildRecursively>("GetChildRecursively", "go, name",
                                        "The first object called name at or below go, depth first.")
        .function<&getChildOfObject, &getChildOfNode>("GetChild", "start, path",
                                                      "The object at path (names joined by \"/\") below start.")
        .function<&getTranChild>("GetTranChild", "node, path", "The node at path below node.")
        .function<&G::GetTranChilds>("GetTranChilds", "node, name", "Every node called name at or below node.")
        .function<&G::CreateDOTween>("CreateDOTween", "A new empty sequence, played from the next frame.")
        .function<&G::AppendCallback>("AppendCallback", "sequence, callback: fun()", "Adds a call at the sequence's end.")
        .function<&G::Pause>("Pause", "sequence", "Pauses the sequence.")
        .function<&G::AppendInterval>("AppendInterval", "sequence, seconds", "Adds a pause at the sequence's end.");
}

} // namespace nacre
