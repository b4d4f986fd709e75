/*
 * Exercises the Lua bridge of a UI window from both ends: Lua code registers functions for
 * controls, simulated input or life-cycle changes set them off, and a journal shows what arrived.
 * Each test begins with a canvas and an entry script whose uiFuncCall notes each event. openWindow
 * then builds a window of controls, attaches the bridge and throws away the opening events.
 * Reading the journal also empties it, so each comparison covers just what happened since the
 * previous read.
 */
#include "ShellUiFixture.h"

#include "engine/audio/AudioSource.h"
#include "engine/bundle/BundleRequest.h"
#include "engine/core/World.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Toggle.h"
#include "shell/assets/AssetFixture.h"
#include "shell/audio/AudioManager.h"
#include "shell/boot/ContentPacker.h"
#include "shell/ui/RepeatPressEventTrigger.h"
#include "shell/ui/UGUIForDrag.h"
#include "shell/ui/UILuaBehaviour.h"

using namespace nacre;
using namespace nacre::test;

namespace {

// Every life-cycle call lands in the journal as "Event:name"; `onUi` lets a test react.
const char* kUiScript = R"(
    function uiFuncCall(event, arg)
      if event == "Start" then note("Start:" .. arg.name) else note(event .. ":" .. arg) end
      if onUi then onUi(event, arg) end
    end
    function find(name) return SceneObject.Find(name) end
    bridge = function() return find("Bag"):GetComponent("UILuaBehaviour") end
)";

class UILuaBehaviourTest : public ScriptedUiFixture {
protected:
    void SetUp() override
    {
        ScriptedUiFixture::SetUp();
        canvas = makeCanvas();
        // Appended to Main.lua after note and journal. Its bridge() looks the window up by the
        // name "Bag" on each call, so scripts that use it need a window of that name.
        startScripts(kUiScript);
    }
    // The example game's click sound, packed by the real packer, and a manager past its first
    // frame, so that sound is on.
    AudioManager* soundOn()
    {
        // The sources live in a folder local to this method, while the packed result goes under
        // temp, in the "package" folder that ScriptedUiFixture set as the packaged content path.
        // Packing comes before the manager's first frame here, so the click bundle is already in
        // place.
        TempDir src;
        for (const char* file : {"click.wav", "sound_click.prefab.json"})
            src.write(std::string("bundles/sound_click/") + file,
                      readFile(std::string(NACRE_SOURCE_DIR "/examples/hello/src/bundles/sound_click/") + file));
        PackOptions options;
        options.source = src.str();
        options.output = (temp->path() / "package").string();
        ContentPacker::pack(options);
        AudioManager* am = AudioManager::instance();
        frames(1);
        return am;
    }
    bool clickPlays(AudioManager* am)
    {
        // The sound comes from a bundle, so its source may not be cached for some frames. The
        // check precedes the wait, so a click that is already playing is seen at once; after 60
        // frames without one the answer is false.
        for (int i = 0; i < 60; ++i) {
            if (AudioSource* s = am->cached(UILuaBehaviour::kClickSound); s && s->isPlaying())
                return true;
            BundleRequest::waitIdle();
            frames(1);
        }
        return false;
    }
    // A window with one control of each kind, laid out side by side.
    SceneObject* makeWindow(const std::string& name = "Bag")
    {
        SceneObject* w = element(name, canvas, {0, 0}, {1200, 200});
        // Kept inactive while it is put together, so the controls go live with the finished window
        // and not one by one.
        w->setActive(false);
        // Controls are 80 wide and 100 apart, which leaves 20 between neighbours, so a tap at one
        // centre cannot land on the next.
        auto control = [&](const char* n, float x) {
            SceneObject* c = element(n, w, {x, 0}, {80, 80});
            c->addComponent<Image>();
            return c;
        };
        control("Ok", -500)->addComponent<Button>();
        control("Sound", -400)->addComponent<Toggle>();
        control("Name", -300)->addComponent<InputField>();
        control("Volume", -200)->addComponent<Slider>();
        control("Plus", -100)->addComponent<util::RepeatPressEventTrigger>();
        // At offset 0 in a centred window this control's centre is (640, 360) on the screen, the
        // point where the drag test presses.
        control("Piece", 0)->addComponent<UGUIForDrag>()->needAgent = false;
        w->setActive(true);
        return w;
    }
    UILuaBehaviour* openWindow(const std::string& name = "Bag")
    {
        auto* bridge = makeWindow(name)->addComponent<UILuaBehaviour>();
        // One frame lets the bridge report its start and show; the journal is then emptied so that
        // tests see only their own entries.
        frames(1);
        journal();
        return bridge;
    }
    void tap(const std::string& control)
    {
        // The path is fixed to "Bag", so this works only for a window opened under the default
        // name.
        EventSystem::get().tap("Canvas/Bag/" + control);
        frames(1);
    }

