// Animation seen from scripts: clips and controllers packed into a real bundle, played by
// animators through real Lua on the simulated clock.
#include "engine/lua/EngineScriptTest.h"

#include "engine/bundle/AssetBundle.h"
#include "engine/bundle/BundleFixtures.h"
#include "engine/bundle/Packer.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"
#include "engine/core/Time.h"

#include <map>
#include <mutex>

using namespace nacre;

namespace {

// Holds the bundles a test has loaded. A test calls `pack` first and `spawn` after it, because
// `spawn` searches only what `pack` stored here.
class AnimatorTest : public test::EngineScriptTest {
protected:
    void TearDown() override
    {
        // The bundles and the assets they hold are released while the engine set up by the base
        // fixture is still there.
        bundles.clear();
        EngineScriptTest::TearDown();
    }

    // Packs each folder of files as a bundle and loads them all; throws PackError.
    void pack(const std::map<std::string, std::map<std::string, std::string>>& folders)
    {
        Packer packer({.threads = 2});
        for (auto& [name, files] : folders) {
            for (auto& [file, bytes] : files)
                temp->write("src/" + name + "/" + file, bytes);
            packer.addAssetBundle(name, (temp->path() / "src" / name).string());
        }
        std::mutex m;
        std::vector<std::pair<std::string, std::string>> built;
        packer.build([&](Packer::Built& b) {
            // The packer works with two threads and may deliver bundles from either, so the list
            // is filled under a lock. The order of arrival is therefore not fixed, which is why
            // the list is sorted afterwards.
            std::lock_guard lock(m);
            built.emplace_back(b.name, std::move(b.bytes));
        });
        // Dependencies first: sprites before the clips that show them.
        std::sort(built.begin(), built.end());
        // Pairs sort by name first, so "art" is loaded before "hero" and "ship". A new test that
        // shares a bundle must give it a name that sorts ahead of its users.
        for (auto& [name, bytes] : built) {
            std::string error;
            auto bundle = AssetBundle::loadFromMemory(bytes, name, &error);
            // A failed ASSERT leaves this helper but not the test that called it; the test then
            // stops at its own check of `spawn`.
            ASSERT_TRUE(bundle) << error;
            bundles.push_back(bundle);
        }
    }
    // The asset name is the file name up to its first dot: "hero.prefab.json" is asked for as
    // "hero". When nothing matches, the failure is recorded and null returned, so callers wrap the
    // call in ASSERT_TRUE before touching the object.
    SceneObject* spawn(const std::string& bundle, const std::string& name)
    {
        for (auto& b : bundles)
            if (b->name() == bundle)
                if (auto t = b->loadAsset<Template>(name))
                    return t->instantiate();
        ADD_FAILURE() << "no template " << name;
        return nullptr;
    }

    std::vector<AssetBundlePtr> bundles;
};

// Body carries an Image for the colour, alpha and sprite tracks to act on. Flag has no component
// at all, so it can be switched on and off but gives a colour track nothing to change.
const char* kHero = R"({"name": "Hero", "components": [{"type": "Animator", "clips": [{"asset": "spin"}]}],
    "children": [
        {"name": "Body", "node": {"type": "RectNode"}, "components": [{"type": "Image"}]},
        {"name": "Flag"}]})";

// The first seven tracks are good and mix linear, smooth and step keys. The last three are wrong
// on purpose, each in its own way: a path that does not exist, an unknown property, and a known
// property on an object without colour.
const char* kSpin = R"({"loop": true, "length": 1, "tracks": [
    {"property": "position.x", "keys": [[0, 0], [1, 10]]},
    {"property": "rotation", "keys": [[0, 0], [1, 90]]},
    {"property": "scale", "keys": [[0, [1, 1]], [1, [3, 2]]], "interpolation": "smooth"},
    {"path": "Body", "property": "color", "keys": [[0, [1, 1, 1]], [1, [1, 0, 0]]]},
    {"path": "Body", "property": "alpha", "keys": [[0, 1], [0.5, 0.2]], "interpolation": "step"},
    {"path": "Body", "property": "sprite", "keys": [[0, {"asset": "a", "bundle": "art"}], [0.5, {"asset": "b", "bundle": "art"}]]},
    {"path": "Flag", "property": "active", "keys": [[0, true], [0.5, false]]},
    {"path": "Nope", "property": "position.y", "keys": [[0, 5]]},
    {"path": "Flag", "property": "colour", "keys": [[0, 1]]},
    {"path": "Flag", "property": "color.g", "keys": [[0, 1]]}]})";

