// Animation in script: animators with their states, parameters, speed, pause and event
// listeners, and the clip and controller assets they play.
#include "engine/anim/Animator.h"
#include "engine/lua/EngineBindings.h"
#include "engine/lua/LuaBinder.h"
#include "engine/lua/LuaState.h"

#include <stdexcept>

namespace nacre {

namespace {

// The listener calls the script function with the event's argument (nothing, a number or a text)
// through the bridge's one protected call; a script error comes back to the animator as LuaError.
int addEventListener(Animator& a, const std::string& function, LuaFunction f)
{
    // An empty function is refused at registration, so the error surfaces in the script call that
    // passed it. Without this test the lambda below would hold an empty function, and the mistake
    // would only show when the event fires.
    if (!f)
        throw std::invalid_argument("a listener function expected");
    // The lambda captures f by value, so the listener keeps its own LuaFunction for as long as the
    // animator keeps the lambda. The id handed back is the one RemoveEventListener takes; a script
    // that drops it has no other way here to remove the listener.
    return a.addEventListener(function, [f](const AnimationEventArgument& arg) {
        // get_if gives null when the argument holds another alternative, so exactly one branch
        // runs. An event carrying 2.5 calls f(2.5), one carrying "step" calls f("step"), and the
        // remaining case calls f() with no argument. The pointers are dereferenced so that the
        // value is passed on and not its address.
        if (auto* n = std::get_if<double>(&arg))
            f.call(*n);
        else if (auto* s = std::get_if<std::string>(&arg))
            f.call(*s);
        else
            f.call();
    });
}

// A free function taking the controller first, so that the binder can use it as the getter of a
// read-only property. The list is built anew on each read, in the order of c.states(), and is
// empty for a controller without states. A script that needs it often does better to keep the
// result.
std::vector<std::string> stateNames(const AnimatorController& c)
{
    std::vector<std::string> names;
    for (auto& s : c.states())
        names.push_back(s.name);
    return names;
}

} // namespace

// Asset and Behaviour are only named as bases here; this function does not register them. The clip
// and controller come before Animator, whose properties hand them out.
void bindAnimationTypes(LuaState& state)
{
    LuaClass<AnimationClip, Asset>(state, "AnimationClip", "Keyframed curves and events over an object and the objects below it.")
        .readonly<&AnimationClip::length>("length", "Seconds.")
        .readonly<&AnimationClip::isLooping>("isLooping", "Whether it starts again after its length.");
    LuaClass<AnimatorController, Asset>(state, "AnimatorController",
                                        "The states, parameters and transitions an animator runs.")
        .readonly<&stateNames>("stateNames", "The names of its states.");

    using A = Animator;
    // Properties with a getter and a setter go through the setter, while unscaledTime names one
    // member that is read and written directly. Play and CrossFade list a second callable for
    // calls without normalizedTime: Play("run") reaches a.play(s), which lets C++ fill in the
    // default, because a default argument is lost when the function is bound by pointer.
    LuaClass<Animator, Behaviour>(state, "Animator", "Plays clips on its object and the objects below it.")
        .property<&A::controller, &A::setController>("controller", "The state machine; a new one starts from its default state.")
        .property<&A::clips, &A::setClips>("clips", "Without a controller: one state per clip, named after it.")
        .property<&A::speed, &A::setSpeed>("speed", "A multiplier of time; negative plays backwards.")
        .property<&A::unscaledTime>("unscaledTime", "Whether it steps on unscaled time (plays on while the game is paused).")
        .readonly<&A::isPaused>("isPaused", "Whether it is paused.")
        .readonly<&A::currentState>("currentState", "The state playing (during a cross-fade, the one faded from).")
        .readonly<&A::normalizedTime>("normalizedTime", "The current state's time over its clip's length, loops counted.")
        .readonly<&A::isInTransition>("isInTransition", "Whether a cross-fade is running.")
        .readonly<&A::currentClip>("currentClip", "The current state's clip, or nil.")
        .method<&A::pause>("Pause", "Stops moving and posing.")
        .method<&A::resume>("Resume", "Goes on after Pause.")
        .method<&A::play, [](A& a, const std::string& s) { a.play(s); }>("Play", "state, normalizedTime",
                                                                           "Starts a state at once.")
        .method<&A::crossFade, [](A& a, const std::string& s, float d) { a.crossFade(s, d); }>(
            "CrossFade", "state, duration, normalizedTime", "Fades to a state over the seconds given.")
        .method<&A::hasState>("HasState", "state", "Whether it has a state of that name.")
        .method<&A::setFloat>("SetFloat", "name, value", "Sets a float parameter.")
        .method<&A::getFloat>("GetFloat", "name", "A float parameter.")
        .method<&A::setInteger>("SetInteger", "name, value", "Sets an int parameter.")
        .method<&A::getInteger>("GetInteger", "name", "An int parameter.")
        .method<&A::setBool>("SetBool", "name, value", "Sets a bool parameter.")
        .method<&A::getBool>("GetBool", "name", "A bool parameter.")
        .method<&A::setTrigger>("SetTrigger", "name", "Sets a trigger until a transition takes it.")
        .method<&A::resetTrigger>("ResetTrigger", "name", "Clears a trigger.")
        .method<&A::update>("Update", "seconds", "Steps by the seconds given (times the speed) now, as the frame does.")
        .method<&A::rebind>("Rebind", "Looks the animated objects up again.")
        .method<&addEventListener>("AddEventListener", "functionName, listener: fun(argument: any)",
                                   "Calls the listener with the event's argument for the events of that function name; returns an id.")
        .method<&A::removeEventListener>("RemoveEventListener", "id", "Removes a listener by its id.");
}

} // namespace nacre
