/*
 * Drives one AudioSource from Lua and checks it from both sides: the script changes volume, loop,
 * mute and playback position, and the results are read in C++ or back through Lua. The fixture
 * binds the engine types to the Lua state its base sets up, so the base SetUp has to run first.
 */
#include "engine/lua/LuaTestState.h"

#include "engine/audio/AudioSource.h"
#include "engine/audio/AudioTestClips.h"
#include "engine/core/SceneObject.h"
#include "engine/lua/EngineBindings.h"

using namespace nacre;

namespace {

class AudioSourceBindingTest : public test::LuaTestState {
protected:
    void SetUp() override
    {
        LuaTestState::SetUp();
        bindEngineTypes(*state);
    }
};

TEST_F(AudioSourceBindingTest, ScriptsPlayPauseAndSetUpSources)
{
    auto* speaker = SceneObject::create("Speaker")->addComponent<AudioSource>();
    // One second at 48000 Hz makes 48000 mono samples, so clip.length can be compared with exactly
    // 1.0 below.
    speaker->setClip(test::clipOf(test::level(0.5f, 1.0, 48000), 1, 48000, "tone"));
    run(R"(
        s = SceneObject.Find('Speaker'):GetComponent('AudioSource')
        s.volume = 0.25
        s.loop = true
        s:Play()
    )");
    EXPECT_EQ(speaker->volume(), 0.25f);
    EXPECT_TRUE(speaker->loop);
    EXPECT_TRUE(eval<bool>("s.isPlaying"));
    frames(31);
    EXPECT_NEAR(eval<double>("s.time"), 0.5, 0.02);
    run("s:Pause()");
    EXPECT_FALSE(eval<bool>("s.isPlaying"));
    run("s:UnPause() s.time = 0.1");
    EXPECT_NEAR(speaker->time(), 0.1, 1e-4);
    EXPECT_EQ(eval<double>("s.clip.length"), 1.0);
    run("s:Stop() s.mute = true");
    EXPECT_FALSE(speaker->isPlaying());
    EXPECT_TRUE(speaker->mute);
    EXPECT_NE(errorOf("s.isPlaying = true"), "") << "isPlaying is read only";
    // One-shots: of the source's own clip handed back from script, with and without a scale.
    run("s:PlayOneShot(s.clip) s:PlayOneShot(s.clip, 0.5)");
    EXPECT_EQ(speaker->oneShotCount(), 2u);
}

} // namespace
