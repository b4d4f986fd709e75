/*
 * Plays generated tones and constant levels through audio sources on the simulated clock and
 * checks what the mixer puts out. Most tests record to a WAV file and read samples back; since
 * reading back takes the device away, it comes after the last sound of a run, and a test that
 * records again sets a new device. Constant levels let an expected sample be a plain sum. The
 * device tests replace the recorder with a silent device, a card driven by its own thread or an
 * opener that fails.
 */
#include "engine/audio/AudioMixer.h"
#include "engine/audio/AudioSource.h"
#include "engine/audio/Limiter.h"
#include "engine/audio/null/NullAudioDevice.h"
#include "engine/audio/file/WavFileDevice.h"
#include "engine/core/AtomicFile.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"
#include "engine/core/World.h"
#include "engine/audio/AudioTestClips.h"
#include "support/EngineFixture.h"

#include <filesystem>
#include <thread>

using namespace nacre;
using namespace nacre::test;

namespace {

// Every test records what was mixed at 48 kHz and reads it back after the run.
class AudioMixerTest : public EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        frames(1); // the mixer counts time from a frame it has seen
        std::string error;
        auto device = WavFileDevice::open(outPath(), 48000, &error);
        ASSERT_TRUE(device) << error;
        // Set after the first frame, so the recording starts where a test starts: sample n lies n
        // / 48000 s after its first play.
        AudioMixer::get().setDevice(std::move(device));
    }
    void TearDown() override
    {
        // Closes the WAV file while its folder is still there.
        AudioMixer::get().setDevice(nullptr);
        EngineFixture::TearDown();
    }
    std::string outPath() const { return (temp->path() / "out.wav").string(); }
    ReadSound recorded()
    {
        // Dropping the device completes the file; until then nothing exists under its final name
        // and there is nothing to read. Sounds played afterwards are not in the recording.
        AudioMixer::get().setDevice(nullptr);
        return readSound(outPath());
    }
    // The scene object made here belongs to the world, so the pointer is good until the object is
    // destroyed or the world cleared. A null clip is allowed.
    AudioSource* source(AudioClipPtr clip, const std::string& name = "Speaker")
    {
        auto* s = SceneObject::create(name)->addComponent<AudioSource>();
        s->setClip(std::move(clip));
        return s;
    }
};

