// Registration of the 2D physics component types.
#pragma once

namespace nacre {

// Idempotent; called by registerEngineTypes().
void registerPhysicsTypes();

} // namespace nacre
