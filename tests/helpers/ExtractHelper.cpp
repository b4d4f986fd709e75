// A child process for tests that kill an extraction part-way: runs the first-launch extraction of
// PACKAGE into DEVICE on the simulated clock and exits 0 once it has ended.
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Player.h"
#include "engine/core/SceneObject.h"
#include "engine/core/WorkerPool.h"
#include "shell/Shell.h"
#include "shell/boot/UpdateView.h"

#include <cstdio>

using namespace nacre;

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PACKAGE DEVICE\n", argv[0]);
        return 2;
    }
    Log::setConsoleEnabled(false);
    registerShellTypes();
    Application::setPackagedContentPath(argv[1]);
    Application::setPersistentDataPath(argv[2]);
    auto* view = SceneObject::create("UpdatePanel")->addComponent<UpdateView>();
    Player player;
    auto handle = view->startRoutine(view->beginCopyLocalAssets());
    while (handle.isRunning())
        player.runFrame();
    WorkerPool::waitIdle();
    return view->failedCount() == 0 ? 0 : 1;
}