// Samples one looping clip at chosen times and compares with values worked out by hand from its
// keys, then changes speed, pause and time source and checks how far the clip has moved.
TEST_F(AnimatorTest, ClipsFromBundlesPoseNodesColoursSpritesAndFlags)
{
    pack({{"art", {{"a.png", test::makePng(4, 4)}, {"b.png", test::makePng(2, 2)}}},
          {"hero", {{"hero.prefab.json", kHero}, {"spin.clip.json", kSpin}}}});
    ASSERT_TRUE(spawn("hero", "hero"));
    run(R"(
        hero = SceneObject.Find('Hero')
        anim = hero:GetComponent('Animator')
        body = hero.node:Find('Body').sceneObject:GetComponent('Image')
        flag = hero.node:Find('Flag').sceneObject
    )");
    // Frames are a sixtieth of a second; the first has no time.
    frames(16);
    // Sixteen frames less the first make 15/60 = 0.25 s, a quarter of the clip: x is 10 * 0.25 =
    // 2.5, the angle 90 * 0.25 = 22.5 and green 1 - 0.25 = 0.75.
    EXPECT_NEAR(eval<double>("hero.node.localPosition.x"), 2.5, 1e-3);
    EXPECT_NEAR(eval<double>("hero.node.localEulerAngles.z"), 22.5, 1e-2);
    // A linear scale would be 1 + 2 * 0.25 = 1.5 here; the smooth curve must lag behind that in
    // its first half.
    EXPECT_LT(eval<double>("hero.node.localScale.x"), 1.5) << "a smooth start";
    EXPECT_NEAR(eval<double>("body.color.g"), 0.75, 1e-3);
    // Step keys hold their value until the next key, so alpha is still exactly 1 and drops to 0.2
    // at 0.5 s without passing through values between.
    EXPECT_NEAR(eval<double>("body.color.a"), 1, 1e-6);
    EXPECT_EQ(eval<std::string>("body.sprite.name"), "a");
    EXPECT_TRUE(eval<bool>("flag.activeSelf"));
    frames(30);
    // Thirty more frames bring the clip to 0.75 s, past the keys at 0.5 s that switch alpha,
    // sprite and flag.
    EXPECT_NEAR(eval<double>("hero.node.localPosition.x"), 7.5, 1e-3);
    EXPECT_NEAR(eval<double>("body.color.a"), 0.2, 1e-6);
    EXPECT_EQ(eval<std::string>("body.sprite.name"), "b");
    EXPECT_FALSE(eval<bool>("flag.activeSelf"));
    frames(30);
    // Now 1.25 s have passed, so the pose is that of 0.25 s again and the flag is back on.
    EXPECT_NEAR(eval<double>("hero.node.localPosition.x"), 2.5, 1e-3) << "it loops";
    EXPECT_TRUE(eval<bool>("flag.activeSelf"));
    EXPECT_EQ(eval<std::string>("anim.currentClip.name"), "spin");
    // The normalized time keeps counting whole plays: 1.25 means one full loop and a quarter, not
    // 0.25.
    EXPECT_NEAR(eval<double>("anim.normalizedTime"), 1.25, 1e-3);

    // A missing path or property is said once each, and everything else played.
    EXPECT_EQ(log->count("Animator of 'Hero': clip 'spin' animates 'Nope', which is not below 'Hero'; the rest plays."), 1u);
    EXPECT_EQ(log->count("clip 'spin' animates \"colour\" of 'Flag', which is no property it knows; the rest plays."), 1u);
    EXPECT_EQ(log->count("clip 'spin' animates \"color.g\" of 'Flag', which has nothing to colour; the rest plays."), 1u);

    // Speed, pause and unscaled time.
    run("anim.speed = 2");
    frames(15);
    // Fifteen frames at double speed advance 0.25 * 2 = 0.5, from 1.25 to 1.75.
    EXPECT_NEAR(eval<double>("anim.normalizedTime"), 1.75, 1e-3);
    run("anim:Pause()");
    frames(30);
    EXPECT_NEAR(eval<double>("anim.normalizedTime"), 1.75, 1e-3);
    EXPECT_TRUE(eval<bool>("anim.isPaused"));
    run("anim:Resume() anim.speed = 1 anim.unscaledTime = true Time.timeScale = 0");
    player->runFrames(15);
    // With the time scale at 0 the clip can move only on unscaled time: 15 frames at speed 1 add
    // 0.25 and end at 2.0.
    EXPECT_NEAR(eval<double>("anim.normalizedTime"), 2.0, 1e-3);
    // In Lua 0/0 is NaN, which the setter must refuse with an error.
    EXPECT_NE(errorOf("anim.speed = 0/0").find("the speed must be a finite number"), std::string::npos);
}

