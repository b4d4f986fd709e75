// Replayed input: the script format and its errors, and taps reaching a button at their time.
#include "engine/core/Application.h"
#include "engine/core/Template.h"
#include "engine/core/Time.h"
#include "engine/ui/Button.h"
#include "engine/platform/InputReplay.h"
#include "support/EngineFixture.h"

using namespace nacre;

struct InputReplayTest : test::EngineFixture {};

TEST_F(InputReplayTest, ScriptErrorsNameTheLine)
{
    struct Case {
        const char* script;
        const char* expect;
    } cases[] = {
        {"soon tap A", "x.txt:1: expected a time in seconds, got 'soon'"},
        {"# comment only\n\n1.0", "x.txt:3: missing a command"},
        {"1.0 tap", "x.txt:1: tap needs an object path"},
        {"1.0 press 10", "x.txt:1: press needs two numbers"},
        {"1.0 jump", "x.txt:1: unknown command 'jump'"},
        {"-1 tap A", "x.txt:1: expected a time"},
    };
    for (auto& c : cases) {
        InputReplay r;
        std::string error;
        EXPECT_FALSE(r.parse(c.script, "x.txt", &error)) << c.script;
        EXPECT_NE(error.find(c.expect), std::string::npos) << error;
    }
    InputReplay ok;
    ASSERT_TRUE(ok.parse("2 move 1 2 # hover\n1 tap Root/B\n3 text 你好 世界\n", "x.txt", nullptr));
    ASSERT_EQ(ok.steps().size(), 3u);
    EXPECT_EQ(ok.steps()[0].kind, InputReplay::Step::Tap); // sorted by time
    EXPECT_EQ(ok.steps()[2].argument, "你好 世界");
}

TEST_F(InputReplayTest, TapClicksTheButtonAtItsTime)
{
    Screen::setResolution(200, 200);
    auto t = Template::parse(R"({"name":"Root","node":{"type":"RectNode"},"components":[{"type":"Canvas"}],"children":[
        {"name":"B","node":{"type":"RectNode","anchorMin":[0.5,0.5],"anchorMax":[0.5,0.5],"sizeDelta":[40,40]},
         "components":[{"type":"Image"},{"type":"Button"}]}]})",
                             {"t.json", "", {}}, nullptr);
    ASSERT_TRUE(t);
    SceneObject* root = t->instantiate();
    int clicks = 0;
    root->node().find("B")->sceneObject()->getComponent<Button>()->onClick.addListener([&] { ++clicks; });
    InputReplay replay;
    ASSERT_TRUE(replay.parse("0.5 tap Root/B\n0.5 tap Root/Missing\n", "in.txt", nullptr));
    int hook = Player::addHook(FramePhase::Input, [&] { replay.update(); });
    seconds(0.4);
    EXPECT_EQ(clicks, 0);
    seconds(0.3);
    Player::removeHook(hook);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(replay.finished());
    EXPECT_TRUE(log->containsAt(LogLevel::Warning, "in.txt:2: nothing to tap at 'Root/Missing'"));
}
