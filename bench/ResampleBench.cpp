// Resampling a 44.1 kHz clip to the 48 kHz output: the mixer's own linear interpolation against
// libsamplerate's fastest sinc and its linear converter, streamed per voice in 1,024-frame blocks
// as the sound card's thread would. Each reports its cost per output frame of one mono voice and
// the signal-to-error ratio of pure tones (counters snr_1k, snr_8k, snr_15k, in dB).
#include "engine/Engine.h"
#include "engine/audio/AudioMixer.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/core/World.h"
#include "engine/audio/AudioTestClips.h" // tests/: the tests' sound encoder

#include <benchmark/benchmark.h>
#include <samplerate.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace nacre;

namespace {

constexpr int kIn = 44100, kOut = 48000, kBlock = 1024;

using Resampler = std::function<std::vector<float>(const std::vector<float>& mono, int outFrames)>;

// Mono at 44.1 kHz to 48 kHz through the mixer itself (its output is stereo; the left is taken).
std::vector<float> throughMixer(const std::vector<float>& mono, int outFrames)
{
    World::get().clear();
    auto* s = SceneObject::create("S")->addComponent<AudioSource>();
    s->setClip(test::clipOf(mono, 1, kIn));
    s->play();
    AudioMixer::get().update(); // hands the voice over
    std::vector<float> stereo(size_t(kBlock) * 2), out;
    while (int(out.size()) < outFrames) {
        AudioMixer::get().render(stereo.data(), kBlock);
        for (int i = 0; i < kBlock; ++i)
            out.push_back(stereo[2 * size_t(i)]);
    }
    World::get().clear();
    out.resize(size_t(outFrames));
    return out;
}

Resampler throughLibsamplerate(int converter)
{
    return [converter](const std::vector<float>& mono, int outFrames) {
        int error = 0;
        SRC_STATE* state = src_new(converter, 1, &error);
        std::vector<float> out(static_cast<size_t>(outFrames));
        SRC_DATA d{};
        d.src_ratio = double(kOut) / kIn;
        long in = 0, done = 0;
        while (done < outFrames) {
            d.data_in = mono.data() + in;
            d.input_frames = std::min<long>(long(mono.size()) - in, kBlock);
            d.data_out = out.data() + done;
            d.output_frames = std::min<long>(outFrames - done, kBlock);
            d.end_of_input = in + d.input_frames >= long(mono.size());
            src_process(state, &d);
            in += d.input_frames_used;
            done += d.output_frames_gen;
            if (d.output_frames_gen == 0 && d.end_of_input)
                break;
        }
        src_delete(state);
        return out;
    };
}

// Against the ideal tone at the output rate, allowing for the converter's delay (searched).
double snrOf(const Resampler& resample, double hz)
{
    std::vector<float> in = test::sine(hz, 1.2, kIn, 0.5f);
    std::vector<float> out = resample(in, kOut);
    double best = 0;
    for (int delay = 0; delay < 200; ++delay) {
        double signal = 0, noise = 0;
        for (int i = 4800; i < 43200; ++i) {
            double ideal = 0.5 * std::sin(2 * M_PI * hz * double(i - delay) / kOut);
            signal += ideal * ideal;
            noise += (out[size_t(i)] - ideal) * (out[size_t(i)] - ideal);
        }
        best = std::max(best, 10 * std::log10(signal / std::max(noise, 1e-30)));
    }
    return best;
}

void run(benchmark::State& state, const Resampler& resample)
{
    Log::setConsoleEnabled(false);
    registerEngineTypes();
    std::vector<float> in = test::sine(440, 2.0, kIn, 0.5f);
    for (auto _ : state)
        benchmark::DoNotOptimize(resample(in, kOut).data());
    state.counters["ns_per_frame"] =
        benchmark::Counter(double(kOut) * double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["snr_1k"] = snrOf(resample, 1000);
    state.counters["snr_8k"] = snrOf(resample, 8000);
    state.counters["snr_15k"] = snrOf(resample, 15000);
}

void BM_MixerLinear(benchmark::State& state) { run(state, throughMixer); }
void BM_SrcSincFastest(benchmark::State& state) { run(state, throughLibsamplerate(SRC_SINC_FASTEST)); }
void BM_SrcLinear(benchmark::State& state) { run(state, throughLibsamplerate(SRC_LINEAR)); }
BENCHMARK(BM_MixerLinear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SrcSincFastest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SrcLinear)->Unit(benchmark::kMillisecond);

} // namespace