    SceneObject* canvas = nullptr;
};

} // namespace

TEST_F(UILuaBehaviourTest, WindowReportsStartShowCloseAndDestroy)
{
    SceneObject* window = makeWindow();
    window->addComponent<UILuaBehaviour>();
    frames(2);
    EXPECT_EQ(journal(), "Start:Bag,OnShow:Bag");
    // Hiding and showing report within setActive itself: no frame runs before the journal is read.
    window->setActive(false);
    EXPECT_EQ(journal(), "OnClose:Bag");
    window->setActive(true);
    EXPECT_EQ(journal(), "OnShow:Bag");
    // The new name in the last two events shows that the bridge reads the name when it reports,
    // not once at the start.
    window->setName("Renamed");
    World::get().destroy(window);
    frames(1);
    EXPECT_EQ(journal(), "OnClose:Renamed,OnDestroy:Renamed");
}

TEST_F(UILuaBehaviourTest, StartHandlerThatDisablesTheBridgeOrFailsDecidesTheShow)
{
    // The hook runs inside the "Start" call, after the event is noted. Disabling the bridge there
    // gives a close with no show before it, while the error is raised with "Start:Broken" already
    // in the journal.
    run(R"(onUi = function(event, w)
        if event ~= "Start" then return end
        if w.name == "Quiet" then w:GetComponent("UILuaBehaviour").enabled = false end
        if w.name == "Broken" then error("no start for me") end
    end)");
    makeWindow("Quiet")->addComponent<UILuaBehaviour>();
    frames(1);
    EXPECT_EQ(journal(), "Start:Quiet,OnClose:Quiet");
    // A failing "Start" is logged; the window still shows.
    makeWindow("Broken")->addComponent<UILuaBehaviour>();
    frames(1);
    EXPECT_EQ(journal(), "Start:Broken,OnShow:Broken");
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "no start for me"));
}

TEST_F(UILuaBehaviourTest, ButtonKeepsOnlyItsLatestFunctionUntilRemoved)
{
    AudioManager* am = soundOn();
    openWindow();
    run(R"(
        ok = find("Ok")
        bridge():AddButtonClick(ok, function(b) note("first") end)
        bridge():AddButtonClick(ok, function(b) note("second:" .. b.name) end)
        -- A missing control or function changes nothing.
        bridge():AddButtonClick(nil, function() note("never") end)
        bridge():AddButtonClick(ok, nil))");
    // The second registration replaced the first, and the nil function after it did not clear it,
    // so one tap gives one entry.
    tap("Ok");
    EXPECT_EQ(journal(), "second:Ok");
    EXPECT_TRUE(clickPlays(am));

    // The listener stays: the click still sounds, but the function is refused.
    am->cached(UILuaBehaviour::kClickSound)->stop();
    // The source was stopped just before, so the later clickPlays can be satisfied only by a new
    // click, not by the tail of the earlier one.
    run("bridge():RemoveClick(ok)");
    tap("Ok");
    EXPECT_EQ(journal(), "");
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "released"));
    EXPECT_TRUE(clickPlays(am));

    // A simulated click runs even on a button that takes no input; without a button it does nothing.
    run(R"(
        bridge():AddButtonClick(ok, function(b) note("simulated:" .. b.name) end)
        ok:GetComponent("Button").interactable = false
        bridge():SimulateButtonClick(ok)
        bridge():SimulateButtonClick(find("Bag")))");
    // One entry from two simulated clicks: "Bag" itself carries no button, so the second call adds
    // nothing.
    EXPECT_EQ(journal(), "simulated:Ok");
}

TEST_F(UILuaBehaviourTest, ToggleKeepsItsFirstFunctionAndPassesItself)
{
    openWindow();
    // The opposite rule to buttons: here the second function is ignored and the first stays.
    run(R"(
        sound = find("Sound")
        bridge():AddToggleValueChanged(sound, function(t) note("first:" .. t.name) end)
        bridge():AddToggleValueChanged(sound, function(t) note("second") end))");
    tap("Sound");
    tap("Sound");
    // Two taps switch the toggle over and back, and both changes are reported.
    EXPECT_EQ(journal(), "first:Sound,first:Sound");
    run("bridge():ClearToggle()");
    tap("Sound");
    EXPECT_EQ(journal(), "");
}

