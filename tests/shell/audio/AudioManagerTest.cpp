/*
 * Checks the sound manager end to end: the sounds are encoded and packed into bundles, requested
 * by name, loaded over several frames and played by real audio sources. A test typically makes a
 * request, runs frames until the loading list is empty, and then looks at the cached source, its
 * play position and its volume. Requests fall into three kinds with different rules: effects that
 * play side by side, one piece of music, and one single sound. The on/off switch is settled in the
 * manager's first frame, so tests that need sound run that frame before asking for anything. One
 * test also records the mixer's output to a file and compares sample levels.
 */
#include "engine/audio/AudioMixer.h"
#include "engine/audio/AudioSource.h"
#include "engine/audio/file/WavFileDevice.h"
#include "engine/core/Routine.h"
#include "engine/core/Settings.h"
#include "engine/core/World.h"
#include "engine/audio/AudioTestClips.h"
#include "engine/lua/EngineBindings.h"
#include "engine/lua/LuaError.h"
#include "engine/lua/LuaState.h"
#include "shell/Shell.h"
#include "shell/script/ShellBindings.h"
#include "shell/audio/AudioManager.h"
#include "shell/assets/AssetFixture.h"
#include "shell/boot/ContentPacker.h"

#include <nlohmann/json.hpp>

#include <filesystem>

using namespace nacre;
using namespace nacre::test;
namespace fs = std::filesystem;

namespace {

// Sound bundles packed by the real packer from a source tree in the temp dir: each folder holds a
// template carrying an audio source and the clip it plays (a constant level, so that the recorded
// output tells which sounds were mixed).
class AudioManagerTest : public AssetFixture {
protected:
    void SetUp() override
    {
        AssetFixture::SetUp();
        registerShellTypes();
        // The levels differ so that a sum in the recording can be traced to its sounds. With the
        // template volume of 0.5, fx_long contributes 0.3 * 0.5 = 0.15. Its three seconds let it
        // outlast the steps of the switch test.
        addSound("sound_click", 0.01f, 0.2);
        addSound("bgm_a", 0.1f, 2.0, true, true);
        addSound("bgm_b", 0.2f, 2.0, true);
        addSound("talk_a", 0.03f, 1.0);
        addSound("talk_b", 0.05f, 1.0);
        addSound("fx_long", 0.3f, 3.0);
        // Broken sounds: a template without a source, and a bundle of a text only.
        tree.write("bundles/nosource/nosource.prefab.json", R"({"name": "nosource"})");
        tree.write("bundles/textonly/readme.txt", "no sound here");
        pack();
    }
    void TearDown() override
    {
        // A test that stops between record() and recorded() leaves the file device installed, so
        // it is taken off the mixer here before the base class tears down.
        AudioMixer::get().setDevice(nullptr);
        AssetFixture::TearDown();
    }

