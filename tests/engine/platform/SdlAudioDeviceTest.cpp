// The sound card path through SDL, recorded by SDL's "disk" driver, which plays in real time on
// SDL's own audio thread exactly as a card does and writes what it played to a file.
#include "engine/audio/AudioMixer.h"
#include "engine/audio/AudioSource.h"
#include "engine/audio/AudioTestClips.h"
#include "engine/core/SceneObject.h"
#include "engine/platform/sdl/SdlAudioDevice.h"
#include "support/EngineFixture.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

using namespace nacre;
using namespace nacre::test;

namespace {

struct SdlAudioDeviceTest : EngineFixture {
    void TearDown() override
    {
        AudioMixer::get().setDevice(nullptr);
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
        EngineFixture::TearDown();
    }
    std::unique_ptr<SdlAudioDevice> openDisk(const std::string& path)
    {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
        std::string error;
        auto device = SdlAudioDevice::open(48000, &error);
        EXPECT_TRUE(device) << error;
        return device;
    }
};

// Mixing once per frame into a 100 ms buffer, a 150 ms stall silenced looping music for about
// two seconds; the card's thread now mixes for itself.
TEST_F(SdlAudioDeviceTest, AHalfSecondMainThreadStallLeavesNoGapInLoopingMusic)
{
    std::string path = (temp->path() / "card.raw").string();
    auto device = openDisk(path);
    ASSERT_TRUE(device);
    EXPECT_NE(device->describe().find("disk"), std::string::npos);
    AudioMixer::get().setDevice(std::move(device));
    ASSERT_TRUE(AudioMixer::get().devicePulls());
    // 100 whole periods of 400 Hz, so the loop's seam is continuous.
    auto* music = SceneObject::create("Music")->addComponent<AudioSource>();
    music->setClip(clipOf(sine(400, 0.25, 48000), 1, 48000));
    music->loop = true;
    music->play();
    // No frames while the card plays this much more: the disk driver plays in real time, but a
    // loaded machine may give its thread less, so the recording is what is waited for.
    auto playFor = [&](double seconds) {
        auto recorded = [&] {
            std::error_code ec;
            uintmax_t n = std::filesystem::file_size(path, ec);
            return ec ? 0 : n;
        };
        uintmax_t target = recorded() + uintmax_t(seconds * 48000) * 2 * sizeof(float);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (recorded() < target && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    frames(1);
    playFor(0.2);
    frames(1);
    playFor(0.5); // the stalled frame
    frames(1);
    playFor(0.2);
    EXPECT_TRUE(music->isPlaying());
    EXPECT_GT(music->time(), 0.0f);
    AudioMixer::get().setDevice(nullptr);

    std::vector<float> s = readRawFloats(path);
    ASSERT_GT(s.size() / 2, size_t(0.7 * 48000)) << "the card played in real time through the stall";
    Silence silence = longestSilence(s);
    ASSERT_GT(silence.played, size_t(0.6 * 48000));
    // A 400 Hz sine is never near zero for 1 ms; a gap would be.
    EXPECT_LT(silence.longest, 48u) << "a gap of " << silence.longest << " frames";
}

TEST_F(SdlAudioDeviceTest, NoSoundOutputIsAnErrorNamingTheReason)
{
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    std::string error;
    EXPECT_FALSE(SdlAudioDevice::open(48000, &error));
    EXPECT_EQ(error.rfind("No sound output: ", 0), 0u) << error;
    EXPECT_FALSE(SdlAudioDevice::open(0, &error));
    EXPECT_NE(error.find("not positive"), std::string::npos) << error;
}

} // namespace
