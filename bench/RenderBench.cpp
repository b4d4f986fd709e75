// Drawing the example's update screen into a 1280 x 720 frame with the software renderer.
#include "shell/Shell.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Player.h"
#include "engine/core/SceneManager.h"
#include "engine/core/World.h"
#include "engine/device/desktop/DesktopDevice.h"
#include "engine/render/CanvasRenderer.h"
#include "engine/render/FrameBuffer.h"

#include <benchmark/benchmark.h>

using namespace nacre;

namespace {

// Sets up the scene and runs one player frame before timing, so the loop measures only repeated
// renders into one reused frame buffer and no further player frames.
void BM_RenderUpdateScreen(benchmark::State& state)
{
    Log::setConsoleEnabled(false);
    registerShellTypes();
    installDesktopDevice();
    World::get().clear();
    // Matches the frame buffer's size below.
    Screen::setResolution(1280, 720);
    SceneManager::loadSceneNow(NACRE_SOURCE_DIR "/examples/hello/scenes/start.json", 0);
    Player player;
    player.runFrame();
    FrameBuffer frame(1280, 720);
    CanvasRenderer renderer;
    for (auto _ : state)
        renderer.render(frame);
    // The world is reached through a global accessor, so it is emptied for whatever runs next.
    World::get().clear();
}
BENCHMARK(BM_RenderUpdateScreen)->Unit(benchmark::kMillisecond);

} // namespace
