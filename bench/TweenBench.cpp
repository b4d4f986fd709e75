// Tween speed: one frame's step of many float tweens, and of many sequences of an interval and a
// callback (the scripts' delayed calls).
#include "engine/core/Time.h"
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
