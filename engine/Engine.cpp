#include "engine/Engine.h"

#include "engine/core/ComponentRegistry.h"

namespace nacre {

void registerEngineTypes()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    registerCoreTypes();
    // Each engine subsystem adds its registration here.
}

} // namespace nacre
