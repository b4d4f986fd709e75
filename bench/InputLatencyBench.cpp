// From a click the system reports to the script's click handler, through the real SDL platform
// (SDL's "dummy" video driver, so no display is needed): a press and a release are pushed into
// SDL's queue between two frames, and the frame loop runs until a Lua listener on a button has
// run. Counter frames_late is how many frames after the first one that polled the events the
// handler ran (target 0: the same frame, one frame of latency); us_to_handler the time from the
// push to the handler, which the frame loop reaches as soon as the next frame begins.
#include "engine/Engine.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Player.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "engine/lua/EngineBindings.h"
#include "engine/lua/LuaBinder.h"
#include "engine/lua/LuaState.h"
#include "engine/platform/sdl/SdlPlatform.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectNode.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

using namespace nacre;
using Steady = std::chrono::steady_clock;

namespace {

Steady::time_point g_handled;
int64_t g_handledFrame = -1;

void BM_ClickToScriptHandler(benchmark::State& state)
{
    Log::setConsoleEnabled(false);
    registerEngineTypes();
    World::get().clear();
    EventSystem::get().reset();
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    std::string error;
    auto platform = SdlPlatform::open({1280, 720, "bench"}, &error);
    if (!platform) {
        state.SkipWithError(error.c_str());
        return;
    }
    auto* canvasObject = SceneObject::create("Canvas", nullptr, std::make_unique<RectNode>());
    canvasObject->addComponent<Canvas>();
    auto* b = SceneObject::create("B", &canvasObject->node(), std::make_unique<RectNode>());
    auto* r = b->nodeAs<RectNode>();
    r->setAnchors({0, 0}, {0, 0});
    r->setPivot({0, 0});
    r->setSizeDelta({200, 100});
    r->setAnchoredPosition({100, 100});
    b->addComponent<Image>();
    b->addComponent<Button>();

    LuaState lua(nullptr);
    lua.openLibraries(false);
    bindEngineTypes(lua);
    struct BenchLib {};
    LuaClass<BenchLib>(lua, "Bench", "")
        .function<[] {
            g_handled = Steady::now();
            g_handledFrame = Time::frameCount();
        }>("Clicked", "");
    lua.start();
    lua.doString("SceneObject.Find('B'):GetComponent('Button').onClick:AddListener(function() Bench.Clicked() end)");

    Player player(std::make_unique<RealClock>());
    int hook = Player::addHook(FramePhase::Poll, [&] { platform->pollEvents(); });
    player.runFrames(2);
    double late = 0, micros = 0;
    int64_t clicks = 0;
    for (auto _ : state) {
        g_handledFrame = -1;
        SDL_Event e{};
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = 150;
        e.button.y = 719 - 150;
        SDL_PushEvent(&e);
        e.type = SDL_MOUSEBUTTONUP;
        SDL_PushEvent(&e);
        auto pushed = Steady::now();
        int64_t firstFrame = Time::frameCount() + 1;
        int frames = 0;
        while (g_handledFrame < 0 && frames < 10) {
            player.runFrame();
            ++frames;
        }
        if (g_handledFrame < 0) {
            state.SkipWithError("the click never reached the script");
            break;
        }
        late += double(g_handledFrame - firstFrame);
        micros += std::chrono::duration<double, std::micro>(g_handled - pushed).count();
        clicks += 1;
        player.runFrame(); // the release's frame ends; the next click starts afresh
    }
    Player::removeHook(hook);
    if (clicks) {
        state.counters["frames_late"] = late / double(clicks);
        state.counters["us_to_handler"] = micros / double(clicks);
    }
    World::get().clear();
    platform.reset();
}
BENCHMARK(BM_ClickToScriptHandler)->Iterations(60)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
