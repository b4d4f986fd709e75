/*
 * Runs the registration of each subsystem in a fixed order, the core types first, and keeps a
 * static flag so that later calls do nothing.
 */
#include "engine/Engine.h"

#include "engine/anim/AnimationTypes.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/device/ComplianceKit.h"
#include "engine/physics/PhysicsTypes.h"
#include "engine/render/RenderTypes.h"
#include "engine/tween/TweenManager.h"
#include "engine/ui/UiTypes.h"

namespace nacre {

void registerEngineTypes()
{
    static bool done = false;
    if (done)
        return;
    // Set before the calls below, so a nested call would return at once.
    done = true;
    registerCoreTypes();
    // Each engine subsystem adds its registration here.
    registerUiTypes();
    registerDeviceTypes();
    registerTweenTypes();
    registerAudioTypes();
    registerPhysicsTypes();
    registerAnimationTypes();
    registerRenderTypes();
}

} // namespace nacre
