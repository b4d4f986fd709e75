// Start-up of the engine layer: registers every engine component type once.
#pragma once

namespace nacre {

// Idempotent. Scene files and templates can name engine types only after this.
void registerEngineTypes();

} // namespace nacre
