#include "shell/Shell.h"

#include "engine/Engine.h"

namespace nacre {

void registerShellTypes()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    registerEngineTypes();
    // Each shell subsystem adds its registration here.
}

} // namespace nacre