// World sprites are animated as UI images are: the clip reaches the sprite renderer's colour and
// sprite, and the renderer draws what it was given.
TEST_F(AnimatorTest, ClipsColourAndSwapTheSpriteOfAWorldSpriteRenderer)
{
    const char* ship = R"({"name": "Ship", "components": [{"type": "Animator", "clips": [{"asset": "blink"}]}],
        "children": [{"name": "Hull", "components": [{"type": "SpriteRenderer", "sprite": {"asset": "a", "bundle": "art"}}]}]})";
    const char* blink = R"({"length": 1, "tracks": [
        {"path": "Hull", "property": "color", "keys": [[0, [1, 1, 1]], [1, [0, 0, 1]]]},
        {"path": "Hull", "property": "alpha", "keys": [[0, 1], [1, 0.5]]},
        {"path": "Hull", "property": "sprite", "keys": [[0, {"asset": "a", "bundle": "art"}], [0.5, {"asset": "b", "bundle": "art"}]]}]})";
    pack({{"art", {{"a.png", test::makePng(4, 4)}, {"b.png", test::makePng(2, 2)}}},
          {"ship", {{"ship.prefab.json", ship}, {"blink.clip.json", blink}}}});
    ASSERT_TRUE(spawn("ship", "ship"));
    run("hull = SceneObject.Find('Ship').node:Find('Hull').sceneObject:GetComponent('SpriteRenderer')");
    // A sprite 4 pixels wide measures 0.04 units and one of 2 pixels 0.02, so the bounds tell
    // which of the two sprites is drawn.
    EXPECT_NEAR(eval<double>("hull.bounds.size.x"), 0.04, 1e-6);
    frames(46);
    // Forty-six frames less the first are 0.75 s: red is 1 - 0.75 = 0.25, alpha is 1 - 0.5 * 0.75
    // = 0.625, and the sprite key at 0.5 s has passed.
    EXPECT_NEAR(eval<double>("hull.color.r"), 0.25, 1e-3);
    EXPECT_NEAR(eval<double>("hull.color.a"), 0.625, 1e-3);
    EXPECT_EQ(eval<std::string>("hull.sprite.name"), "b");
    EXPECT_NEAR(eval<double>("hull.bounds.size.x"), 0.02, 1e-6) << "the renderer draws the sprite it was given";
    EXPECT_EQ(log->count("which has nothing to colour"), 0u);
}

// "*" stands for a transition from whichever state is current. The jump needs both its trigger and
// `grounded`, and "dead" has no clip, so a state without a pose is covered too. `speed` has no
// default and `lives` starts at 3, so neither leads out of "idle" by itself.
const char* kController = R"({
    "parameters": [{"name": "speed", "type": "float"}, {"name": "jump", "type": "trigger"},
                   {"name": "grounded", "type": "bool", "default": true}, {"name": "lives", "type": "int", "default": 3}],
    "states": [{"name": "idle", "clip": "idle"}, {"name": "run", "clip": "run"},
               {"name": "jump", "clip": "jump"}, {"name": "dead"}],
    "transitions": [
        {"from": "idle", "to": "run", "duration": 0.2, "conditions": [{"parameter": "speed", "greater": 0.5}]},
        {"from": "run", "to": "idle", "conditions": [{"parameter": "speed", "less": 0.5}]},
        {"from": "*", "to": "jump", "conditions": [{"parameter": "jump"}, {"parameter": "grounded", "is": true}]},
        {"from": "jump", "to": "idle", "exitTime": 1},
        {"from": "*", "to": "dead", "conditions": [{"parameter": "lives", "equals": 0}]}]})";

