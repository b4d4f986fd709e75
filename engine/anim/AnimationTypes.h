// Registration of the animation component types and the frame's animation phase.
#pragma once

namespace nacre {

// Idempotent; called by registerEngineTypes().
void registerAnimationTypes();

} // namespace nacre
