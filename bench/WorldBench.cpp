// A game frame of world sprites at 1280 x 720: 2,000 sprite renderers (32 x 32 pixels, a quarter
// of each see-through, as round sprites are) seen by an orthographic camera, 500 of them on
// falling, turning physics bodies in a box and 200 others scaled, turned and tinted by animators.
// Against it, the physical floor of the drawing: the frame cleared and the same pixels copied row
// by row.
#include "engine/Engine.h"
#include "engine/anim/AnimationClip.h"
#include "engine/anim/Animator.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Player.h"
#include "engine/core/World.h"
#include "engine/physics/BoxCollider2D.h"
#include "engine/physics/CircleCollider2D.h"
#include "engine/physics/Physics2D.h"
#include "engine/physics/RigidBody2D.h"
#include "engine/render/Camera.h"
#include "engine/render/FrameBuffer.h"
#include "engine/render/SceneRenderer.h"
#include "engine/render/SpriteRenderer.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

using namespace nacre;

namespace {

constexpr int kSprites = 2000;
constexpr int kBodies = 500;
constexpr int kAnimators = 200;
constexpr int kSide = 32;

// Round sprites: opaque inside the circle, see-through outside (about 21 % of the square), a soft
// rim of partial alpha.
std::vector<SpritePtr> makeSprites()
{
    std::vector<SpritePtr> out;
    for (int k = 0; k < 4; ++k) {
        auto t = std::make_shared<Texture2D>(kSide, kSide);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                float dx = x + 0.5f - kSide / 2.0f, dy = y + 0.5f - kSide / 2.0f;
                float d = std::sqrt(dx * dx + dy * dy);
                uint8_t a = d < 15 ? 255 : d < 16 ? uint8_t((16 - d) * 255) : 0;
                t->setPixel(x, y, {uint8_t(60 * k + 40), uint8_t(255 - x * 4), uint8_t(y * 8), a});
            }
        out.push_back(Sprite::create(t, Rect(0, 0, kSide, kSide), {0.5f, 0.5f}, 100));
    }
    return out;
}

struct Scene {
    std::unique_ptr<Player> player;
    FrameBuffer frame{1280, 720};

    Scene()
    {
        Log::setConsoleEnabled(false);
        registerEngineTypes();
        World::get().clear();
        Physics2D::reset();
        Screen::setResolution(1280, 720);
        player = std::make_unique<Player>();
        // 100 pixels a unit: the view is 12.8 x 7.2 units around the origin.
        SceneObject* eye = SceneObject::create("Main Camera");
        eye->node().setPosition({0, 0, -10});
        auto* cam = eye->addComponent<Camera>();
        cam->setOrthographic(true);
        cam->setOrthographicSize(3.6f);
        auto sprites = makeSprites();
        // A one-second loop over scale, rotation and the renderer's colour, so that every
        // animated sprite is drawn turned, scaled and tinted.
        std::string error;
        auto clip = AnimationClip::parse(R"({"loop": true, "length": 1, "tracks": [
            {"property": "scale", "keys": [[0, 1], [0.5, 1.2], [1, 1]], "interpolation": "smooth"},
            {"property": "rotation", "keys": [[0, 0], [1, 360]]},
            {"property": "color", "keys": [[0, [1, 1, 1, 1]], [1, [1, 0.5, 0.5, 0.8]]]}]})",
                                         "bench", {}, nullptr, &error);
        clip->setName("bob");
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> x(-6.2f, 6.2f), y(-3.4f, 3.4f), turn(0, 360);
        for (int i = 0; i < kSprites; ++i) {
            SceneObject* o = SceneObject::create("s" + std::to_string(i));
            o->node().setPosition({x(rng), y(rng), 0});
            auto* r = o->addComponent<SpriteRenderer>();
            r->setSprite(sprites[size_t(i) % sprites.size()]);
            r->sortingOrder = i % 3;
            if (i < kBodies) {
                o->node().setLocalEulerAngles({0, 0, turn(rng)});
                o->addComponent<RigidBody2D>();
                o->addComponent<CircleCollider2D>()->setRadius(0.15f);
            } else if (i < kBodies + kAnimators) {
                o->addComponent<Animator>()->setClips({clip});
            }
        }
        // The box the bodies fall into.
        for (auto [px, py, w, h] : {std::array<float, 4>{0, -3.7f, 13, 0.2f}, {-6.5f, 0, 0.2f, 8}, {6.5f, 0, 0.2f, 8}}) {
            SceneObject* wall = SceneObject::create("wall");
            wall->node().setPosition({px, py, 0});
            wall->addComponent<BoxCollider2D>()->setSize({w, h});
        }
        player->runFrames(2);
    }
    ~Scene() { World::get().clear(); }
};

