// One frame over a scene of 10,000 objects with 1,000 behaviours and 1,000 running routines.
#include "engine/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Player.h"
#include "engine/core/Routine.h"
#include "engine/core/World.h"

#include <benchmark/benchmark.h>

using namespace nacre;

namespace {

// Gives a frame two kinds of work for each instance: an update that moves its node and a routine
// to resume.
struct Spinner : Behaviour {
    float angle = 0;
    int ticks = 0;
    void update() override
    {
        angle += 1.0f;
        node().setLocalEulerAngles({0, 0, angle});
    }
    Routine loop()
    {
        // Never finishes by itself; the co_await hands control back, without which the first
        // resume would not return.
        for (;;) {
            ++ticks;
            co_await NextFrame{};
        }
    }
};

void BM_Frame(benchmark::State& state)
{
    Log::setConsoleEnabled(false);
    registerEngineTypes();
    World::get().clear();
    Player player;
    // 100 roots of 100 objects in chains of 10, every tenth object with a behaviour and a routine.
    int made = 0;
    for (int r = 0; r < 100; ++r) {
        SceneObject* root = SceneObject::create("root" + std::to_string(r));
        ++made;
        // Eleven chains of nine objects plus the root make 100, and 100 roots make 10,000.
        for (int c = 0; c < 11; ++c) {
            Node* parent = &root->node();
            for (int d = 0; d < 9 && made < 10000; ++d) {
                SceneObject* o = SceneObject::create("o", parent);
                parent = &o->node();
                // Roots are counted as 1, 101, 201 and so on, never a multiple of ten, so the
                // 1,000 spinners all sit below them.
                if (++made % 10 == 0) {
                    auto* s = o->addComponent<Spinner>();
                    s->startRoutine(s->loop());
                }
            }
        }
    }
    // One frame outside the loop keeps first-frame work out of the time.
    player.runFrame();
    for (auto _ : state)
        player.runFrame();
    state.counters["objects"] = double(World::get().objectCount());
    World::get().clear();
}
BENCHMARK(BM_Frame)->Unit(benchmark::kMicrosecond);

} // namespace
