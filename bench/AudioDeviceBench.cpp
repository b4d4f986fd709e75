// The sound card path (SDL's audio thread, recorded by SDL's "disk" driver, which plays in real
// time as a card does):
// - BM_StallDuringMusic: looping music while the main thread stalls for 500 ms; counter gap_ms is
//   the longest silence in what the card played (the target is none).
// - BM_SixtyFourSources: 64 looping sources of mixed rates for 3 s of real time at 60 frames a
//   second; audio_core_pct is the share of one core the card's thread spends mixing (target under
//   5 %), main_us_per_frame what the main thread pays for sound each frame (hand-over only).
#include "engine/Engine.h"
#include "engine/audio/AudioMixer.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/core/World.h"
#include "engine/platform/sdl/SdlAudioDevice.h"
#include "engine/audio/AudioTestClips.h" // tests/: the tests' sound encoder

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

using namespace nacre;
using Clock = std::chrono::steady_clock;

namespace {

bool openDisk(benchmark::State& state, const std::string& file)
{
    Log::setConsoleEnabled(false);
    registerEngineTypes();
    World::get().clear();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    std::string error;
    auto device = SdlAudioDevice::open(48000, &error);
    if (!device) {
        state.SkipWithError(error.c_str());
        return false;
    }
    AudioMixer::get().setDevice(std::move(device));
    return true;
}

void BM_StallDuringMusic(benchmark::State& state)
{
    std::string file = (std::filesystem::temp_directory_path() / "nacre-bench-stall.raw").string();
    for (auto _ : state) {
        if (!openDisk(state, file))
            return;
        auto* music = SceneObject::create("Music")->addComponent<AudioSource>();
        music->setClip(test::clipOf(test::sine(400, 0.25, 48000), 1, 48000));
        music->loop = true;
        music->play();
        AudioMixer::get().update();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        AudioMixer::get().update();
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the stalled frame
        AudioMixer::get().update();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        AudioMixer::get().setDevice(nullptr);
        World::get().clear();

        test::Silence silence = test::longestSilence(test::readRawFloats(file));
        state.counters["gap_ms"] = double(silence.longest) / 48.0;
        state.counters["played_ms"] = double(silence.played) / 48.0;
    }
    std::filesystem::remove(file);
}
BENCHMARK(BM_StallDuringMusic)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SixtyFourSources(benchmark::State& state)
{
    for (auto _ : state) {
        if (!openDisk(state, "/dev/null"))
            return;
        auto mono = AudioClip::fromEncoded(test::encodeSound(test::sine(300, 3, 22050, 0.01f), 1, 22050));
        std::vector<float> st = test::sine(500, 3, 44100, 0.01f), stereo;
        for (float v : st) {
            stereo.push_back(v);
            stereo.push_back(-v);
        }
        auto wide = AudioClip::fromEncoded(test::encodeSound(stereo, 2, 44100));
        for (int i = 0; i < 64; ++i) {
            auto* s = SceneObject::create("S" + std::to_string(i))->addComponent<AudioSource>();
            s->setClip(i % 2 ? mono : wide);
            s->loop = true;
            s->play();
        }
        auto before = AudioMixer::get().stats();
        auto start = Clock::now();
        double mainSeconds = 0;
        int frames = 0;
        while (Clock::now() - start < std::chrono::seconds(3)) {
            auto t = Clock::now();
            AudioMixer::get().update();
            mainSeconds += std::chrono::duration<double>(Clock::now() - t).count();
            ++frames;
            std::this_thread::sleep_until(t + std::chrono::microseconds(16667));
        }
        double wall = std::chrono::duration<double>(Clock::now() - start).count();
        auto after = AudioMixer::get().stats();
        AudioMixer::get().setDevice(nullptr);
        World::get().clear();
        state.counters["audio_core_pct"] = 100 * (after.seconds - before.seconds) / wall;
        state.counters["longest_buffer_us"] = after.longestCall * 1e6;
        state.counters["frames_played_per_s"] = double(after.frames - before.frames) / wall;
        state.counters["main_us_per_frame"] = 1e6 * mainSeconds / frames;
    }
}
BENCHMARK(BM_SixtyFourSources)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