    // Writes one bundle folder holding a clip and the template that plays it. The template names
    // the clip as "tone" without an extension, so the same JSON serves both formats. Its volume is
    // always 0.5, which lets tests tell an untouched template volume from the 1.0 that the manager
    // sets in some cases.
    void addSound(const std::string& name, float value, double seconds, bool loop = false, bool ogg = false)
    {
        std::string clip = ogg ? "tone.ogg" : "tone.wav";
        int format = ogg ? (SF_FORMAT_OGG | SF_FORMAT_VORBIS) : (SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        tree.write("bundles/" + name + "/" + clip, encodeSound(level(value, seconds, 24000), 1, 24000, format));
        // The extra pair of braces makes "components" an array with one object; without it the
        // pairs would form a plain object.
        nlohmann::json prefab = {{"name", name},
                                 {"components", {{{"type", "AudioSource"}, {"clip", {{"asset", "tone"}}}, {"loop", loop},
                                                  {"volume", 0.5}}}}};
        tree.write("bundles/" + name + "/" + name + ".prefab.json", prefab.dump());
    }
    // Packs the whole source tree, so a test can add a sound later and call this again to refresh
    // the package.
    void pack()
    {
        PackOptions options;
        options.source = tree.str();
        options.output = (temp->path() / "pkg").string();
        ContentPacker::pack(options);
    }
    void record()
    {
        AudioMixer::get().setDevice(WavFileDevice::open((temp->path() / "out.wav").string()));
    }
    // Ends the recording. The device has to leave the mixer before the file is read, so that
    // nothing is still being written to it.
    ReadSound recorded()
    {
        AudioMixer::get().setDevice(nullptr);
        return readSound((temp->path() / "out.wav").string());
    }

    // A manager past its first frame, with sound on unless "voice" says otherwise.
    AudioManager& running()
    {
        AudioManager& am = *AudioManager::instance();
        // Until this frame has run the switch is off, and requests for effects and single sounds
        // would be dropped.
        step();
        return am;
    }
    // Frames until no sound is loading.
    void loaded(AudioManager& am) { ASSERT_TRUE(framesUntil([&] { return am.loadingList().empty(); })); }
    // False covers both a sound that is not cached and one that is cached but stopped; tests that
    // care about the difference also check cached().
    bool playing(AudioManager& am, const std::string& name)
    {
        AudioSource* s = am.cached(name);
        return s && s->isPlaying();
    }

    // Holds the packer's sources, apart from the inherited temp directory that receives the
    // package and the recording.
    TempDir tree;
};

TEST_F(AudioManagerTest, TheSwitchFollowsVoiceAtTheFirstRunAndOnlyMusicIsRememberedBefore)
{
    // Only a missing value or 0 turns sound on; 1 and 7 both turn it off.
    struct Case {
        const char* voice; // null: missing
        bool on;
    } cases[] = {{nullptr, true}, {"0", true}, {"1", false}, {"7", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.voice ? c.voice : "missing");
        // Clearing the world and the settings makes each round start with a new manager and no
        // stored "voice" left from the round before.
        World::get().clear();
        Settings::deleteAll();
        if (c.voice)
            Settings::setInt("voice", std::stoi(c.voice));
        AudioManager& am = *AudioManager::instance();
        EXPECT_EQ(am.sceneObject()->name(), "AudioManager");
        EXPECT_TRUE(am.sceneObject()->survivesSceneLoad());
        EXPECT_EQ(AudioManager::instance(), &am);
        EXPECT_FALSE(am.enableAudio());
        // The click that makes the manager is silent; the music is remembered.
        am.PlayAudio("sound_click");
        am.PlaySingleAudio("talk_a");
        am.PlayBackAudio("bgm_a");
        EXPECT_TRUE(am.loadingList().empty());
        EXPECT_TRUE(am.waitPlayList().empty());
        EXPECT_EQ(am.singleAudioName(), "");
        EXPECT_EQ(am.backAudioName(), "bgm_a");
        step();
        EXPECT_EQ(am.enableAudio(), c.on);
        loaded(am);
        EXPECT_EQ(playing(am, "bgm_a"), c.on);
        EXPECT_EQ(am.cached("sound_click"), nullptr);
        EXPECT_EQ(am.cached("talk_a"), nullptr);
        // The default of -1 shows that a missing key is still missing afterwards, not filled in
        // with a 0.
        EXPECT_EQ(Settings::getInt("voice", -1), c.voice ? std::stoi(c.voice) : -1) << "the manager never writes voice";
    }
}

TEST_F(AudioManagerTest, EffectsLoadOnceRestartInsteadOfOverlappingAndPlayBesideEachOther)
{
    AudioManager& am = running();
    am.PlayAudio("sound_click");
    am.PlayAudio("sound_click");
    am.PlayAudio("sound_click");
    // Three requests for a sound that is still loading collapse into one waiting entry and one
    // load.
    EXPECT_EQ(am.waitPlayList(), std::vector<std::string>{"sound_click"});
    EXPECT_EQ(am.loadingList(), std::vector<std::string>{"sound_click"});
    loaded(am);
    EXPECT_TRUE(am.waitPlayList().empty());
    AudioSource* click = am.cached("sound_click");
    ASSERT_TRUE(click);
    EXPECT_TRUE(click->isPlaying());
    EXPECT_EQ(click->sceneObject()->name(), "sound_click");
    EXPECT_EQ(click->node().parent(), &am.node());
    EXPECT_EQ(am.cacheSize(), 1u);
    EXPECT_EQ(click->volume(), 0.5f) << "effects keep the volume of their template";

    am.PlayAudio("fx_long");
    loaded(am);
    // Moves the play position off zero, so that the restart below can be seen as a smaller time.
    frames(3);
    float before = am.cached("fx_long")->time();
    am.PlayAudio("fx_long");
    EXPECT_LT(am.cached("fx_long")->time(), before) << "a playing effect restarts";
    am.PlayAudio("sound_click");
    EXPECT_TRUE(playing(am, "sound_click"));
    EXPECT_TRUE(playing(am, "fx_long"));
    // An empty name is ignored for effects: the cache still holds just sound_click and fx_long.
    am.PlayAudio("");
    EXPECT_EQ(am.cacheSize(), 2u);
}

TEST_F(AudioManagerTest, MusicPlaysOnForItsOwnNameIsReplacedByAnotherAndEndsOnAnEmptyName)
{
    AudioManager& am = running();
    am.PlayBackAudio("bgm_a");
    loaded(am);
    AudioSource* a = am.backSource();
    ASSERT_TRUE(a);
    EXPECT_EQ(a, am.cached("bgm_a"));
    EXPECT_TRUE(a->isPlaying());
    frames(10);
    float t = a->time();
    am.PlayBackAudio("bgm_a");
    // No frame runs between the two readings, so an exact comparison is right; a restart would
    // show as 0.
    EXPECT_EQ(a->time(), t) << "the same music plays on";

    am.PlayBackAudio("bgm_b");
    EXPECT_FALSE(a->isPlaying());
    // The new name has no source until its load completes, while the old music has already
    // stopped.
    EXPECT_EQ(am.backSource(), nullptr);
    loaded(am);
    AudioSource* b = am.backSource();
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->isPlaying());
    EXPECT_EQ(b->volume(), 0.5f) << "a load does not touch the volume";

