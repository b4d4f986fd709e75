// 2D physics and animation per frame: a raycast from Lua among 500 bodies next to the same ray
// in C++ and in Box2D alone (the floor our layers stand on), a step of 500 bodies next to Box2D's
// own step of the same pile, 200 animators posing their objects, and one whole frame of both
// (world drawing, which comes with the world sprites, is not in it yet).
#include "engine/Engine.h"
#include "engine/anim/Animator.h"
#include "engine/core/Log.h"
#include "engine/core/Player.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "engine/lua/EngineBindings.h"
#include "engine/lua/LuaState.h"
#include "engine/physics/BoxCollider2D.h"
#include "engine/physics/CircleCollider2D.h"
#include "engine/physics/Physics2D.h"
#include "engine/physics/RigidBody2D.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectNode.h"

#include <benchmark/benchmark.h>
#include <box2d/box2d.h>

#include <memory>

using namespace nacre;

namespace {

constexpr int kBodies = 500;
constexpr int kAnimators = 200;
constexpr int kRays = 1000;

// Where body i starts: a 25 x 20 grid above a floor 30 units wide, circles and boxes in turn.
Vector2 startOf(int i) { return {-12.0f + float(i % 25), 1.0f + float(i / 25) * 0.8f}; }

void reset()
{
    Log::setConsoleEnabled(false);
    registerEngineTypes();
    World::get().clear();
    Physics2D::reset();
    Time::reset();
}

void makePile()
{
    SceneObject* floor = SceneObject::create("Floor");
    floor->node().setPosition({0, -0.5f, 0});
    floor->addComponent<BoxCollider2D>()->setSize({30, 1});
    for (int i = 0; i < kBodies; ++i) {
        SceneObject* o = SceneObject::create("Body");
        Vector2 p = startOf(i);
        o->node().setPosition({p.x, p.y, 0});
        o->addComponent<RigidBody2D>();
        if (i % 2)
            o->addComponent<CircleCollider2D>()->setRadius(0.3f);
        else
            o->addComponent<BoxCollider2D>()->setSize({0.6f, 0.6f});
    }
    // Half a second of falling: a pile in motion, most bodies touching others.
    for (int i = 0; i < 25; ++i)
        Physics2D::simulate(0.02f);
}

// The same pile in Box2D alone.
std::unique_ptr<b2World> makeBox2DPile()
{
    auto world = std::make_unique<b2World>(b2Vec2(0, -9.81f));
    b2BodyDef fd;
    fd.position.Set(0, -0.5f);
    b2PolygonShape floor;
    floor.SetAsBox(15, 0.5f);
    world->CreateBody(&fd)->CreateFixture(&floor, 0);
    for (int i = 0; i < kBodies; ++i) {
        b2BodyDef d;
        d.type = b2_dynamicBody;
        d.angularDamping = 0.05f;
        Vector2 p = startOf(i);
        d.position.Set(p.x, p.y);
        b2Body* b = world->CreateBody(&d);
        b2FixtureDef f;
        f.density = 1;
        f.friction = 0.4f;
        b2CircleShape circle;
        circle.m_radius = 0.3f;
        b2PolygonShape box;
        box.SetAsBox(0.3f, 0.3f);
        f.shape = i % 2 ? static_cast<b2Shape*>(&circle) : &box;
        b->CreateFixture(&f);
    }
    for (int i = 0; i < 25; ++i)
        world->Step(0.02f, 8, 3);
    return world;
}

void BM_RaycastFromLua(benchmark::State& st)
{
    reset();
    makePile();
    LuaState lua;
    lua.openLibraries(false);
    lua.start();
    bindEngineTypes(lua);
    // From 40 places (each a Vector2 made once): rays straight up past everything (the call's
    // own cost), straight down through the whole pile from above it, and 2-unit rays across it.
    lua.doString(R"(
        local above, inside = {}, {}
        for i = 1, 40 do above[i] = Vector2(-12 + i * 0.6, 30) inside[i] = Vector2(-14 + i * 0.6, 3 + i % 5) end
        local up, down, right = Vector2(0, 1), Vector2(0, -1), Vector2(1, 0)
        function rays(kind, n)
          local from = kind == 2 and inside or above
          local dir = kind == 0 and up or kind == 1 and down or right
          local length = kind == 2 and 2 or nil
          local hits = 0
          for i = 1, n do
            if Physics2D.Raycast(from[i % 40 + 1], dir, length) then hits = hits + 1 end
          end
          return hits
        end)");
    lua_State* L = lua.L();
    for (auto _ : st) {
        lua_getglobal(L, "rays");
        lua_pushinteger(L, st.range(0));
        lua_pushinteger(L, kRays);
        LuaState::call(L, 2, 1);
        benchmark::DoNotOptimize(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    st.SetItemsProcessed(st.iterations() * kRays);
    World::get().clear();
}
BENCHMARK(BM_RaycastFromLua)->ArgName("upDownAcross")->Arg(0)->Arg(1)->Arg(2);

void BM_RaycastFromCpp(benchmark::State& st)
{
    reset();
    makePile();
    int i = 0;
    for (auto _ : st) {
        auto hit = Physics2D::raycast({-12 + float(i++ % 40 + 1) * 0.6f, 30}, {0, -1});
        benchmark::DoNotOptimize(hit);
    }
    st.SetItemsProcessed(st.iterations());
    World::get().clear();
}
BENCHMARK(BM_RaycastFromCpp);

void BM_RaycastBox2DAlone(benchmark::State& st)
{
    auto world = makeBox2DPile();
    struct Closest : b2RayCastCallback {
        b2Fixture* hit = nullptr;
        float ReportFixture(b2Fixture* f, const b2Vec2&, const b2Vec2&, float fraction) override
        {
            hit = f;
            return fraction;
        }
    };
    int i = 0;
    for (auto _ : st) {
        Closest cb;
        float x = -12 + float(i++ % 40 + 1) * 0.6f;
        world->RayCast(&cb, b2Vec2(x, 30), b2Vec2(x, 30 - 1e6f));
        benchmark::DoNotOptimize(cb.hit);
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_RaycastBox2DAlone);

void BM_Step500Bodies(benchmark::State& st)
{
    reset();
    makePile();
    for (auto _ : st)
        Physics2D::simulate(0.02f);
    st.SetItemsProcessed(st.iterations() * kBodies);
    World::get().clear();
}
BENCHMARK(BM_Step500Bodies)->Unit(benchmark::kMicrosecond);

void BM_Step500BodiesBox2DAlone(benchmark::State& st)
{
    auto world = makeBox2DPile();
    for (auto _ : st)
        world->Step(0.02f, 8, 3);
    st.SetItemsProcessed(st.iterations() * kBodies);
}
BENCHMARK(BM_Step500BodiesBox2DAlone)->Unit(benchmark::kMicrosecond);

// 200 objects, each with an animator playing a one-second loop over its own position, rotation
// and scale and the colour of a child image.
void makeAnimators()
{
    std::string error;
    auto clip = AnimationClip::parse(R"({"loop": true, "length": 1, "tracks": [
        {"property": "position", "keys": [[0, [0, 0]], [0.5, [0, 1]], [1, [0, 0]]], "interpolation": "smooth"},
        {"property": "rotation", "keys": [[0, 0], [1, 360]]},
        {"property": "scale", "keys": [[0, 1], [0.5, 1.2], [1, 1]]},
        {"path": "Body", "property": "color", "keys": [[0, [1, 1, 1, 1]], [1, [1, 0.5, 0.5, 0.8]]]}]})",
                                     "bench", {}, nullptr, &error);
    clip->setName("bob");
    for (int i = 0; i < kAnimators; ++i) {
        SceneObject* o = SceneObject::create("Animated");
        SceneObject* body = SceneObject::create("Body", &o->node(), std::make_unique<RectNode>());
        body->addComponent<Image>();
        o->addComponent<Animator>()->setClips({clip});
    }
}

void BM_Animate200Animators(benchmark::State& st)
{
    reset();
    makeAnimators();
    Time::state().delta = 1.0f / 60;
    for (auto _ : st)
        Animator::updateAll();
    st.SetItemsProcessed(st.iterations() * kAnimators);
    World::get().clear();
}
BENCHMARK(BM_Animate200Animators)->Unit(benchmark::kMicrosecond);

// Whole frames at 60 a second, one an iteration: the fixed steps (five for every six frames at
// 0.02 s), the animators and everything else a frame does, without drawing.
void BM_Frame500Bodies200Animators(benchmark::State& st)
{
    reset();
    makePile();
    makeAnimators();
    Player player(std::make_unique<SimulatedClock>(1.0 / 60));
    player.runFrames(6);
    for (auto _ : st)
        player.runFrame();
    World::get().clear();
}
BENCHMARK(BM_Frame500Bodies200Animators)->Unit(benchmark::kMillisecond);

} // namespace
