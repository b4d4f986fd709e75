// The script face of the scene-graph helpers, and of the tweening library whose sequences they
// build: tweens, sequences, float tweens, the manager and its enumerations.
#include "engine/lua/LuaBinder.h"
#include "engine/lua/LuaDelegate.h"
#include "engine/lua/LuaState.h"
#include "engine/tween/TweenManager.h"
#include "shell/script/ShellBindings.h"
#include "shell/ui/GameObjectUtil.h"
#include "shell/ui/GridController.h"

#include <optional>

namespace nacre {

namespace {

using OptPath = std::optional<std::string>;
using G = GameObjectUtil;

SceneObject* getChildOfObject(Handle<SceneObject> go, OptPath path) { return G::GetChild(go, path.value_or("")); }
SceneObject* getChildOfNode(Handle<Node> node, OptPath path) { return G::GetChild(node, path.value_or("")); }
Node* getTranChild(Handle<Node> node, OptPath path) { return G::GetTranChild(node, path.value_or("")); }
SceneObject* getChildRecursively(Handle<SceneObject> go, OptPath name)
{
    return G::GetChildRecursively(go, name.value_or(""));
}
void setLayerOfObject(Handle<SceneObject> go, int layer) { G::SetLayerRecursively(go, layer); }
void setLayerOfNode(Handle<Node> node, int layer) { G::SetLayerRecursively(node, layer); }

using TweenP = std::shared_ptr<Tween>;

void setLoops(Tween& t, int loops, std::optional<LoopType> type) { t.setLoops(loops, type.value_or(LoopType::Restart)); }
void setEase(Tween& t, Ease e) { t.setEase(e); }
void setDelay(Tween& t, float s) { t.setDelay(s); }
void setUpdate(Tween& t, bool unscaled) { t.setUpdate(unscaled); }
void setAutoKill(Tween& t, bool v) { t.setAutoKill(v); }
template <Tween& (Tween::*On)(TweenCallback)>
void on(Tween& t, TweenCallback f)
{
    (t.*On)(std::move(f));
}
void kill(Tween& t, std::optional<bool> complete) { t.kill(complete.value_or(false)); }
void gotoTime(Tween& t, float s, std::optional<bool> andPlay) { t.gotoTime(s, andPlay.value_or(false)); }

void append(Sequence& s, const TweenP& t) { s.append(t); }
void appendInterval(Sequence& s, float v) { s.appendInterval(v); }
void appendCallback(Sequence& s, TweenCallback f) { s.appendCallback(std::move(f)); }
void join(Sequence& s, const TweenP& t) { s.join(t); }
void prepend(Sequence& s, const TweenP& t) { s.prepend(t); }
void prependInterval(Sequence& s, float v) { s.prependInterval(v); }
void insert(Sequence& s, float at, const TweenP& t) { s.insert(at, t); }
void insertCallback(Sequence& s, float at, TweenCallback f) { s.insertCallback(at, std::move(f)); }

int killAll(std::optional<bool> complete) { return TweenManager::killAll(complete.value_or(false)); }
double activeCount() { return double(TweenManager::activeCount()); }

} // namespace

void bindSceneUtilTypes(LuaState& state)
{
    LuaEnum<Ease>(state, "Ease")
        .value("Linear", Ease::Linear)
        .value("InSine", Ease::InSine)
        .value("OutSine", Ease::OutSine)
        .value("InOutSine", Ease::InOutSine)
        .value("InQuad", Ease::InQuad)
        .value("OutQuad", Ease::OutQuad)
        .value("InOutQuad", Ease::InOutQuad)
        .value("InCubic", Ease::InCubic)
        .value("OutCubic", Ease::OutCubic)
        .value("InOutCubic", Ease::InOutCubic)
        .value("InQuart", Ease::InQuart)
        .value("OutQuart", Ease::OutQuart)
        .value("InOutQuart", Ease::InOutQuart)
        .value("InExpo", Ease::InExpo)
        .value("OutExpo", Ease::OutExpo)
        .value("InOutExpo", Ease::InOutExpo)
        .value("InBack", Ease::InBack)
        .value("OutBack", Ease::OutBack)
        .value("InOutBack", Ease::InOutBack)
        .value("OutBounce", Ease::OutBounce);
    LuaEnum<LoopType>(state, "LoopType")
        .value("Restart", LoopType::Restart)
        .value("Yoyo", LoopType::Yoyo)
        .value("Incremental", LoopType::Incremental);

    LuaClass<Tween>(state, "Tween")
        .method<&Tween::play>("Play")
        .method<&Tween::pause>("Pause")
        .method<&Tween::togglePause>("TogglePause")
        .method<&Tween::restart>("Restart")
        .method<&Tween::complete>("Complete")
        .method<&kill>("Kill")
        .method<&gotoTime>("Goto")
        .method<&setLoops>("SetLoops")
        .method<&setEase>("SetEase")
        .method<&setDelay>("SetDelay")
        .method<&setUpdate>("SetUpdate")
        .method<&setAutoKill>("SetAutoKill")
        .method<&on<&Tween::onStart>>("OnStart")
        .method<&on<&Tween::onUpdate>>("OnUpdate")
        .method<&on<&Tween::onStepComplete>>("OnStepComplete")
        .method<&on<&Tween::onComplete>>("OnComplete")
        .method<&on<&Tween::onKill>>("OnKill")
        .method<&Tween::isActive>("IsActive")
        .method<&Tween::isPlaying>("IsPlaying")
        .method<&Tween::isComplete>("IsComplete")
        .method<&Tween::duration>("Duration")
        .method<&Tween::position>("Elapsed")
        .method<&Tween::completedLoops>("CompletedLoops");
    LuaClass<Sequence, Tween>(state, "Sequence")
        .method<&append>("Append")
        .method<&appendInterval>("AppendInterval")
        .method<&appendCallback>("AppendCallback")
        .method<&join>("Join")
        .method<&prepend>("Prepend")
        .method<&prependInterval>("PrependInterval")
        .method<&insert>("Insert")
        .method<&insertCallback>("InsertCallback");
    LuaClass<Tweener, Tween>(state, "Tweener").readonly<&Tweener::value>("value");
    // Delegate constructors for the library's callback types; a plain function serves as well.
    luaAddDelegateType(luaStateOf(state), "TweenCallback");
    luaAddDelegateType(luaStateOf(state), "TweenGetterFloat");
    luaAddDelegateType(luaStateOf(state), "TweenSetterFloat");
    struct TweenManagerLib {};
    LuaClass<TweenManagerLib>(state, "TweenManager")
        .function<&TweenManager::to>("To")
        .function<&TweenManager::fromTo>("FromTo")
        .function<&TweenManager::sequence>("Sequence")
        .function<&killAll>("KillAll")
        .function<&TweenManager::pauseAll>("PauseAll")
        .function<&TweenManager::playAll>("PlayAll")
        .function<&activeCount>("ActiveCount");

    struct GameObjectUtilLib {};
    LuaClass<GameObjectUtilLib>(state, "GameObjectUtil")
        .function<&setLayerOfObject, &setLayerOfNode>("SetLayerRecursively")
        .function<&G::GetGridController>("GetGridController")
        .function<&G::RemoveAllChildButName>("RemoveAllChildButName")
        .function<&getChildRecursively>("GetChildRecursively")
        .function<&getChildOfObject, &getChildOfNode>("GetChild")
        .function<&getTranChild>("GetTranChild")
        .function<&G::GetTranChilds>("GetTranChilds")
        .function<&G::CreateDOTween>("CreateDOTween")
        .function<&G::AppendCallback>("AppendCallback")
        .function<&G::Pause>("Pause")
        .function<&G::AppendInterval>("AppendInterval");
}

} // namespace nacre