    // Stopping the source directly leaves the remembered name in place. The request that follows
    // must therefore look at whether the music is playing, not just at its name. A start from the
    // cache also sets the volume to 1.0, whereas the first play after a load kept the template's
    // 0.5.
    b->stop();
    am.PlayBackAudio("bgm_b");
    EXPECT_TRUE(b->isPlaying());
    EXPECT_EQ(b->volume(), 1.0f);
    EXPECT_EQ(b->time(), 0);

    am.PlayBackAudio("bgm_a"); // cached: starts at once, at full volume
    EXPECT_EQ(am.backSource(), a);
    EXPECT_TRUE(a->isPlaying());
    EXPECT_EQ(a->volume(), 1.0f);
    EXPECT_FALSE(b->isPlaying());

    am.PlayBackAudio("");
    EXPECT_FALSE(a->isPlaying());
    EXPECT_EQ(am.backSource(), nullptr);
    EXPECT_EQ(am.backAudioName(), "");
}

TEST_F(AudioManagerTest, TheSingleSoundRestartsForItsOwnNameAndIsReplacedByAnother)
{
    AudioManager& am = running();
    am.PlaySingleAudio("talk_a");
    EXPECT_EQ(am.singleAudioName(), "talk_a");
    loaded(am);
    AudioSource* a = am.singleSource();
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->isPlaying());
    frames(10);
    am.PlaySingleAudio("talk_a");
    EXPECT_TRUE(a->isPlaying());
    // This is the difference from music, which plays on when its own name is requested again.
    EXPECT_EQ(a->time(), 0) << "the same single sound restarts";

    am.PlaySingleAudio("talk_b");
    EXPECT_FALSE(a->isPlaying());
    loaded(am);
    ASSERT_TRUE(am.singleSource());
    EXPECT_TRUE(am.singleSource()->isPlaying());
    am.PlaySingleAudio("talk_a"); // cached
    EXPECT_EQ(am.singleSource(), a);
    EXPECT_TRUE(a->isPlaying());
    EXPECT_FALSE(playing(am, "talk_b"));

    am.PlaySingleAudio("");
    EXPECT_FALSE(a->isPlaying());
    EXPECT_EQ(am.singleSource(), nullptr);
}

