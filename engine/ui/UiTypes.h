// Registration of the UI toolkit's component types and its frame hooks.
#pragma once

namespace nacre {

// Idempotent; called by registerEngineTypes().
void registerUiTypes();

} // namespace nacre