TEST_F(UILuaBehaviourTest, FieldsSlidersAndLongPressesHandTheirValues)
{
    openWindow();
    run(R"(
        bridge():AddInputEndEdit(find("Name"), function(text) note("text:" .. text) end)
        bridge():AddSliderValueChange(find("Volume"), function(v) note("value:" .. v) end)
        bridge():AddRepeatButtonEvent(find("Plus"), function(p) note("repeat:" .. p.name) end))");
    tap("Name");
    EventSystem::get().textInput("Ann");
    // Return ends the edit, which is what hands the text over; typing alone adds no entry for each
    // letter.
    EventSystem::get().key(KeyCode::Return);
    frames(1);
    SceneObject* volume = World::get().find("Volume");
    // A quarter is exact in binary, so the script prints it as 0.25 with no rounding tail.
    volume->getComponent<Slider>()->setValue(0.25f);
    EXPECT_EQ(journal(), "text:Ann,value:0.25");

    SceneObject* plus = World::get().find("Plus");
    // Canvas units are screen pixels, so the node's position serves as the pointer position: 640 -
    // 100 = 540 across, 360 up.
    Vector3 at = plus->node().position();
    EventSystem::get().pointerDown({at.x, at.y});
    // The trigger first fires after about 1 s and then at gaps longer than 0.1 s, so 1.05 s leaves
    // room for exactly one entry.
    seconds(1.05);
    EventSystem::get().pointerUp({at.x, at.y});
    frames(1);
    EXPECT_EQ(journal(), "repeat:Plus");
}

TEST_F(UILuaBehaviourTest, ControlWithoutTheNeededComponentIsAScriptError)
{
    openWindow();
    // "Ok" has an image and a button but none of the four components asked for. The search for the
    // message is a plain one (the final true), because the hyphen in "long-press" would otherwise
    // act as a Lua pattern character. The button case needs another control, hence "Sound".
    run(R"(
        local cases = {
          {"AddSliderValueChange", "has no slider"},
          {"AddInputEndEdit", "has no input field"},
          {"AddToggleValueChanged", "has no toggle"},
          {"AddRepeatButtonEvent", "has no long-press trigger"},
        }
        for _, c in ipairs(cases) do
          local ok, err = pcall(function() bridge()[c[1]](bridge(), find("Ok"), function() end) end)
          assert(not ok and err:find(c[2], 1, true), c[1] .. ": " .. tostring(err))
        end
        local ok, err = pcall(function() bridge():AddButtonClick(find("Sound"), function() end) end)
        assert(not ok and err:find("has no button", 1, true), tostring(err)))");
}

TEST_F(UILuaBehaviourTest, DragReportsReachTheScriptsAsVectors)
{
    openWindow();
    run(R"(
        bridge():AddOnDrag(find("Ok"), function() note("never") end)
        bridge():AddOnDrag(find("Piece"), function(v) note(string.format("step:%g,%g", v.x, v.y)) end)
        bridge():AddEndDrag(find("Piece"), function(v) note(string.format("end:%g,%g", v.x, v.y)) end))");
    // Unlike the other registrations, asking for drags on a control that cannot be dragged is a
    // log line and not a script error, so the script runs on to "Piece".
    EXPECT_TRUE(log->containsAt(LogLevel::Info, "the game object can;t drag "));
    press({640, 360});
    move({655, 360});
    move({675, 370});
    release({675, 370});
    // The first move starts the drag and reports a zero step, so its 15 pixels are not passed on.
    // The second is measured from the previous point: 675 - 655 = 20 and 370 - 360 = 10. The end
    // report is the pointer's screen position, not a distance.
    EXPECT_EQ(journal(), "step:0,0,step:20,10,end:675,370");
}

TEST_F(UILuaBehaviourTest, NumberAnimationDeliversFractionsAndEndsOnTheNewValue)
{
    openWindow();
    run(R"(
        values = {}
        bridge():AddNumberAnimation(function(v) values[#values + 1] = v end, 0, 100, 1,
          function() note("done after " .. values[#values]) end)
        function fractions()
          local n = 0
          for _, v in ipairs(values) do if v ~= math.floor(v) then n = n + 1 end end
          return n
        end)");
    // Longer than the animation's 1 s, so the finishing function has run. It notes the last value
    // received, which proves that 100 was delivered before it was called.
    seconds(1.2);
    EXPECT_EQ(journal(), "done after 100");
    // More than ten values with a fraction show that the steps are not rounded to whole numbers on
    // the way to the script.
    EXPECT_GT(LuaClient::GetMainState()->getFunction("fractions").invoke<int>(), 10);
}

TEST_F(UILuaBehaviourTest, DestroyedWindowReleasesItsButtonFunctions)
{
    // A child of the canvas and not of the window, so it outlives the window whose bridge holds
    // its function.
    SceneObject* outside = element("Outside", canvas, {500, 300}, {80, 80});
    outside->addComponent<Image>();
    outside->addComponent<Button>();
    openWindow();
    run(R"(bridge():AddButtonClick(find("Outside"), function() note("clicked") end))");
    EventSystem::get().tap("Canvas/Outside");
    frames(1);
    EXPECT_EQ(journal(), "clicked");
    World::get().destroy(World::get().find("Bag"));
    frames(1);
    // Drops the window's own close and destroy entries, so the next read can show only what the
    // tap causes.
    journal();
    EventSystem::get().tap("Canvas/Outside");
    frames(1);
    EXPECT_EQ(journal(), "");
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "released"));
}