TEST_F(AudioManagerTest, SwitchingOffStopsMusicAndSingleButNotEffectsAndOnRestartsTheMusic)
{
    AudioManager& am = running();
    am.PlayBackAudio("bgm_a");
    am.PlaySingleAudio("talk_a");
    am.PlayAudio("fx_long");
    loaded(am);
    // The music has to be past its start, and its volume is set to 0.2 below, so that the later
    // readings of 0 and 1.0 prove a real restart at full volume.
    frames(30);
    AudioSource* music = am.backSource();
    ASSERT_TRUE(music);
    music->setVolume(0.2f);

    // Recording begins right before the switch goes off, so the first half second of the file is
    // the off period and the second half second the on period.
    record();
    am.setEnableAudio(false);
    EXPECT_FALSE(music->isPlaying());
    EXPECT_FALSE(playing(am, "talk_a"));
    EXPECT_TRUE(playing(am, "fx_long"));
    // While off: effects and single sounds are refused, music is only remembered.
    am.PlayAudio("sound_click");
    am.PlaySingleAudio("talk_b");
    am.PlayBackAudio("bgm_b");
    // Calling this while the switch is off starts no load and leaves the music silent.
    am.EnableAudio();
    EXPECT_TRUE(am.loadingList().empty());
    EXPECT_EQ(am.singleAudioName(), "talk_a");
    EXPECT_FALSE(music->isPlaying());
    // Puts the cached bgm_a back as the remembered music in place of bgm_b, which was never
    // loaded. That is why switching on can restart it at once.
    am.PlayBackAudio("bgm_a");
    seconds(0.5);

    am.setEnableAudio(true);
    EXPECT_TRUE(music->isPlaying());
    EXPECT_EQ(music->time(), 0);
    EXPECT_EQ(music->volume(), 1.0f);
    EXPECT_FALSE(playing(am, "talk_a")) << "the single sound is not restarted";
    seconds(0.5);
    float t = music->time();
    am.setEnableAudio(true); // the same value: nothing happens
    EXPECT_EQ(music->time(), t);

    // What was mixed: the long effect alone (0.3 at half volume) while off, then the music added
    // at full volume (0.1).
    ReadSound out = recorded();
    // Sample 12000 lies in the middle of the off period and sample 36000 in the middle of the on
    // period, where the sum is 0.15 + 0.1 = 0.25. A talk_a still sounding would add 0.03 * 0.5 =
    // 0.015, more than either tolerance allows.
    EXPECT_NEAR(out.at(size_t(0.25 * 48000)), 0.15, 0.003);
    EXPECT_NEAR(out.at(size_t(0.75 * 48000)), 0.25, 0.01);
}

// The switch is tested when a sound is requested, not when its load completes, so all three
// requests made before switching off are still honoured.
TEST_F(AudioManagerTest, ASoundRequestedWhileOnThatLoadsAfterTheSwitchWentOffStillPlays)
{
    AudioManager& am = running();
    am.PlayAudio("sound_click");
    am.PlaySingleAudio("talk_a");
    am.PlayBackAudio("bgm_a");
    am.setEnableAudio(false);
    loaded(am);
    EXPECT_TRUE(playing(am, "sound_click"));
    EXPECT_TRUE(playing(am, "talk_a"));
    EXPECT_TRUE(playing(am, "bgm_a"));
}

TEST_F(AudioManagerTest, ClearDestroysTheCacheAndTheNextRequestLoadsAgain)
{
    AudioManager& am = running();
    am.PlayBackAudio("bgm_a");
    am.PlaySingleAudio("talk_a");
    loaded(am);
    am.PlayAudio("sound_click"); // still loading when the cache is cleared
    // A handle turns false once its object is destroyed, so it can be tested after Clear() where a
    // plain pointer would dangle.
    Handle<SceneObject> music(am.backSource()->sceneObject());
    am.Clear();
    EXPECT_EQ(am.cacheSize(), 0u);
    EXPECT_EQ(am.backSource(), nullptr);
    EXPECT_EQ(am.singleSource(), nullptr);
    EXPECT_EQ(am.backAudioName(), "bgm_a");
    // The cache is empty at once, but the destruction of the objects is checked only after a frame
    // has run.
    step();
    EXPECT_FALSE(music) << "the cached objects are destroyed";
    loaded(am);
    EXPECT_TRUE(playing(am, "sound_click")) << "a load under way completes into the emptied cache";
    EXPECT_EQ(am.cacheSize(), 1u);

    am.PlayBackAudio("bgm_a");
    // The remembered name alone does not count as playing music: with the source gone, the same
    // name has to load again.
    EXPECT_EQ(am.loadingList(), std::vector<std::string>{"bgm_a"});
    loaded(am);
    EXPECT_TRUE(playing(am, "bgm_a"));
    EXPECT_EQ(am.backSource(), am.cached("bgm_a"));
}

// The cache tells names apart by case while the bundle lookup does not. Each spelling gets its own
// object, named as requested, and both share one clip.
TEST_F(AudioManagerTest, NamesDifferingInCaseAreTwoSoundsOfOneBundle)
{
    AudioManager& am = running();
    am.PlayAudio("Sound_Click");
    am.PlayAudio("sound_click");
    loaded(am);
    AudioSource* upper = am.cached("Sound_Click");
    AudioSource* lower = am.cached("sound_click");
    ASSERT_TRUE(upper && lower);
    EXPECT_NE(upper, lower);
    EXPECT_EQ(upper->sceneObject()->name(), "Sound_Click");
    EXPECT_EQ(upper->clip(), lower->clip());
    EXPECT_EQ(am.node().childCount(), 2u);
}