// Idle holds y at 0, run holds it at 10 and jump climbs from 0 to 5 in half a second, so the
// height alone shows which states are posing the object and in what mix.
TEST_F(AnimatorTest, ControllerStatesParametersTransitionsAndCrossFades)
{
    pack({{"hero",
           {{"hero.prefab.json", R"({"name": "Hero", "components": [{"type": "Animator", "controller": {"asset": "moves"}}]})"},
            {"moves.controller.json", kController},
            {"idle.clip.json", R"({"loop": true, "tracks": [{"property": "position.y", "keys": [[0, 0], [1, 0]]}]})"},
            {"run.clip.json", R"({"loop": true, "tracks": [{"property": "position.y", "keys": [[0, 10], [1, 10]]}]})"},
            {"jump.clip.json", R"({"tracks": [{"property": "position.y", "keys": [[0, 0], [0.5, 5]]}]})"}}}});
    ASSERT_TRUE(spawn("hero", "hero"));
    run("hero = SceneObject.Find('Hero')  anim = hero:GetComponent('Animator')");
    frames(2);
    EXPECT_EQ(eval<std::string>("anim.currentState"), "idle");
    EXPECT_EQ(eval<std::string>("table.concat(anim.controller.stateNames, ',')"), "idle,run,jump,dead");

    // A cross-fade blends the two states' poses.
    run("anim:SetFloat('speed', 1)");
    // Half of the 0.2 s fade puts y midway between 0 and 10. One frame is a twelfth of the fade,
    // about 0.83 in height, hence the wide tolerance of 1.0.
    seconds(0.1);
    EXPECT_TRUE(eval<bool>("anim.isInTransition"));
    EXPECT_NEAR(eval<double>("hero.node.localPosition.y"), 5, 1.0);
    // With 0.3 s gone the fade is over and run poses alone.
    seconds(0.2);
    EXPECT_FALSE(eval<bool>("anim.isInTransition"));
    EXPECT_EQ(eval<std::string>("anim.currentState"), "run");
    EXPECT_NEAR(eval<double>("hero.node.localPosition.y"), 10, 1e-4);

    // A trigger is taken once, by the transition that tests it; an exit time leads back.
    run("anim:SetTrigger('jump')");
    frames(1);
    EXPECT_EQ(eval<std::string>("anim.currentState"), "jump");
    seconds(0.25);
    EXPECT_EQ(eval<std::string>("anim.currentState"), "jump") << "the trigger was used up";
    // A quarter of a second into the climb is 5 * 0.25 / 0.5 = 2.5; a jump started over by a
    // leftover trigger would stand lower.
    EXPECT_NEAR(eval<double>("hero.node.localPosition.y"), 2.5, 0.1);
    // Without this, idle would pass straight on to run, since `speed` is still 1 from the
    // cross-fade above.
    run("anim:SetFloat('speed', 0)");
    // The jump clip gives no length and ends with its last key at 0.5 s. After 0.25 + 0.4 = 0.65 s
    // it has played once, which is what the exit time of 1 asks for.
    seconds(0.4);
    EXPECT_EQ(eval<std::string>("anim.currentState"), "idle");
    // Conditions on a bool and an int; a trigger set while its transition cannot be taken waits.
    run("anim:SetBool('grounded', false)  anim:SetTrigger('jump')");
    frames(3);
    EXPECT_EQ(eval<std::string>("anim.currentState"), "idle");
    // The trigger is not set again here: the one kept from before is taken as soon as the other
    // condition holds.
    run("anim:SetBool('grounded', true)");
    frames(2);
    EXPECT_EQ(eval<std::string>("anim.currentState"), "jump");
    run("anim:SetInteger('lives', 0)");
    frames(2);
    EXPECT_EQ(eval<std::string>("anim.currentState"), "dead");
    EXPECT_EQ(eval<int>("anim:GetInteger('lives')"), 0);
    // Play works from "dead", which no listed transition leaves by itself, and the new state can
    // be read at once, with no frame run in between.
    run("anim:Play('run', 0.5)");
    EXPECT_EQ(eval<std::string>("anim.currentState"), "run");

    // Each entry is a script call that must raise an error, with a part of the message it must
    // contain. The wrong calls cover unknown names, a parameter used as another type, and NaN as a
    // duration.
    const std::pair<const char*, const char*> misuse[] = {
        {"anim:SetFloat('nope', 1)", "Animator of 'Hero' has no parameter 'nope'"},
        {"anim:SetBool('speed', true)", "parameter 'speed' of Animator of 'Hero' is a float, not a bool"},
        {"anim:SetTrigger('grounded')", "is a bool, not a trigger"},
        {"anim:Play('fly')", "Animator of 'Hero' has no state 'fly'"},
        {"anim:CrossFade('idle', 0/0)", "the duration must be a finite number"},
    };
    for (auto [code, message] : misuse)
        EXPECT_NE(errorOf(code).find(message), std::string::npos) << code;
}

