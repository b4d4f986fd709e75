// A child process for tests that kill the content update part-way: runs one whole start
// (ContentUpdate::StartLoad) of PACKAGE into DEVICE against the update server URL, on the
// simulated clock, and exits 0 once it has ended. With NACRE_TEST_KILL_AT=<step>:<n> it ends itself
// with SIGKILL at the n-th step of that name (see DeviceContent::onStep).
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Player.h"
#include "engine/core/SceneObject.h"
#include "engine/core/WorkerPool.h"
#include "engine/device/Permissions.h"
#include "shell/Shell.h"
#include "shell/boot/ContentUpdate.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace nacre;

namespace {

struct AllGranted : Permissions {
    bool isGranted(const std::string&) override { return true; }
    void request(const std::string&) override {}
};

std::string g_step;
long g_at = 0;
std::atomic<long> g_seen{0};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s PACKAGE DEVICE URL\n", argv[0]);
        return 2;
    }
    if (const char* kill = std::getenv("NACRE_TEST_KILL_AT")) {
        const char* colon = std::strchr(kill, ':');
        g_step.assign(kill, colon ? size_t(colon - kill) : std::strlen(kill));
        g_at = colon ? std::atol(colon + 1) : 1;
        DeviceContent::onStep = [](const char* step) {
            if (g_step == step && ++g_seen == g_at)
                std::raise(SIGKILL);
        };
    }
    Log::setConsoleEnabled(std::getenv("NACRE_TEST_LOG") != nullptr);
    registerShellTypes();
    Application::setPackagedContentPath(argv[1]);
    Application::setPersistentDataPath(argv[2]);
    Permissions::setInstance(std::make_unique<AllGranted>());
    auto* update = SceneObject::create("Updater")->addComponent<ContentUpdate>();
    update->updateUrl = argv[3];
    update->limits.backoff = 0.01;
    Player player;
    auto handle = update->startRoutine(update->StartLoad());
    while (handle.isRunning())
        player.runFrame();
    WorkerPool::waitIdle();
    return update->failedCount() == 0 ? 0 : 1;
}
