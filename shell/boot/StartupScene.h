// What a start-up scene must hold for start-up to run (the boot object, the update screen with its
// elements, the canvas with its three layers), checked before the first frame, and what start-up
// is waiting on at a given moment, so that the desktop player can say so in the terminal.
#pragma once

#include <string>
#include <vector>

namespace nacre {

struct StartupSceneCheck {
    std::vector<std::string> errors;   // start-up cannot run: no boot object, no update screen...
    std::vector<std::string> warnings; // it runs, but something scripts expect is missing
};

// Checks the objects of the loaded scene; `scene` names it in the messages.
StartupSceneCheck checkStartupScene(const std::string& scene);

// What keeps start-up from going on now, answered by the player: the user agreement panel, the
// storage permission notice or the new-package prompt.
enum class StartupWait { None, Agreement, StoragePermission, NewPackage };
StartupWait startupWait();

} // namespace nacre