// Listeners write to one list in the order they are called, so the text compared below checks the
// times, the arguments and the order together.
TEST_F(AnimatorTest, EventsCallScriptFunctionsAtClipTimes)
{
    pack({{"fx",
           {{"fx.prefab.json", R"({"name": "Fx", "components": [{"type": "Animator", "clips": [{"asset": "beat"}, {"asset": "buzz"}]}]})"},
            {"beat.clip.json", R"({"loop": true, "length": 1, "events": [
                {"time": 0, "function": "OnStart"}, {"time": 0.5, "function": "OnStep", "argument": "left"},
                {"time": 0.75, "function": "OnCount", "argument": 7}, {"time": 0.9, "function": "OnNobody"}]})"},
            {"buzz.clip.json", R"({"loop": true, "length": 0.001, "events": [{"time": 0, "function": "OnBuzz"}]})"}}}});
    ASSERT_TRUE(spawn("fx", "fx"));
    run(R"(
        anim = SceneObject.Find('Fx'):GetComponent('Animator')
        told = {}
        anim:AddEventListener('OnStart', function() told[#told + 1] = 'start' end)
        anim:AddEventListener('OnStep', function(side) told[#told + 1] = 'step ' .. side end)
        anim:AddEventListener('OnCount', function(n) told[#told + 1] = 'count ' .. n end)
        broken = anim:AddEventListener('OnStep', function() error('step listener broke') end)
    )");
    seconds(2.25);
    // In 2.25 s of a one-second loop, time 0 is met at 0, 1 and 2, and the events at 0.5 and 0.75
    // twice each.
    EXPECT_EQ(eval<std::string>("table.concat(told, ',')"),
              "start,step left,count 7,start,step left,count 7,start");
    // The failing listener is called at 0.5 s and 1.5 s, hence two messages, while the working one
    // on the same event is still told both times.
    EXPECT_EQ(log->count("Failed to run a listener of event 'OnStep' of clip 'beat' on Animator of 'Fx': "), 2u);
    EXPECT_TRUE(log->contains("step listener broke"));
    // The event at 0.9 s is passed twice as well, but the lack of a listener is said once.
    EXPECT_EQ(log->count("Animator of 'Fx': event 'OnNobody' of clip 'beat' has no listener."), 1u);

    // From a coroutine stepping the animator itself, a failing listener is logged and the
    // coroutine goes on.
    run(R"(
        anim:RemoveEventListener(broken)
        anim:AddEventListener('OnStart', function() error('start listener broke') end)
        anim:Pause()
        steps = 0
        coroutine.start(function()
          for i = 1, 4 do
            anim:Resume() anim:Update(0.5) anim:Pause()
            steps = steps + 1
            coroutine.step(1)
          end
        end)
    )");
    frames(6);
    EXPECT_EQ(eval<int>("steps"), 4);
    // From 2.25 the four half-second updates reach 2.75, 3.25, 3.75 and 4.25. They pass the loop's
    // start at 3 and 4, so the listener breaks twice and the coroutine still makes all its steps.
    EXPECT_EQ(log->count("start listener broke"), 2u);

    // A clip a thousandth of a second long at full speed tells a bounded number of events a frame.
    run(R"(
        anim:Resume()
        buzzes = 0
        anim:AddEventListener('OnBuzz', function() buzzes = buzzes + 1 end)
        anim:Play('buzz')
    )");
    frames(3);
    EXPECT_GT(eval<int>("buzzes"), 10);
    // A frame of 1/60 s holds 16.7 plays of the clip, so at most 17 starts, plus one for the event
    // at the very beginning: 3 * 17 + 1 = 52.
    EXPECT_LE(eval<int>("buzzes"), 3 * 17 + 1);
}

// Packs one broken file per case and expects PackError to name both the file and what is wrong in
// it.
TEST_F(AnimatorTest, PackRefusesBrokenClipsAndControllersNamingTheFile)
{
    struct Case {
        const char* file;
        const char* text;
        const char* problem;
    };
    // The file's ending decides whether it is read as a clip or as a controller. The expected
    // messages count tracks, events and transitions from 1.
    const Case cases[] = {
        {"a.clip.json", R"({"tracks": [{"property": "position.x", "keys": [[1, 0], [0, 1]]}]})",
         "track 1 (\"position.x\"): key times must start at zero or later and never go back."},
        {"a.clip.json", R"({"tracks": [{"property": "color", "keys": [[0, [1, 1]]]}]})", "a colour has 3 or 4 numbers"},
        {"a.clip.json", R"({"tracks": [{"property": "sprite", "keys": [[0, "ghost"]]}]})",
         "it refers to sprite 'ghost' in bundle 'b', which holds none by that name"},
        {"a.clip.json", R"({"events": [{"time": 1}]})", "event 1 needs the name of its \"function\""},
        {"a.clip.json", "[1, 2", "not valid JSON"},
        {"m.controller.json", R"({"states": [{"name": "x", "clip": "nothing"}]})",
         "it refers to clip 'nothing' in bundle 'b', which holds none by that name"},
        {"m.controller.json", R"({"states": [{"name": "x"}], "transitions": [{"from": "x", "to": "y", "exitTime": 1}]})",
         "transition 1: there is no state 'y'"},
        {"m.controller.json", R"({"states": [{"name": "x"}], "transitions": [{"from": "*", "to": "x"}]})",
         "transition 1 needs conditions or an \"exitTime\""},
        {"m.controller.json",
         R"({"parameters": [{"name": "p", "type": "bool"}], "states": [{"name": "x"}],
             "transitions": [{"from": "*", "to": "x", "conditions": [{"parameter": "p", "greater": 1}]}]})",
         "that test does not fit bool 'p'"},
    };
    for (const Case& c : cases) {
        // Without this the file of an earlier case would still lie in the folder and be packed
        // along, and its error could hide the one expected now.
        std::filesystem::remove_all(temp->path() / "src");
        try {
            pack({{"b", {{c.file, c.text}}}});
            // Reached only when packing did not throw.
            ADD_FAILURE() << c.text << " was packed";
        } catch (const PackError& e) {
            std::string m = e.what();
            EXPECT_NE(m.find(c.file), std::string::npos) << m;
            EXPECT_NE(m.find(c.problem), std::string::npos) << m;
        }
    }
    // A damaged clip in a bundle is an error naming it when the clip is taken, never a crash.
    std::string error;
    // Written directly, without the packer, whose checks would stop the broken clip. The bundle
    // itself is well formed and loads; the text "x" in place of a position fails when the clip is
    // read.
    BundleWriter writer("hostile");
    writer.add("bad", "clip", R"({"tracks": [{"property": "position", "keys": [[0, "x"]]}]})");
    auto hostile = AssetBundle::loadFromMemory(writer.finish(), "hostile.bundle", &error);
    ASSERT_TRUE(hostile) << error;
    EXPECT_EQ(hostile->loadAsset("bad", "clip"), nullptr);
    EXPECT_TRUE(log->contains("Failed to load asset 'bad' from bundle 'hostile.bundle': Failed to load clip"));
}

} // namespace
