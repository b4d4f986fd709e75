// The tweening library in script: the manager, tweens and sequences, tweens of numbers, vectors,
// colours, rectangles, rotations and text, path tweens, and the enumerations that shape them.
#include "engine/lua/EngineBindings.h"
#include "engine/lua/LuaBinder.h"
#include "engine/lua/LuaDelegate.h"
#include "engine/lua/LuaState.h"
#include "engine/tween/PathTweener.h"
#include "engine/tween/RotationTweener.h"
#include "engine/tween/TextTweener.h"
#include "engine/tween/TweenManager.h"

#include <optional>

namespace nacre {

namespace {

using TweenP = std::shared_ptr<Tween>;

// An omitted loopType means Restart. The count is passed on unchanged, so 3 plays three loops in
// all, not three repeats after the first.
void setLoops(Tween& t, int loops, std::optional<LoopType> type) { t.setLoops(loops, type.value_or(LoopType::Restart)); }
void setEase(Tween& t, Ease e) { t.setEase(e); }
void setDelay(Tween& t, float s) { t.setDelay(s); }
void setUpdate(Tween& t, bool unscaled) { t.setUpdate(unscaled); }
void setAutoKill(Tween& t, bool v) { t.setAutoKill(v); }
// One template serves all the tween's events: the member function to call is a template argument,
// so on<&Tween::onStart> and on<&Tween::onKill> are separate plain functions the binder can take.
// The Tween& the member returns for chaining in C++ is dropped.
template <Tween& (Tween::*On)(TweenCallback)>
void on(Tween& t, TweenCallback f)
{
    (t.*On)(std::move(f));
}
// Without the argument the tween stops where it is and its value stays half-way; Kill(true) takes
// it to its end first. Omitted and false mean the same.
void kill(Tween& t, std::optional<bool> complete) { t.kill(complete.value_or(false)); }
// Without andPlay the flag is false, so a script that wants the tween to run on after the jump has
// to ask for it.
void gotoTime(Tween& t, float s, std::optional<bool> andPlay) { t.gotoTime(s, andPlay.value_or(false)); }

// The sequence functions take a tween by its shared handle, the same one the script holds, where
// the functions above need no more than a reference for the length of the call.
void append(Sequence& s, const TweenP& t) { s.append(t); }
void appendInterval(Sequence& s, float v) { s.appendInterval(v); }
void appendCallback(Sequence& s, TweenCallback f) { s.appendCallback(std::move(f)); }
// The position depends on what was added last, so the order of calls matters. After appending A (1
// second) and B (2 seconds), joining C starts it at 1 second, together with B.
void join(Sequence& s, const TweenP& t) { s.join(t); }
void prepend(Sequence& s, const TweenP& t) { s.prepend(t); }
void prependInterval(Sequence& s, float v) { s.prependInterval(v); }
// The time comes first and the tween second, as the script passes them. Unlike join, this does not
// depend on the item added last.
void insert(Sequence& s, float at, const TweenP& t) { s.insert(at, t); }
void insertCallback(Sequence& s, float at, TweenCallback f) { s.insertCallback(at, std::move(f)); }

// As with kill, leaving out the argument ends the tweens where they are. The count of tweens
// killed goes back to the script.
int killAll(std::optional<bool> complete) { return TweenManager::killAll(complete.value_or(false)); }
// The count is converted to double so that it reaches Lua as an ordinary number.
double activeCount() { return double(TweenManager::activeCount()); }

// A played tween of any value type from a getter, a setter, an end value and a duration.
template <class T>
std::shared_ptr<ValueTweener<T>> to(typename ValueTweener<T>::Getter getter, typename ValueTweener<T>::Setter setter,
                                    T endValue, float duration)
{
    // The tweener is made and handed to the manager in one step, so a script has no separate call
    // to start it. The result keeps its exact type, which gives the script value, startValue and
    // endValue besides the common tween methods. Getter and setter are moved, as they are this
    // function's own copies.
    return TweenManager::play(ValueTweener<T>::make(std::move(getter), std::move(setter), endValue, duration));
}

// The getter and setter deal in quaternions, but the end is given in Euler degrees, because a
// quaternion cannot tell two full turns from none.
std::shared_ptr<RotationTweener> toRotation(RotationTweener::Getter getter, RotationTweener::Setter setter,
                                            Vector3 endEuler, float duration, std::optional<RotateMode> mode)
{
    // Fast applies when the mode is left out. It takes the shortest way, so from no rotation an
    // end of y = 720 shows no turn, while FastBeyond360 makes two full turns to the same end.
    return TweenManager::play(RotationTweener::make(std::move(getter), std::move(setter), endEuler, duration,
                                                    mode.value_or(RotateMode::Fast)));
}

std::shared_ptr<TextTweener> toText(TextTweener::Getter getter, TextTweener::Setter setter, std::string endValue,
                                    float duration)
{
    // The text is this function's own copy, so it is moved along with the two functions instead of
    // being copied again.
    return TweenManager::play(TextTweener::make(std::move(getter), std::move(setter), std::move(endValue), duration));
}

// The optional arguments are positional: to give a resolution while keeping the default type and
// mode, a script passes nil for those two.
std::shared_ptr<PathTweener> path(PathTweener::Getter getter, PathTweener::Setter setter, std::vector<Vector3> waypoints,
                                  float duration, std::optional<PathType> type, std::optional<PathMode> mode,
                                  std::optional<int> resolution)
{
    // The defaults are filled in here, so PathTweener::make receives a value for each argument:
    // straight lines, Full3D and 10 samples per segment. The script's resolution is passed on as
    // it is. The waypoints do not include the starting point, which comes from the getter.
    return TweenManager::play(PathTweener::make(std::move(getter), std::move(setter), std::move(waypoints), duration,
                                                type.value_or(PathType::Linear), mode.value_or(PathMode::Full3D),
                                                resolution.value_or(10)));
}

// Registers one script class per value type, all with the same three read-only properties. Each T
// is a separate C++ type and so needs its own script name. Tween has to be registered before this
// is called, as it is named as the base.
template <class T>
void bindValueTweener(LuaState& state, const char* name, const char* text)
{
    using V = ValueTweener<T>;
    // The word template before readonly is required because the class depends on T; without it the
    // compiler would read the following < as a comparison.
    LuaClass<V, Tween>(state, name, text)
        .template readonly<&V::value>("value", "The value last handed to the setter.")
        .template readonly<&V::startValue>("startValue", "Where it started (read from the getter when it started).")
        .template readonly<&V::endValue>("endValue", "Where it ends.");
}

} // namespace

// The enumerations come first, then Tween, then the classes derived from it, then the delegate
// types and the manager that makes the tweens. Of this order, Tween before its derived classes is
// the part that must be kept.
void bindTweenTypes(LuaState& state)
{
    // The names are what scripts write, as in Ease.OutQuad, so renaming one breaks scripts even
    // when the C++ name stays. Entries without a text follow the In and Out pattern explained in
    // the description.
    LuaEnum<Ease>(state, "Ease", "The curve a tween follows from start to end (In: slow start, Out: slow end).")
        .value("Linear", Ease::Linear, "An even pace.")
        .value("InSine", Ease::InSine)
        .value("OutSine", Ease::OutSine)
        .value("InOutSine", Ease::InOutSine)
        .value("InQuad", Ease::InQuad)
        .value("OutQuad", Ease::OutQuad, "The default.")
        .value("InOutQuad", Ease::InOutQuad)
        .value("InCubic", Ease::InCubic)
        .value("OutCubic", Ease::OutCubic)
        .value("InOutCubic", Ease::InOutCubic)
        .value("InQuart", Ease::InQuart)
        .value("OutQuart", Ease::OutQuart)
        .value("InOutQuart", Ease::InOutQuart)
        .value("InQuint", Ease::InQuint)
        .value("OutQuint", Ease::OutQuint)
        .value("InOutQuint", Ease::InOutQuint)
        .value("InExpo", Ease::InExpo)
        .value("OutExpo", Ease::OutExpo)
        .value("InOutExpo", Ease::InOutExpo)
        .value("InCirc", Ease::InCirc)
        .value("OutCirc", Ease::OutCirc)
        .value("InOutCirc", Ease::InOutCirc)
        .value("InElastic", Ease::InElastic, "Winds up like a spring before it goes.")
        .value("OutElastic", Ease::OutElastic, "Overshoots and settles like a spring.")
        .value("InOutElastic", Ease::InOutElastic)
        .value("InBack", Ease::InBack, "Backs up a little before it goes.")
        .value("OutBack", Ease::OutBack, "Overshoots a little and comes back.")
        .value("InOutBack", Ease::InOutBack)
        .value("InBounce", Ease::InBounce)
        .value("OutBounce", Ease::OutBounce, "Bounces to a stop at the end.")
        .value("InOutBounce", Ease::InOutBounce);
    // For a tween from 0 to 10 with three loops, Restart runs 0 to 10 three times; Yoyo runs 0 to
    // 10, 10 to 0, 0 to 10; Incremental runs 0 to 10, 10 to 20, 20 to 30.
    LuaEnum<LoopType>(state, "LoopType", "How a tween plays its loops after the first.")
        .value("Restart", LoopType::Restart, "Each loop starts again from the start.")
        .value("Yoyo", LoopType::Yoyo, "Every other loop plays backwards.")
        .value("Incremental", LoopType::Incremental, "Each loop goes on from where the last ended.");
    // The first two modes read the end value as the rotation to arrive at; the two Add modes read
    // it as a turn to apply on top of the starting rotation.
    LuaEnum<RotateMode>(state, "RotateMode", "How a rotation tween turns to its end value (Euler degrees).")
        .value("Fast", RotateMode::Fast, "The shortest way; never more than 180 degrees.")
        .value("FastBeyond360", RotateMode::FastBeyond360, "Through every degree of the Euler angles: 720 is two turns.")
        .value("WorldAxisAdd", RotateMode::WorldAxisAdd, "Adds the turn about the world's axes.")
        .value("LocalAxisAdd", RotateMode::LocalAxisAdd, "Adds the turn about the rotation's own axes.");
    // Linear is what Path uses when the type is left out.
    LuaEnum<PathType>(state, "PathType", "The line a path tween follows through its waypoints.")
        .value("Linear", PathType::Linear, "Straight lines from point to point.")
        .value("CatmullRom", PathType::CatmullRom, "A smooth curve through every point.");
    // The mode affects the rotation handed to the setter given to SetLookAhead, not the points of
    // the path. Full3D is the default in Path, so a flat game has to name one of the 2D modes.
    LuaEnum<PathMode>(state, "PathMode", "How a path tween turns what it orients (SetLookAhead).")
        .value("Ignore", PathMode::Ignore, "No turning.")
        .value("Full3D", PathMode::Full3D, "Forward (z) along the path, up staying up.")
        .value("TopDown2D", PathMode::TopDown2D, "About y only: forward (z) along the path on the ground.")
        .value("Sidescroller2D", PathMode::Sidescroller2D, "About z only: right (x) along the path on the screen.");

    // What is bound here reaches sequences and all tweeners through the base class. Elapsed and
    // Duration measure different things: with a delay of 1 second and loops of 2 seconds, the
    // middle of the second loop has Elapsed at 4 while Duration stays 2.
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
    // Since a Sequence is itself a Tween, it can be appended to or inserted in another one, and
    // SetLoops or OnComplete on it apply to the timeline as a whole.
    LuaClass<Sequence, Tween>(state, "Sequence", "Tweens, intervals and callbacks on one timeline, played in order.")
        .method<&append>("Append", "tween", "Adds the tween at the end.")
        .method<&appendInterval>("AppendInterval", "seconds", "Adds a pause at the end.")
        .method<&appendCallback>("AppendCallback", "callback: fun()", "Adds a call at the end.")
        .method<&join>("Join", "tween", "Adds the tween at the start of the last added item.")
        .method<&prepend>("Prepend", "tween", "Adds the tween at the start, moving everything later.")
        .method<&prependInterval>("PrependInterval", "seconds", "Adds a pause at the start, moving everything later.")
        .method<&insert>("Insert", "at, tween", "Adds the tween at a time.")
        .method<&insertCallback>("InsertCallback", "at, callback: fun()", "Adds a call at a time.");
    // The number tween has the plain name Tweener; the other value types carry their type in the
    // name.
    bindValueTweener<float>(state, "Tweener", "A number tween: moves one value to an end value, handing each value to a setter.");
    bindValueTweener<Vector2>(state, "Vector2Tweener", "A tween of a two-component vector.");
    bindValueTweener<Vector3>(state, "Vector3Tweener", "A tween of a three-component vector.");
    bindValueTweener<Vector4>(state, "Vector4Tweener", "A tween of a four-component vector.");
    bindValueTweener<Color>(state, "ColorTweener", "A tween of a colour, alpha included.");
    bindValueTweener<Rect>(state, "RectTweener", "A tween of a rectangle: corner and size.");
    // This one does not go through bindValueTweener, so scripts can read value and mode but find
    // no startValue or endValue. The value is a quaternion, although the end was given in Euler
    // degrees.
    LuaClass<RotationTweener, Tween>(state, "RotationTweener", "A tween of a rotation, turned as its RotateMode says.")
        .readonly<&RotationTweener::value>("value", "The rotation last handed to the setter.")
        .readonly<&RotationTweener::mode>("mode", "Its RotateMode.");
    // With a start of "aaaa" and an end of "bbbb", a step at which two characters are done hands
    // the setter "bbaa".
    LuaClass<TextTweener, Tween>(state, "TextTweener",
                                 "A tween of a text: the end text replaces the start's characters from the left.")
        .readonly<&TextTweener::value>("value", "The text last handed to the setter.");
    // PointAt measures by length and not by waypoint: on a path 10 units long, 0.25 is the point
    // 2.5 units along, whichever segment that falls in. A played tween begins on a later frame, so
    // SetClosed has its effect when called right after Path, in the same frame.
    LuaClass<PathTweener, Tween>(state, "PathTweener", "Moves a point through waypoints at an even speed.")
        .readonly<&PathTweener::value>("value", "The point last handed to the setter.")
        .readonly<&PathTweener::pathLength>("pathLength", "The path's length, once it started (0 before).")
        .readonly<&PathTweener::type>("type", "Its PathType.")
        .readonly<&PathTweener::mode>("mode", "Its PathMode.")
        .method<[](PathTweener& p, float f) { return p.pointAt(f); }>("PointAt", "fraction",
                                                                      "The point at that fraction (0 to 1) of the path's length.")
        .method<[](PathTweener& p, bool closed) { p.setClosed(closed); }>(
            "SetClosed", "closed", "Ends where it started (before it starts).")
        .method<[](PathTweener& p, float lookAhead, PathTweener::OrientSetter setter) { p.setLookAhead(lookAhead, std::move(setter)); }>(
            "SetLookAhead", "lookAhead, setter: fun(rotation: Quaternion)",
            "Hands the setter a rotation facing that fraction of the path ahead, turned as the PathMode says.");

    // Delegate constructors for the library's callback types; a plain function serves as well.
    struct Delegate {
        // The global name by which scripts construct the delegate.
        const char* name;
        // The signature as text for the script's type description. It has to be kept in step with
        // the C++ callback by hand, as nothing here compares the two.
        const char* callback;
        const char* text;
    };
    // The table is static and its members point to string literals, so the pointers stay valid for
    // the whole run. A new callback type needs just another row.
    static const Delegate kDelegates[] = {
        {"TweenCallback", "fun()", "A tween's callback."},
        {"TweenCallbackInt", "fun(value: integer)", "A tween's callback taking an integer."},
        {"TweenGetterFloat", "fun(): number", "Reads a tweened number."},
        {"TweenSetterFloat", "fun(value: number)", "Writes a tweened number."},
        {"TweenGetterInt", "fun(): integer", "Reads a tweened integer."},
        {"TweenSetterInt", "fun(value: integer)", "Writes a tweened integer."},
        {"TweenGetterString", "fun(): string", "Reads a tweened text."},
        {"TweenSetterString", "fun(value: string)", "Writes a tweened text."},
        {"TweenGetterVector2", "fun(): Vector2", "Reads a tweened two-component vector."},
        {"TweenSetterVector2", "fun(value: Vector2)", "Writes a tweened two-component vector."},
        {"TweenGetterVector3", "fun(): Vector3", "Reads a tweened three-component vector."},
        {"TweenSetterVector3", "fun(value: Vector3)", "Writes a tweened three-component vector."},
        {"TweenGetterVector4", "fun(): Vector4", "Reads a tweened four-component vector."},
        {"TweenSetterVector4", "fun(value: Vector4)", "Writes a tweened four-component vector."},
        {"TweenGetterQuaternion", "fun(): Quaternion", "Reads a tweened rotation."},
        {"TweenSetterQuaternion", "fun(value: Quaternion)", "Writes a tweened rotation."},
        {"TweenGetterColor", "fun(): Color", "Reads a tweened colour."},
        {"TweenSetterColor", "fun(value: Color)", "Writes a tweened colour."},
        {"TweenGetterRect", "fun(): Rect", "Reads a tweened rectangle."},
        {"TweenSetterRect", "fun(value: Rect)", "Writes a tweened rectangle."},
        {"TweenGetterRectOffset", "fun(): table", "Reads a tweened rectangle offset."},
        {"TweenSetterRectOffset", "fun(value: table)", "Writes a tweened rectangle offset."},
    };
    // The call takes the text before the callback, the reverse of the field order in Delegate. All
    // three are C strings, so swapping them would compile and mix up help text and signature.
    for (const Delegate& d : kDelegates)
        luaAddDelegateType(luaStateOf(state), d.name, d.text, d.callback);

    struct TweenManagerLib {};
    // Functions of the manager that need no adapting are bound directly. The wrappers above stand
    // in where an argument is optional or the function is a template, whose value type has to be
    // spelled out, as in to<Vector2>, since the binder needs the address of one definite function.
    LuaClass<TweenManagerLib>(state, "TweenManager", "Makes tweens and plays every one once per frame.")
        .function<&TweenManager::to>("To", "getter: fun(): number, setter: fun(value: number), endValue, duration",
                                     "A number tween from the getter's value (read when it starts) to endValue.")
        .function<&TweenManager::fromTo>("FromTo", "setter: fun(value: number), startValue, endValue, duration",
                                         "A number tween from startValue to endValue.")
        .function<&to<Vector2>>("ToVector2", "getter: fun(): Vector2, setter: fun(value: Vector2), endValue, duration",
                                "A tween of a two-component vector from the getter's value to endValue.")
        .function<&to<Vector3>>("ToVector3", "getter: fun(): Vector3, setter: fun(value: Vector3), endValue, duration",
                                "A tween of a three-component vector from the getter's value to endValue.")
        .function<&to<Vector4>>("ToVector4", "getter: fun(): Vector4, setter: fun(value: Vector4), endValue, duration",
                                "A tween of a four-component vector from the getter's value to endValue.")
        .function<&to<Color>>("ToColor", "getter: fun(): Color, setter: fun(value: Color), endValue, duration",
                              "A tween of a colour from the getter's value to endValue.")
        .function<&to<Rect>>("ToRect", "getter: fun(): Rect, setter: fun(value: Rect), endValue, duration",
                             "A tween of a rectangle from the getter's value to endValue.")
        .function<&toRotation>("ToRotation",
                               "getter: fun(): Quaternion, setter: fun(value: Quaternion), endValue, duration, mode",
                               "A rotation tween from the getter's rotation to endValue (Euler degrees), turned as "
                               "the RotateMode says (Fast).")
        .function<&toText>("ToText", "getter: fun(): string, setter: fun(value: string), endValue, duration",
                           "A text tween: endValue takes the getter's text's place, character by character.")
        .function<&path>("Path",
                         "getter: fun(): Vector3, setter: fun(value: Vector3), waypoints, duration, pathType, "
                         "pathMode, resolution",
                         "A path tween from the getter's point through the waypoints (Linear, Full3D); resolution: "
                         "samples per segment for the even speed (10, at most 100).")
        .function<&TweenManager::sequence>("Sequence", "A new empty sequence, playing.")
        .function<&killAll>("KillAll", "complete", "Kills every tween (jumping to their ends with complete); returns how many.")
        .function<&TweenManager::pauseAll>("PauseAll", "Pauses every tween; returns how many.")
        .function<&TweenManager::playAll>("PlayAll", "Plays every paused tween; returns how many.")
        .function<&activeCount>("ActiveCount", "The number of tweens playing or paused, sequences' members not counted.");
}

} // namespace nacre
