// Tween speed: one frame's step of many float tweens, of vector, rotation and path tweens beside
// them, and of many sequences of an interval and a callback (the scripts' delayed calls).
#include "engine/core/Time.h"
#include "engine/tween/PathTweener.h"
#include "engine/tween/RotationTweener.h"
#include "engine/tween/TweenManager.h"

#include <benchmark/benchmark.h>

using namespace nacre;

namespace {

void BM_FloatTweensStep(benchmark::State& state)
{
    TweenManager::clear();
    static float sink = 0;
    for (int i = 0; i < state.range(0); ++i)
        TweenManager::fromTo([](float v) { sink += v; }, 0, 100, 1e6f)->setLoops(-1);
    for (auto _ : state) {
        // Tweens made in a frame wait for the next one: each step is a new frame.
        ++Time::state().frameCount;
        TweenManager::update(1.0 / 60, 1.0 / 60);
    }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(state.iterations() * state.range(0));
    TweenManager::clear();
}
BENCHMARK(BM_FloatTweensStep)->Arg(1000)->Arg(10000);

// Every tween endless and long, so each step does the same work.
void stepFrames(benchmark::State& state)
{
    for (auto _ : state) {
        ++Time::state().frameCount;
        TweenManager::update(1.0 / 60, 1.0 / 60);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    TweenManager::clear();
}

void BM_Vector3TweensStep(benchmark::State& state)
{
    TweenManager::clear();
    static Vector3 sink;
    for (int i = 0; i < state.range(0); ++i)
        TweenManager::play(ValueTweener<Vector3>::make([](Vector3 v) { sink = sink + v; }, {}, {1, 2, 3}, 1e6f))
            ->setLoops(-1);
    stepFrames(state);
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_Vector3TweensStep)->Arg(10000);

void BM_RotationTweensStep(benchmark::State& state)
{
    TweenManager::clear();
    static Quaternion sink;
    for (int i = 0; i < state.range(0); ++i)
        TweenManager::play(RotationTweener::make([] { return Quaternion{}; }, [](Quaternion q) { sink = q; },
                                                 {0, 0, 270}, 1e6f, RotateMode::Fast))
            ->setLoops(-1);
    stepFrames(state);
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_RotationTweensStep)->Arg(10000);

// Catmull-Rom through eight points, facing ahead: the dearest tween a script makes.
void BM_PathTweensStep(benchmark::State& state)
{
    TweenManager::clear();
    static Vector3 sink;
    std::vector<Vector3> points;
    for (int k = 0; k < 8; ++k)
        points.push_back({float(k * 10), float((k % 2) * 10), 0});
    for (int i = 0; i < state.range(0); ++i) {
        auto p = PathTweener::make([] { return Vector3{}; }, [](Vector3 v) { sink = sink + v; }, points, 1e6f,
                                   PathType::CatmullRom, PathMode::Sidescroller2D);
        p->setLookAhead(0.01f, [](Quaternion) {});
        TweenManager::play(p)->setLoops(-1);
    }
    stepFrames(state);
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_PathTweensStep)->Arg(1000);

void BM_DelayedCallSequencesStep(benchmark::State& state)
{
    TweenManager::clear();
    static int calls = 0;
    for (int i = 0; i < state.range(0); ++i) {
        auto s = TweenManager::sequence();
        s->appendInterval(1e6f);
        s->appendCallback([] { ++calls; });
    }
    for (auto _ : state) {
        ++Time::state().frameCount;
        TweenManager::update(1.0 / 60, 1.0 / 60);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    TweenManager::clear();
}
BENCHMARK(BM_DelayedCallSequencesStep)->Arg(1000)->Arg(10000);

} // namespace
