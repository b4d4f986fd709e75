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
    LuaEnum<Ease>(state, "Ease", "The curve a tween follows from start to end.")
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
    LuaEnum<LoopType>(state, "LoopType", "How a tween plays its loops after the first.")
        .value("Restart", LoopType::Restart, "Each loop starts again from the start.")
        .value("Yoyo", LoopType::Yoyo, "Every other loop plays backwards.")
        .value("Incremental", LoopType::Incremental, "Each loop goes on from where the last ended.");

    LuaClass<Tween>(state, "Tween", "A tween or sequence: plays over time from the frame after it is made.")
        .method<&Tween::play>("Play", "Plays on after a pause.")
        .method<&Tween::pause>("Pause", "Pauses where it is.")
        .method<&Tween::togglePause>("TogglePause", "Pauses a playing tween, plays a paused one.")
        .method<&Tween::restart>("Restart", "Back to the start and playing; nothing is called on the way back.")
        .method<&Tween::complete>("Complete", "Jumps to the end, with the end's callbacks.")
        .method<&kill>("Kill", "complete", "Ends the tween for good; with complete, it jumps to its end first.")
        .method<&gotoTime>("Goto", "seconds, andPlay", "Moves to a time of the timeline (delay included); plays on with andPlay.")
        .method<&setLoops>("SetLoops", "loops, loopType", "Plays loops times (a negative number: forever).")
        .method<&setEase>("SetEase", "ease", "The curve it follows.")
        .method<&setDelay>("SetDelay", "seconds", "Waits that long before the first step.")
        .method<&setUpdate>("SetUpdate", "unscaled", "With unscaled, ignores the time scale.")
        .method<&setAutoKill>("SetAutoKill", "autoKill", "Whether a finished tween is killed (else it can be restarted).")
        .method<&on<&Tween::onStart>>("OnStart", "callback: fun()", "Called when it starts playing, after its delay.")
        .method<&on<&Tween::onUpdate>>("OnUpdate", "callback: fun()", "Called after every step.")
        .method<&on<&Tween::onStepComplete>>("OnStepComplete", "callback: fun()", "Called at the end of every loop.")
        .method<&on<&Tween::onComplete>>("OnComplete", "callback: fun()", "Called when the last loop ends.")
        .method<&on<&Tween::onKill>>("OnKill", "callback: fun()", "Called when it is killed.")
        .method<&Tween::isActive>("IsActive", "False once killed.")
        .method<&Tween::isPlaying>("IsPlaying", "Whether it plays now.")
        .method<&Tween::isComplete>("IsComplete", "Whether its last loop has ended.")
        .method<&Tween::duration>("Duration", "The length of one loop, in seconds.")
        .method<&Tween::position>("Elapsed", "Time into the timeline, delay included.")
        .method<&Tween::completedLoops>("CompletedLoops", "Loops played to their end.");
    LuaClass<Sequence, Tween>(state, "Sequence", "Tweens, intervals and callbacks on one timeline, played in order.")
        .method<&append>("Append", "tween", "Adds the tween at the end.")
        .method<&appendInterval>("AppendInterval", "seconds", "Adds a pause at the end.")
        .method<&appendCallback>("AppendCallback", "callback: fun()", "Adds a call at the end.")
        .method<&join>("Join", "tween", "Adds the tween at the start of the last added item.")
        .method<&prepend>("Prepend", "tween", "Adds the tween at the start, moving everything later.")
        .method<&prependInterval>("PrependInterval", "seconds", "Adds a pause at the start, moving everything later.")
        .method<&insert>("Insert", "at, tween", "Adds the tween at a time.")
        .method<&insertCallback>("InsertCallback", "at, callback: fun()", "Adds a call at a time.");
    LuaClass<Tweener, Tween>(state, "Tweener", "A float tween: moves one value to an end value, handing each value to a setter.")
        .readonly<&Tweener::value>("value", "The value last handed to the setter.");
    // Delegate constructors for the library's callback types; a plain function serves as well.
    luaAddDelegateType(luaStateOf(state), "TweenCallback", "A tween's callback.", "fun()");
    luaAddDelegateType(luaStateOf(state), "TweenGetterFloat", "Reads a tweened number.", "fun(): number");
    luaAddDelegateType(luaStateOf(state), "TweenSetterFloat", "Writes a tweened number.", "fun(value: number)");
    struct TweenManagerLib {};
    LuaClass<TweenManagerLib>(state, "TweenManager", "Makes tweens and plays every one once per frame.")
        .function<&TweenManager::to>("To", "getter: fun(): number, setter: fun(value: number), endValue, duration",
                                     "A float tween from the getter's value (read when it starts) to endValue.")
        .function<&TweenManager::fromTo>("FromTo", "setter: fun(value: number), startValue, endValue, duration",
                                         "A float tween from startValue to endValue.")
        .function<&TweenManager::sequence>("Sequence", "A new empty sequence, playing.")
        .function<&killAll>("KillAll", "complete", "Kills every tween (jumping to their ends with complete); returns how many.")
        .function<&TweenManager::pauseAll>("PauseAll", "Pauses every tween; returns how many.")
        .function<&TweenManager::playAll>("PlayAll", "Plays every paused tween; returns how many.")
        .function<&activeCount>("ActiveCount", "The number of tweens playing or paused, sequences' members not counted.");

    struct GameObjectUtilLib {};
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
