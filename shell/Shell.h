// Start-up of the shell layer: registers every shell component type once.
#pragma once

namespace nacre {

// Idempotent; also registers the engine's types.
void registerShellTypes();

} // namespace nacre