// The rates lie at, below and above the output's 48 kHz, so playing without resampling would show
// as a wrong pitch and a wrong length.
TEST_F(AudioMixerTest, ClipsOfAnyRateAndChannelCountPlayForTheirLengthAtTheOutputRate)
{
    struct Case {
        int rate, channels;
    } cases[] = {{48000, 1}, {22050, 1}, {44100, 2}, {96000, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE("clip at " + std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channel(s)");
        // The previous pass took its device away to read the file, so each pass opens a new one.
        AudioMixer::get().setDevice(WavFileDevice::open(outPath(), 48000));
        // A 440 Hz tone of 0.25 s; the second channel, if any, a 1 kHz tone, to see they stay apart.
        std::vector<float> left = sine(440, 0.25, c.rate), right = sine(1000, 0.25, c.rate), data;
        // Samples of the channels alternate, left first; a mono clip has just the one.
        for (size_t i = 0; i < left.size(); ++i) {
            data.push_back(left[i]);
            if (c.channels == 2)
                data.push_back(right[i]);
        }
        AudioSource* s = source(clipOf(data, c.channels, c.rate));
        s->play();
        EXPECT_TRUE(s->isPlaying());
        // The clip lasts 0.25 s: at 0.2 s it must still play, at 0.3 s it has ended and its
        // position is back at 0.
        seconds(0.2);
        EXPECT_TRUE(s->isPlaying());
        EXPECT_NEAR(s->time(), 0.2, 0.02);
        seconds(0.1);
        EXPECT_FALSE(s->isPlaying());
        EXPECT_EQ(s->time(), 0);
        ReadSound out = recorded();
        ASSERT_EQ(out.rate, 48000);
        ASSERT_EQ(out.channels, 2);
        // The tone fills the first 12000 frames (0.25 s) and silence follows.
        EXPECT_NEAR(frequencyOf(out, 0, 11000, 0), 440, 10);
        // A mono clip is heard on both output channels, so the right one carries 440 Hz too.
        EXPECT_NEAR(frequencyOf(out, 0, 11000, 1), c.channels == 2 ? 1000 : 440, 10);
        float peak = 0;
        for (size_t i = 0; i < 11000; ++i)
            peak = std::max(peak, std::abs(out.at(i)));
        EXPECT_NEAR(peak, 0.5, 0.02);
        // Starts 100 frames past the end at 12000 to leave room for the resampler's last samples;
        // from there on the output must be exactly 0.
        for (size_t i = 12100; i < out.frames(); ++i)
            ASSERT_EQ(out.at(i), 0) << "frame " << i;
        // Removes this pass's source before the next one records.
        World::get().clear();
    }
}

TEST_F(AudioMixerTest, LongClipsPlayFromAStreamThatLoopsAndSeeksLikeAWholeClip)
{
    for (int format : {SF_FORMAT_WAV | SF_FORMAT_PCM_16, SF_FORMAT_OGG | SF_FORMAT_VORBIS}) {
        SCOPED_TRACE(format);
        AudioMixer::get().setDevice(WavFileDevice::open(outPath(), 48000));
        // At 400 Hz, 10.5 s hold 4200 whole periods, so the tone joins up at the loop's seam and a
        // gap or jump there would come from the stream. The clip must be long enough to be
        // streamed, which the next check makes sure of.
        auto clip = AudioClip::fromEncoded(encodeSound(sine(400, 10.5, 8000), 1, 8000, format));
        ASSERT_TRUE(clip && clip->streams());
        AudioSource* s = source(clip);
        s->loop = true;
        s->play();
        // Eleven seconds are one whole pass of 10.5 s and 0.5 s of the next.
        seconds(11);
        EXPECT_TRUE(s->isPlaying());
        EXPECT_NEAR(s->time(), 0.5, 0.05) << "the stream wrapped around";
        s->setTime(5);
        EXPECT_NEAR(s->time(), 5, 1e-3);
        seconds(0.5);
        EXPECT_NEAR(s->time(), 5.5, 0.05);
        ReadSound out = recorded();
        // The tone goes on across the loop's seam (10.5 s) and after the seek.
        EXPECT_NEAR(frequencyOf(out, size_t(10.3 * 48000), size_t(10.7 * 48000)), 400, 10);
        // The seek happened at 11 s of the recording, so this window lies wholly in what was
        // played after it.
        EXPECT_NEAR(frequencyOf(out, size_t(11.05 * 48000), size_t(11.45 * 48000)), 400, 10);
        // The peak across the seam shows that the end and the start of the clip are not sounded on
        // top of each other.
        float peak = 0;
        for (size_t i = size_t(10.3 * 48000); i < size_t(10.7 * 48000); ++i)
            peak = std::max(peak, std::abs(out.at(i)));
        EXPECT_NEAR(peak, 0.5, 0.03);
        World::get().clear();
    }
}

TEST_F(AudioMixerTest, SourcesSumWithVolumeAndMuteAndTheLimiterHoldsTheSumUnderFullScale)
{
    auto clip = clipOf(level(0.25f, 1.0, 48000), 1, 48000);
    AudioSource* a = source(clip, "A");
    AudioSource* b = source(clip, "B");
    a->setVolume(0.5f);
    a->play();
    b->play();
    seconds(0.1); // a 0.125 + b 0.25
    b->mute = true;
    seconds(0.1); // a alone; b goes on silently
    b->mute = false;
    a->setVolume(4); // held at 1
    auto loud = source(clipOf(level(0.9f, 1.0, 48000), 1, 48000), "Loud");
    loud->play();
    seconds(0.1); // 0.25 + 0.25 + 0.9 is held at the ceiling, not clipped
    EXPECT_NEAR(b->time(), a->time(), 1e-4) << "a muted source keeps its place";
    // The three stretches are 4800 samples long each, and the samples read at 2000, 7000 and 12000
    // lie near the middle of them.
    ReadSound out = recorded();
    // 0.25 * 0.5 from A and 0.25 from B make 0.375; with B muted 0.125 remains.
    EXPECT_NEAR(out.at(2000), 0.375, 0.002) << "below the ceiling the sum passes untouched";
    EXPECT_NEAR(out.at(7000), 0.125, 0.002);
    EXPECT_NEAR(out.at(12000), Limiter::kCeiling, 0.002);
    // The volume of 4 set above was held at 1.
    EXPECT_EQ(a->volume(), 1.0f);
}

// Three tones at 0.49 each used to sum past full scale and were cut flat at 1.0.
TEST_F(AudioMixerTest, ThreeLoudTonesTogetherAreLimitedNotClipped)
{
    const double hz[] = {220, 330, 440};
    std::vector<std::vector<float>> tones;
    for (double f : hz) {
        tones.push_back(sine(f, 1.0, 48000, 0.49f));
        // All three start before a frame runs, so sample i of the recording is made from sample i
        // of each tone. The tones are kept for that comparison.
        source(clipOf(tones.back(), 1, 48000), "T" + std::to_string(int(f)))->play();
    }
    seconds(0.5);
    ReadSound out = recorded();
    float peak = 0;
    for (float v : out.samples)
        peak = std::max(peak, std::abs(v));
    EXPECT_LE(peak, Limiter::kCeiling + 1e-3f);
    // The limiter must not overdo it either: the loudest sample stays close to full scale.
    EXPECT_GT(peak, 0.9f);
    // Past the first loud peak the gain moves only a little between peaks (the release is far
    // longer than the tones' period): the output is the sum scaled, its shape kept. Cutting the
    // peaks flat would make the ratio swing from 1 down to 0.68.
    double scale = 0;
    int compared = 0;
    for (size_t i = 4800; i < 9600; ++i) {
        float sum = tones[0][i] + tones[1][i] + tones[2][i];
        // Near a zero crossing the division would magnify tiny errors, so quiet samples are left
        // out.
        if (std::abs(sum) < 0.3f)
            continue;
        double g = out.at(i) / sum;
        // The first ratio becomes the reference that the rest must stay near.
        if (compared++ == 0)
            scale = g;
        ASSERT_NEAR(g, scale, 0.06) << "frame " << i;
    }
    // Makes sure that the loop compared something; if all samples had been skipped, the checks
    // inside it would have passed unseen.
    EXPECT_GT(compared, 1000);
    EXPECT_LT(scale, 0.8) << "the sum of 1.47 was brought down";
}

TEST_F(AudioMixerTest, LoopPauseAndStopMoveThePlayPositionAsExpected)
{
    AudioSource* s = source(clipOf(level(0.5f, 0.1, 48000), 1, 48000));
    s->loop = true;
    s->play();
    seconds(0.25);
    EXPECT_TRUE(s->isPlaying());
    // A quarter of a second is two and a half passes of the 0.1 s clip, which leaves the position
    // at 0.05.
    EXPECT_NEAR(s->time(), 0.05, 0.02) << "a loop wraps around";
    s->pause();
    float held = s->time();
    seconds(0.1);
    EXPECT_FALSE(s->isPlaying());
    EXPECT_TRUE(s->isPaused());
    // Exact equality: a paused source must not move at all.
    EXPECT_EQ(s->time(), held);
    s->unPause();
    seconds(0.02);
    EXPECT_GT(s->time(), held);
    s->setTime(0.07f);
    EXPECT_NEAR(s->time(), 0.07, 1e-4);
    s->stop();
    EXPECT_FALSE(s->isPlaying());
    EXPECT_EQ(s->time(), 0);
    s->play();
    s->play(); // a second play restarts, it does not add a voice
    seconds(0.05);
    ReadSound out = recorded();
    // The pause is silent; a restarted play sounds once, at 0.5, not twice.
    size_t pausedAt = size_t(0.3 * 48000);
    // The pause covers 0.25 s to 0.35 s of the recording, so 0.3 s is its middle.
    EXPECT_EQ(out.at(pausedAt), 0);
    // Two voices of the same clip would add up to 1.0 here, before limiting.
    EXPECT_NEAR(out.at(out.frames() - 100), 0.5, 0.002);
}

TEST_F(AudioMixerTest, OneShotsOverlapTheClipAndEachOtherAndEndOnTheirOwn)
{
    AudioSource* s = source(clipOf(level(0.1f, 1.0, 48000), 1, 48000));
    // At 24 kHz the shot also passes through the resampler; its 0.05 s become 2400 output frames.
    auto shot = clipOf(level(0.2f, 0.05, 24000), 1, 24000, "shot");
    s->play();
    s->playOneShot(shot);
    s->playOneShot(shot, 0.5f);
    EXPECT_EQ(s->oneShotCount(), 2u);
    seconds(0.1);
    EXPECT_EQ(s->oneShotCount(), 0u);
    EXPECT_TRUE(s->isPlaying());
    s->stop();
    s->playOneShot(shot);
    EXPECT_FALSE(s->isPlaying()) << "one-shots are no play of the clip";
    seconds(0.1);
    // With the clip stopped and the last shot over, the mixer no longer holds the source.
    EXPECT_EQ(AudioMixer::get().sourceCount(), 0u);
    ReadSound out = recorded();
    // At frame 1000 the clip, the full shot and the half-volume shot sound together; by frame 3500
    // both shots have ended and the clip is left.
    EXPECT_NEAR(out.at(1000), 0.1 + 0.2 + 0.1, 0.002);
    EXPECT_NEAR(out.at(3500), 0.1, 0.002);
}

TEST_F(AudioMixerTest, DisabledDestroyedAndClipLessSourcesAreSilentAndSafe)
{
    auto clip = clipOf(level(0.5f, 1.0, 48000), 1, 48000);
    AudioSource* off = source(clip, "Off");
    off->setEnabled(false);
    off->play();
    EXPECT_FALSE(off->isPlaying());
    EXPECT_TRUE(log->contains("Cannot play the audio source of 'Off'"));

    AudioSource* empty = source(nullptr, "Empty");
    empty->play();
    EXPECT_FALSE(empty->isPlaying());

    AudioSource* hidden = source(clip, "Hidden");
    hidden->play();
    hidden->sceneObject()->setActive(false);
    EXPECT_FALSE(hidden->isPlaying()) << "deactivating stops the source";

    AudioSource* gone = source(clip, "Gone");
    gone->play();
    World::get().destroy(gone->sceneObject());
    // The destroyed source was playing, so these frames would record it if it had stayed in the
    // mixer.
    frames(2);
    EXPECT_EQ(AudioMixer::get().sourceCount(), 0u);

    AudioSource* bad = source(clip, "Destroyed clip");
    // Comes last because the sources above share this clip and need it intact for their own
    // checks.
    clip->destroy();
    bad->play();
    EXPECT_FALSE(bad->isPlaying());
    seconds(0.1);
    ReadSound out = recorded();
    // Covers the whole run, so a single sound from one of the five sources fails the test.
    for (float v : out.samples)
        ASSERT_EQ(v, 0);
}

TEST_F(AudioMixerTest, TemplatesCarryTheSourceSettingsAndMayPlayOnAwake)
{
    auto clip = clipOf(level(0.5f, 1.0, 48000), 1, 48000, "tone");
    LoadContext context;
    context.source = "test";
    // Stands in for a bundle: the reference "tone" gives the clip made above, and other names give
    // null.
    context.resolver = [&](const AssetReference& r) { return r.name == "tone" ? AssetPtr(clip) : nullptr; };
    std::string error;
    auto prefab = Template::parse(
        R"({"name": "Music", "components": [{"type": "AudioSource", "clip": {"asset": "tone"}, "volume": 0.5,
            "loop": true, "mute": false, "playOnAwake": true}]})",
        context, &error);
    ASSERT_TRUE(prefab) << error;
    SceneObject* copy = prefab->instantiate();
    ASSERT_TRUE(copy);
    auto* s = copy->getComponent<AudioSource>();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->clip(), clip);
    EXPECT_EQ(s->volume(), 0.5f);
    EXPECT_TRUE(s->loop);
    // No frame has run since the copy was made: playOnAwake starts the sound during instantiation.
    EXPECT_TRUE(s->isPlaying());
    SceneObject* again = instantiate(*copy);
    EXPECT_EQ(again->getComponent<AudioSource>()->clip(), clip) << "copies keep the clip";
}

