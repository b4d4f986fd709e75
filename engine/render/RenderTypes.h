// Registration of the world rendering component types: cameras and renderers.
#pragma once

namespace nacre {

// Idempotent; called by registerEngineTypes().
void registerRenderTypes();

} // namespace nacre
