/*
 * Makes Animator known to the component registry, with its settings as named fields, and hooks its
 * update into the player's Animation phase.
 */
#include "engine/anim/AnimationTypes.h"

#include "engine/anim/Animator.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/Player.h"

namespace nacre {

void registerAnimationTypes()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // The clip list holds clips: a bare {"asset": name} means the clip of that name.
    FieldInfo clips;
    clips.name = "clips";
    clips.get = [](const Component& c) { return ValueTraits<std::vector<AnimationClipPtr>>::to(static_cast<const Animator&>(c).clips()); };
    // Converts into a local list first, so the animator receives its clips in one setClips call.
    clips.set = [](Component& c, const Value& v) {
        std::vector<AnimationClipPtr> list;
        ValueTraits<std::vector<AnimationClipPtr>>::from(v, list);
        static_cast<Animator&>(c).setClips(std::move(list));
    };
    clips.assetKind = AnimationClip::kKind;
    ComponentRegistry::add<Animator>("Animator")
        .property<Animator, AnimatorControllerPtr>("controller", &Animator::controller, &Animator::setController)
        .rawField(std::move(clips))
        .property<Animator, float>("speed", &Animator::speed, &Animator::setSpeed)
        .field("unscaledTime", &Animator::unscaledTime);
    // Sits behind the done flag with the registration: a second hook would run Animator::updateAll
    // once more in the same phase.
    static int hook = Player::addHook(FramePhase::Animation, [] { Animator::updateAll(); });
    (void)hook;
}

} // namespace nacre