using AudioDeviceTest = AudioMixerTest;

TEST_F(AudioDeviceTest, NullDeviceConsumesFramesAtTheSimulatedRateAndTheFileAppearsOnlyWhenComplete)
{
    TempDir& dir = *temp;
    Player& player = *this->player;
    AudioMixer::get().setDevice(std::make_unique<NullAudioDevice>(44100));
    auto& null = static_cast<NullAudioDevice&>(AudioMixer::get().device());
    player.runFrames(1);
    int64_t before = null.framesWritten();
    player.runFrames(60); // one simulated second
    // At 44100 Hz a frame of 1/60 s takes 735 samples, and 60 of them make 44100.
    EXPECT_NEAR(double(null.framesWritten() - before), 44100, 1);

    std::string error;
    EXPECT_FALSE(WavFileDevice::open((dir.path() / "missing" / "x.wav").string(), 48000, &error));
    EXPECT_NE(error.find("missing"), std::string::npos) << error;

    std::string path = (dir.path() / "run.wav").string();
    AudioMixer::get().setDevice(WavFileDevice::open(path, 48000, &error));
    player.runFrames(10);
    auto temporaries = [&] {
        int n = 0;
        for (auto& e : std::filesystem::directory_iterator(dir.path()))
            n += AtomicFile::isTemporary(e.path().filename().string());
        return n;
    };
    // While recording, the sound goes to a temporary file, so a run that is cut short leaves
    // nothing under the final name.
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(temporaries(), 1);
    AudioMixer::get().setDevice(nullptr);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(temporaries(), 0);
    // Ten frames of 1/60 s at 48 kHz are 8000 samples.
    EXPECT_NEAR(double(readSound(path).frames()), 8000, 1);
}

} // namespace

