// Replayed input: the script format and its errors, taps reaching a button at their time, and
// the application events of a headless run.
#include "engine/core/Application.h"
#include "engine/core/SceneManager.h"
#include "engine/core/World.h"
#include "engine/core/Template.h"
#include "engine/core/Time.h"
#include "engine/ui/Button.h"
#include "engine/platform/InputReplay.h"
#include "support/EngineFixture.h"

using namespace nacre;

// Runs InputReplay on scripts given as text. A script is parsed into steps ordered by time, and a
// frame hook calls update() so that steps take effect as game time reaches them: a click on a
// button, a resize, a scene load or an application notification. The tests move game time forward
// with seconds() and check the state on either side of a step's time. Hooks and listeners capture
// test locals by reference, so they are removed before those locals go away.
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
        {"1 key Spcae", "x.txt:1: no key named 'Spcae'"},
        {"1 press 1 2 thumb", "x.txt:1: unexpected 'thumb' after press"},
        {"1 touch tap 0 1 2", "x.txt:1: touch needs down, move, up or cancel"},
        {"1 touch down -1 1 2", "x.txt:1: touch down needs a finger"},
        {"1 focus maybe", "x.txt:1: focus needs 'lost' or 'gained'"},
        {"1 pause now", "x.txt:1: too much after pause"},
        {"1 scene", "x.txt:1: scene needs a scene file"},
        {"1 scene a.json first", "x.txt:1: scene's build index must be a number"},
        {"1 resize 0 100", "x.txt:1: resize needs a width and a height"},
        {"1 acceleration 0 1", "x.txt:1: acceleration needs three numbers"},
        {"nan quit", "x.txt:1: expected a time"},
    };
    for (auto& c : cases) {
        InputReplay r;
        std::string error;
        EXPECT_FALSE(r.parse(c.script, "x.txt", &error)) << c.script;
        // A substring match lets a case give just the start of its message, as those for -1 and
        // nan do.
        EXPECT_NE(error.find(c.expect), std::string::npos) << error;
    }
    InputReplay ok;
    // The tap at 1 is written on the second line yet must become step 0. The text argument keeps
    // its inner space and its non-ASCII characters.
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
    // Both steps are due at 0.5. The second names an object that does not exist, which must log a
    // warning with its script line and still let the replay finish.
    ASSERT_TRUE(replay.parse("0.5 tap Root/B\n0.5 tap Root/Missing\n", "in.txt", nullptr));
    int hook = Player::addHook(FramePhase::Input, [&] { replay.update(); });
    // 0.4 s stops short of the taps at 0.5; the next 0.3 s reach 0.7 and cross them.
    seconds(0.4);
    EXPECT_EQ(clicks, 0);
    seconds(0.3);
    Player::removeHook(hook);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(replay.finished());
    EXPECT_TRUE(log->containsAt(LogLevel::Warning, "in.txt:2: nothing to tap at 'Root/Missing'"));
}

namespace {

// Records the application notifications it hears, with the game time.
struct Listener : Behaviour {
    void onApplicationFocus(bool f) override { heard.push_back(std::string(f ? "focus" : "blur") + "@" + when()); }
    void onApplicationPause(bool p) override { heard.push_back(std::string(p ? "pause" : "resume") + "@" + when()); }
    void onApplicationQuit() override { heard.push_back("quit@" + when()); }
    static std::string when()
    {
        char buf[16];
        // Rounding to one decimal absorbs a late frame: a step due at 1 that runs at 1.02 is still
        // recorded as 1.0.
        std::snprintf(buf, sizeof buf, "%.1f", Time::time());
        return buf;
    }
    // Static, so the record does not depend on a component being alive, but it also outlasts a
    // test and must be cleared before use.
    static inline std::vector<std::string> heard;
};

} // namespace

// A game's CI sees its player switch away and come back, press back and quit: the application's
// notifications at the game times the script gives, the same as the window raises them.
TEST_F(InputReplayTest, ApplicationEventsArriveAtTheirGameTimes)
{
    Listener::heard.clear();
    auto* keeper = SceneObject::create("Keeper");
    // The script loads a scene at 3 and quits at 4, so the listener has to survive the load to
    // hear the quit. Doomed has no such call and must be gone afterwards.
    keeper->dontDestroyOnLoad();
    keeper->addComponent<Listener>();
    SceneObject::create("Doomed");
    temp->write("level.json", R"({"objects": [{"name": "Level"}]})");
    Application::setApplicationPath(temp->str());
    int loaded = -1;
    int listener = SceneManager::addLoadedListener([&](int index) { loaded = index; });
    InputReplay replay;
    std::string error;
    // Steps that share a time run in the order written: blur before pause at 1, resume before
    // focus at 2.
    ASSERT_TRUE(replay.parse("1 focus lost\n1 pause\n2 resume\n2 focus gained\n2 focus gained\n"
                             "2.5 resize 640 480\n3 scene level.json 4\n4 quit\n",
                             "life.txt", &error))
        << error;
    int hook = Player::addHook(FramePhase::Poll, [&] { replay.update(); });
    // Stops between the scene step at 3 and the quit at 4.
    seconds(3.5);
    EXPECT_EQ(loaded, 4);
    EXPECT_NE(World::get().find("Level"), nullptr);
    EXPECT_EQ(World::get().find("Doomed"), nullptr);
    EXPECT_EQ(Screen::width(), 640);
    // The condition is never true, so it cannot end the run before the quit step comes due.
    player->runUntil([] { return false; }, 600);
    Player::removeHook(hook);
    SceneManager::removeLoadedListener(listener);
    EXPECT_TRUE(Application::isQuitRequested());
    // A second "focus gained" changes nothing and is not reported again.
    std::vector<std::string> expected = {"blur@1.0", "pause@1.0", "resume@2.0", "focus@2.0", "quit@4.0"};
    EXPECT_EQ(Listener::heard, expected);
}
