// Audio: the cost of one frame's mixing (800 frames at 48 kHz) for 8 to 64 sounding sources of
// mixed rates, and the frame in which a clip first plays (play and one frame's mix), WAV and OGG,
// of 10 s (decoded whole) and 180 s (streamed).
#include "engine/Engine.h"
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioMixer.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/core/World.h"
#include "engine/audio/AudioTestClips.h" // tests/: the tests' sound encoder

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace nacre;

namespace {

// A tone of the given length, encoded in memory.
std::string encode(double seconds, int channels, int rate, int format)
{
    std::vector<float> s(size_t(seconds * rate) * size_t(channels));
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = 0.3f * float(std::sin(double(i) * 0.05));
    return test::encodeSound(s, channels, rate, format);
}

void BM_MixOneFrame(benchmark::State& state)
{
    Log::setConsoleEnabled(false);
    registerEngineTypes();
    World::get().clear();
    auto mono = AudioClip::fromEncoded(encode(5, 1, 22050, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    auto stereo = AudioClip::fromEncoded(encode(5, 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    for (int i = 0; i < state.range(0); ++i) {
        auto* s = SceneObject::create("S" + std::to_string(i))->addComponent<AudioSource>();
        s->setClip(i % 2 ? mono : stereo);
        s->loop = true;
        s->play();
    }
    std::vector<float> out(800 * 2);
    for (auto _ : state) {
        AudioMixer::get().render(out.data(), 800);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * 800);
    World::get().clear();
}
BENCHMARK(BM_MixOneFrame)->Arg(8)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);

void BM_FirstPlayFrame(benchmark::State& state)
{
    const bool ogg = state.range(0) != 0;
    const double seconds = double(state.range(1));
    std::string bytes = encode(seconds, 2, 44100, ogg ? SF_FORMAT_OGG | SF_FORMAT_VORBIS : SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    registerEngineTypes();
    World::get().clear();
    auto* source = SceneObject::create("Music")->addComponent<AudioSource>();
    std::vector<float> out(800 * 2);
    for (auto _ : state) {
        source->setClip(AudioClip::fromEncoded(bytes));
        source->play();
        AudioMixer::get().render(out.data(), 800);
        benchmark::DoNotOptimize(out.data());
    }
    World::get().clear();
    state.SetLabel(std::string(ogg ? "ogg " : "wav ") + std::to_string(int(seconds)) + " s stereo");
}
BENCHMARK(BM_FirstPlayFrame)->Args({0, 10})->Args({1, 10})->Args({0, 180})->Args({1, 180})->Unit(benchmark::kMillisecond);

} // namespace