namespace {

// A sound card in miniature: its own thread pulls buffers at its own pace, as SDL's does.
struct PullingDevice : AudioDevice {
    int sampleRate() const override { return 48000; }
    bool start(AudioRenderer& r) override
    {
        renderer = &r;
        return true;
    }
    // Two floats per frame, left and right. The tests call this from a thread of their own and
    // there is no lock on `recorded`, so it may be read only after that thread has been joined.
    // The device must have been started, as `renderer` is null before that.
    void pull(int frames)
    {
        std::vector<float> buffer(size_t(frames) * 2);
        renderer->render(buffer.data(), frames);
        recorded.insert(recorded.end(), buffer.begin(), buffer.end());
    }
    std::string describe() const override { return "card"; }
    AudioRenderer* renderer = nullptr;
    std::vector<float> recorded;
};

TEST_F(AudioDeviceTest, ADeviceWithItsOwnClockSetsThePaceAndTheFramesMixNothing)
{
    auto card = std::make_unique<PullingDevice>();
    // The mixer takes ownership below; this pointer stays good as long as the mixer keeps the
    // device.
    PullingDevice* raw = card.get();
    AudioMixer::get().setDevice(std::move(card));
    ASSERT_TRUE(AudioMixer::get().devicePulls());
    auto* s = SceneObject::create("Speaker")->addComponent<AudioSource>();
    s->setClip(clipOf(level(0.5f, 1.0, 48000), 1, 48000));
    s->play();
    auto before = AudioMixer::get().stats();
    frames(60);
    EXPECT_EQ(AudioMixer::get().stats().frames, before.frames) << "the frame loop mixed";
    EXPECT_EQ(s->time(), 0) << "nothing played before the card asked";
    std::thread cardThread([&] {
        for (int i = 0; i < 24; ++i)
            raw->pull(1000);
    });
    cardThread.join();
    frames(1);
    // The card took 24 * 1000 frames, 0.5 s at 48 kHz, and the position follows that and not the
    // 60 frames the game ran.
    EXPECT_NEAR(s->time(), 0.5, 1e-3) << "half a second of sound went to the card in a second of game time";
    std::thread more([&] { raw->pull(48000); });
    more.join();
    frames(1);
    EXPECT_FALSE(s->isPlaying()) << "the clip ended on the card's clock";
    // Index 2 * n is the left sample of frame n. Frame 1000 lies inside the clip, frame 49000 past
    // its 48000 frames.
    EXPECT_EQ(raw->recorded[2 * 1000], 0.5f);
    EXPECT_EQ(raw->recorded[2 * 49000], 0.0f);
}

TEST_F(AudioDeviceTest, TheDeviceOpensAtTheFirstSoundAndAFailedOpenLeavesSoundsSilentButTimed)
{
    int opened = 0;
    AudioMixer::get().setDevice(nullptr);
    // An opener that counts its calls and always fails, as on a machine without a sound card.
    AudioMixer::get().setDeviceOpener([&](std::string* error) -> std::unique_ptr<AudioDevice> {
        ++opened;
        *error = "No sound output: no card here.";
        return nullptr;
    });
    frames(10);
    EXPECT_EQ(opened, 0) << "opened before anything played";
    auto* s = SceneObject::create("Speaker")->addComponent<AudioSource>();
    s->setClip(clipOf(level(0.5f, 0.5, 48000), 1, 48000));
    s->play();
    s->play();
    // Two plays and one attempt: a failed open is not tried again by the second play.
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(log->containsAt(LogLevel::Warning, "No sound output: no card here. Sounds play silently."));
    // The clip lasts 0.5 s, so it still plays at 0.3 s and has ended at 0.6 s, though no sound
    // comes out.
    seconds(0.3);
    EXPECT_TRUE(s->isPlaying());
    seconds(0.3);
    EXPECT_FALSE(s->isPlaying()) << "the null device keeps the game's pace";
}

TEST_F(AudioDeviceTest, PlaysBeyondTheVoiceLimitAreRefusedOnceWithAWarningAndDestroyedClipsFallSilent)
{
    auto shot = clipOf(level(0.001f, 0.5, 48000), 1, 48000, "shot");
    auto* s = SceneObject::create("Speaker")->addComponent<AudioSource>();
    for (int i = 0; i < AudioMixer::kMaxVoices + 50; ++i)
        s->playOneShot(shot);
    EXPECT_EQ(s->oneShotCount(), size_t(AudioMixer::kMaxVoices));
    // Fifty plays were refused, yet the warning is logged once.
    EXPECT_EQ(log->count("sounds already play at once"), 1u);
    seconds(0.6);
    EXPECT_EQ(AudioMixer::get().voiceCount(), 0u);
    s->playOneShot(shot);
    EXPECT_EQ(s->oneShotCount(), 1u) << "slots come back once sounds end";

    auto music = clipOf(level(0.5f, 2.0, 48000), 1, 48000, "music");
    s->setClip(music);
    s->play();
    frames(2);
    music->destroy();
    frames(1);
    EXPECT_FALSE(s->isPlaying());
    // The shot started above is only three frames old and would sound for 0.5 s, so destroying its
    // clip is what ends it.
    shot->destroy();
    frames(1);
    EXPECT_EQ(AudioMixer::get().voiceCount(), 0u);
}

} // namespace
