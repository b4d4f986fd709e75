// The UI toolkit's widgets in script: their main properties and events.
#include "engine/lua/EngineBindings.h"

namespace nacre {

void bindUiTypes(LuaState&) {}

} // namespace nacre