// Both frame benchmarks run the same 300 frames (5 s of game: the bodies fall, land and pile up),
// so that the frame is the simulation plus the drawing.
constexpr int kFrames = 300;

// The frame the player runs (physics steps, updates) and its drawing, as the window draws it.
void BM_WorldFrame(benchmark::State& state)
{
    Scene scene;
    for (auto _ : state) {
        scene.player->runFrame();
        SceneRenderer::shared().render(scene.frame);
    }
    state.counters["drawn"] = double(SceneRenderer::shared().drawnLastFrame());
}
BENCHMARK(BM_WorldFrame)->Unit(benchmark::kMillisecond)->Iterations(kFrames);

// The frame without its drawing: physics, animators and the rest of the player's frame.
void BM_WorldSimulate(benchmark::State& state)
{
    Scene scene;
    for (auto _ : state)
        scene.player->runFrame();
}
BENCHMARK(BM_WorldSimulate)->Unit(benchmark::kMillisecond)->Iterations(kFrames);

// The drawing alone.
void BM_WorldDraw(benchmark::State& state)
{
    Scene scene;
    for (auto _ : state)
        SceneRenderer::shared().render(scene.frame);
}
BENCHMARK(BM_WorldDraw)->Unit(benchmark::kMillisecond);

// The drawing alone with every sprite unturned and unscaled, then with every sprite turned: what
// turning costs.
void drawTurnedBy(benchmark::State& state, bool turned)
{
    Scene scene;
    int i = 0;
    for (SceneObject* o : World::get().roots())
        if (o->getComponent<SpriteRenderer>()) {
            o->node().setLocalEulerAngles({0, 0, turned ? float(37 + 11 * (i++ % 7)) : 0.0f});
            if (!turned)
                o->node().setLocalScale({1, 1, 1});
        }
    for (auto _ : state)
        SceneRenderer::shared().render(scene.frame);
}
void BM_WorldDrawUnturned(benchmark::State& state) { drawTurnedBy(state, false); }
BENCHMARK(BM_WorldDrawUnturned)->Unit(benchmark::kMillisecond);
void BM_WorldDrawTurned(benchmark::State& state) { drawTurnedBy(state, true); }
BENCHMARK(BM_WorldDrawTurned)->Unit(benchmark::kMillisecond);

// The floor: clearing the frame and copying 2,000 sprites' rows of pixels into it.
void BM_WorldDrawFloor(benchmark::State& state)
{
    FrameBuffer frame(1280, 720);
    std::vector<uint8_t> texels(size_t(kSide) * kSide * 4, 200);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> x(0, 1280 - kSide), y(0, 720 - kSide);
    std::vector<std::pair<int, int>> at;
    for (int i = 0; i < kSprites; ++i)
        at.emplace_back(x(rng), y(rng));
    for (auto _ : state) {
        frame.clear({0, 0, 0, 1});
        for (auto [px, py] : at)
            for (int r = 0; r < kSide; ++r)
                std::memcpy(frame.row(py + r) + size_t(px) * 4, texels.data() + size_t(r) * kSide * 4, kSide * 4);
        benchmark::DoNotOptimize(frame.pixels().data());
    }
}
BENCHMARK(BM_WorldDrawFloor)->Unit(benchmark::kMillisecond);

} // namespace
