#include "FuzzCommon.h"

#include "engine/core/Application.h"
#include "shell/Shell.h"

#include <filesystem>
#include <unistd.h>

namespace nacre::fuzz {

void setUp()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    Log::setConsoleEnabled(false);
    registerShellTypes(); // the engine's types with the shell's, as templates in bundles use both
    // Nothing a target does may write outside a folder of its own.
    auto dir = std::filesystem::temp_directory_path() / ("nacre-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    Application::setPersistentDataPath(dir.string());
    Application::setPackagedContentPath(dir.string());
}

} // namespace nacre::fuzz
