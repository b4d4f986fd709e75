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
    if (!f)
        throw std::invalid_argument("a listener function expected");
    return a.addEventListener(function, [f](const AnimationEventArgument& arg) {
        if (auto* n = std::get_if<double>(&arg))
            f.call(*n);
        else if (auto* s = std::get_if<std::string>(&arg))
            f.call(*s);
        else
            f.call();
    });
}

std::vector<std::string> stateNames(const AnimatorController& c)
{
    std::vector<std::string> names;
    for (auto& s : c.states())
        names.push_back(s.name);
    return names;
}

} // namespace

void bindAnimationTypes(LuaState& state)
{
    LuaClass<AnimationClip, Asset>(state, "AnimationClip")
        .readonly<&AnimationClip::length>("length")
        .readonly<&AnimationClip::isLooping>("isLooping");
    LuaClass<AnimatorController, Asset>(state, "AnimatorController").readonly<&stateNames>("stateNames");

    using A = Animator;
    LuaClass<Animator, Behaviour>(state, "Animator")
        .property<&A::controller, &A::setController>("controller")
        .property<&A::clips, &A::setClips>("clips")
        .property<&A::speed, &A::setSpeed>("speed")
        .property<&A::unscaledTime>("unscaledTime")
        .readonly<&A::isPaused>("isPaused")
        .readonly<&A::currentState>("currentState")
        .readonly<&A::normalizedTime>("normalizedTime")
        .readonly<&A::isInTransition>("isInTransition")
        .readonly<&A::currentClip>("currentClip")
        .method<&A::pause>("Pause")
        .method<&A::resume>("Resume")
        .method<&A::play, [](A& a, const std::string& s) { a.play(s); }>("Play")
        .method<&A::crossFade, [](A& a, const std::string& s, float d) { a.crossFade(s, d); }>("CrossFade")
        .method<&A::hasState>("HasState")
        .method<&A::setFloat>("SetFloat")
        .method<&A::getFloat>("GetFloat")
        .method<&A::setInteger>("SetInteger")
        .method<&A::getInteger>("GetInteger")
        .method<&A::setBool>("SetBool")
        .method<&A::getBool>("GetBool")
        .method<&A::setTrigger>("SetTrigger")
        .method<&A::resetTrigger>("ResetTrigger")
        .method<&A::update>("Update")
        .method<&A::rebind>("Rebind")
        .method<&addEventListener>("AddEventListener")
        .method<&A::removeEventListener>("RemoveEventListener");
}

} // namespace nacre