TEST_F(AudioManagerTest, BrokenSoundsAreNotCachedAndAWaitingEffectPlaysOnceALaterLoadWorks)
{
    AudioManager& am = running();
    struct Case {
        const char* name;
        const char* logged; // empty: the bundle layer reports the failure itself
    } cases[] = {{"missing", ""}, {"nosource", "has no audio source"}, {"textonly", "is no scene-object template"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        am.PlayAudio(c.name);
        loaded(am);
        EXPECT_EQ(am.cached(c.name), nullptr);
        if (*c.logged) {
            EXPECT_TRUE(log->containsAt(LogLevel::Warning, c.logged));
        }
    }
    EXPECT_EQ(am.node().childCount(), 0u) << "a copy without a source is destroyed";
    // Failed loads leave their names waiting, one for each of the three cases.
    EXPECT_EQ(am.waitPlayList().size(), 3u);

    // The missing sound arrives (a content update, say); asking again loads and plays it.
    addSound("missing", 0.1f, 1.0);
    pack();
    // Unloads what is held in memory so that the next request reads the repacked content. The loop
    // walks a copy, so removals from the manager's own list cannot disturb it.
    for (auto& asset : std::vector<KelAssetPtr>(manager().loadedList()))
        manager().DestroyLoadedAsset(asset);
    am.PlayAudio("missing");
    loaded(am);
    EXPECT_TRUE(playing(am, "missing"));
    // The sound that played has left the list; nosource and textonly still wait.
    EXPECT_EQ(am.waitPlayList().size(), 2u);
}

TEST_F(AudioManagerTest, AScriptLoadOfACachedNameKeepsTheCachedSound)
{
    AudioManager& am = running();
    am.PlayAudio("sound_click");
    loaded(am);
    AudioSource* first = am.cached("sound_click");
    am.startRoutine(am.LoadAudioSource("sound_click"));
    loaded(am);
    // Gives the routine time to finish, and any spare copy time to go, before the children are
    // counted.
    frames(2);
    EXPECT_EQ(am.cached("sound_click"), first);
    EXPECT_EQ(am.node().childCount(), 1u);
}

TEST_F(AudioManagerTest, ScriptsReachTheManagerThroughItsBoundMembers)
{
    LuaState lua;
    lua.openLibraries(false);
    bindEngineTypes(lua);
    bindShellTypes(lua);
    lua.start();
    // The script's access creates the manager, before its first frame; running() then returns that
    // same object and runs the frame that turns sound on.
    lua.doString("am = AudioManager.instance");
    AudioManager& am = running();
    // From a script, LoadAudioSource starts its load by itself, whereas the C++ call in the test
    // above hands its routine to startRoutine.
    lua.doString(R"(
        assert(am == AudioManager.instance)
        assert(am.enableAudio == true)
        am:PlayBackAudio("bgm_a")
        am:PlaySingleAudio("talk_a")
        am:PlayAudio("sound_click")
        am:LoadAudioSource("fx_long")
    )");
    loaded(am);
    EXPECT_TRUE(playing(am, "bgm_a"));
    EXPECT_TRUE(playing(am, "talk_a"));
    EXPECT_TRUE(playing(am, "sound_click"));
    ASSERT_TRUE(am.cached("fx_long"));
    EXPECT_FALSE(am.cached("fx_long")->isPlaying()) << "a load alone plays nothing";
    lua.doString("am.enableAudio = false");
    EXPECT_FALSE(am.enableAudio());
    EXPECT_FALSE(playing(am, "bgm_a"));
    lua.doString("am:Clear()");
    EXPECT_EQ(am.cacheSize(), 0u);
    // Members outside the script face, and wrong arguments, are script errors.
    for (const char* bad : {"am:DisableAudio()", "am:EnableAudio()", "am:PlayAudio()", "AudioManager.instance = nil"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(lua.doString(bad), LuaError);
    }
    // The script still holds its reference after the object is gone, and must see it as null
    // rather than reach a dead object.
    World::get().destroy(am.sceneObject());
    step();
    lua.doString("assert(IsNull(am))");
}

} // namespace
