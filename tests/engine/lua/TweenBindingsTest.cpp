// The tweening library from scripts: tweens of every value type through getter and setter
// delegates, rotation modes, text, path tweens with their types and modes, and bad input.
#include "LuaTestState.h"

#include "engine/core/SceneObject.h"
#include "engine/core/World.h"
#include "engine/lua/EngineBindings.h"
#include "engine/tween/Ease.h"
#include "engine/tween/RotationTweener.h"
#include "engine/tween/TweenManager.h"

using namespace nacre;

// Makes tweens from Lua, steps whole frames and compares the values with ones worked out by hand.
// A frame counts as a sixtieth of a second, so frames(15) is a quarter of a second. made runs a
// script and then one frame that does not move its tweens, which lets the later frames count from
// zero. Script delegates carry the values: the getter gives the start, and each update goes out
// through the setter into a Lua global that eval reads. The ease curves are checked at the end
// without a script.
class TweenBindingsTest : public test::LuaTestState {
protected:
    void SetUp() override
    {
        LuaTestState::SetUp();
        bindEngineTypes(*state);
    }
    // Runs the script, then the frame the tweens were made in, so that `seconds(s)` moves them s seconds.
    void made(const std::string& code)
    {
        run(code);
        frames(1);
    }
    void TearDown() override
    {
        TweenManager::clear(); // the tweens hold script functions of this state
        LuaTestState::TearDown();
    }
};

TEST_F(TweenBindingsTest, EveryValueTypeTweensFromItsGetterToItsEndAndLandsExactly)
{
    // Each row holds the method's name, the start, the end, the getter and setter wrappers and the
    // type. The getter returns c.value, so the tween takes its start from the row's second entry.
    made(R"(
        near = function(a, b) return math.abs(a - b) < 1e-4 end
        cases = {
            {"ToVector2", Vector2(1, 2), Vector2(5, -2), TweenGetterVector2, TweenSetterVector2, Vector2},
            {"ToVector3", Vector3(0, 0, 0), Vector3(3, 6, 9), TweenGetterVector3, TweenSetterVector3, Vector3},
            {"ToVector4", Vector4(0, 0, 0, 0), Vector4(1, 2, 3, 4), TweenGetterVector4, TweenSetterVector4, Vector4},
            {"ToColor", Color(1, 0, 0, 1), Color(0, 0, 1, 0), TweenGetterColor, TweenSetterColor, Color},
            {"ToRect", Rect(0, 0, 10, 10), Rect(5, 5, 20, 40), TweenGetterRect, TweenSetterRect, Rect},
        }
        for _, c in ipairs(cases) do
            c.value, c.seen = c[2], {}
            c.tween = TweenManager[c[1]](c[4](function() return c.value end),
                                         c[5](function(v) c.value = v; c.seen[#c.seen + 1] = v end), c[3], 0.5)
            c.tween:SetEase(Ease.Linear)
        end
    )");
    // 15 frames are 0.25 s of a 0.5 s tween. On a linear ease y goes from 0 to 3 of 6, blue from 0
    // to 0.5 of 1, and the height from 10 to 25 of 40.
    frames(15);
    // Halfway on a linear ease: every component half-way, and values are the bridge's own types.
    EXPECT_TRUE(eval<bool>("near(cases[2].value.y, 3) and near(cases[4].value.b, 0.5) and near(cases[5].value.height, 25)"));
    // Half-way from (1, 2) to (5, -2) is (3, 0). Calling Magnitude on the value works only if the
    // setter was given a real Vector2.
    EXPECT_TRUE(eval<bool>("near(cases[1].value:Magnitude(), Vector2(3, 0):Magnitude())")) << "setters get Vector2s";
    // The string comes out only if the metatable check before it holds; otherwise the expression
    // is false.
    EXPECT_EQ(eval<std::string>("getmetatable(cases[5].value) == Rect and tostring(cases[3].value)"), "(0.5, 1, 1.5, 2)");
    // 45 frames in all, more than the 30 needed, so the checks below also show that a tween does
    // not run past its end. They use exact equality, and a finished tween still answers for its
    // start and end values.
    frames(30);
    run(R"(
        for _, c in ipairs(cases) do
            assert(c.value == c[3], c[1] .. " ended at " .. tostring(c.value))
            assert(not c.tween:IsActive() and c.tween.endValue == c[3] and c.tween.startValue == c[2], c[1])
        end
    )");
}

TEST_F(TweenBindingsTest, IncrementalLoopsGoOnFromWhereTheLastEnded)
{
    // One loop moves by (2, 1, 0) - (1, 0, 0) = (1, 1, 0). Each further loop adds the same step,
    // giving (2, 1, 0), (3, 2, 0) and then (4, 3, 0).
    made(R"(
        pos = Vector3(1, 0, 0)
        t = TweenManager.ToVector3(function() return pos end, function(v) pos = v end, Vector3(2, 1, 0), 0.25)
        t:SetLoops(3, LoopType.Incremental)
    )");
    // Three loops of 0.25 s need 45 frames; the rest show that the value stays put afterwards.
    frames(60);
    EXPECT_TRUE(eval<bool>("pos == Vector3(4, 3, 0)")) << eval<std::string>("tostring(pos)");
}

TEST_F(TweenBindingsTest, RotateModesTurnTheShortWayThroughEveryDegreeOrByAddedTurns)
{
    // Each call of rot keeps its rotation in a table of its own, so the four modes run side by
    // side for one second without touching each other.
    made(R"(
        function rot(mode, start, endEuler)
            local r = {q = start}
            r.t = TweenManager.ToRotation(function() return r.q end, function(q) r.q = q end, endEuler, 1, mode)
            r.t:SetEase(Ease.Linear)
            return r
        end
        fast = rot(RotateMode.Fast, Quaternion.identity, Vector3(0, 0, 270))
        beyond = rot(RotateMode.FastBeyond360, Quaternion.identity, Vector3(0, 0, 720))
        world = rot(RotateMode.WorldAxisAdd, Quaternion.Euler(0, 90, 0), Vector3(90, 0, 0))
        loc = rot(RotateMode.LocalAxisAdd, Quaternion.Euler(0, 90, 0), Vector3(90, 0, 0))
        default = TweenManager.ToRotation(function() return Quaternion.identity end, function(q) end, Vector3(0, 0, 10), 1)
        function angle(a, b) return Quaternion.Angle(a, b) end
    )");
    // The last tween was made without a mode, which has to mean Fast.
    EXPECT_EQ(eval<int>("default.mode"), int(RotateMode::Fast));
    frames(15);
    // 270 the short way is -90: a quarter of the way is -22.5 degrees, not 67.5.
    EXPECT_NEAR(eval<float>("angle(fast.q, Quaternion.Euler(0, 0, -22.5))"), 0, 0.05);
    // Two turns in a second: at a quarter, half a turn.
    EXPECT_NEAR(eval<float>("angle(beyond.q, Quaternion.Euler(0, 0, 180))"), 0, 0.05);
    // Half a second into 720 degrees is 360, the same orientation as the start.
    frames(15);
    EXPECT_NEAR(eval<float>("angle(beyond.q, Quaternion.identity)"), 0, 0.05) << "one whole turn at half time";
    // 66 frames in all, past the 60 of a one second tween, so the rest of the checks see end
    // values.
    frames(36);
    EXPECT_NEAR(eval<float>("angle(fast.q, Quaternion.Euler(0, 0, 270))"), 0, 0.01);
    // A turn about the world's x after the start, or about the object's own x (its x is the world's -z).
    EXPECT_NEAR(eval<float>("angle(world.q, Quaternion.Euler(90, 0, 0) * Quaternion.Euler(0, 90, 0))"), 0, 0.05);
    // Multiplying on the right turns about the object's own axes, on the left about the world's,
    // so the two expected products differ only in their order.
    EXPECT_NEAR(eval<float>("angle(loc.q, Quaternion.Euler(0, 90, 0) * Quaternion.Euler(90, 0, 0))"), 0, 0.05);
    // The two results are 120 degrees apart, so this fails if both modes did the same.
    EXPECT_GT(eval<float>("angle(world.q, loc.q)"), 45);
}

TEST_F(TweenBindingsTest, NodesTakeTweenedRotationsAndRefuseOnesThatAreNone)
{
    made(R"(
        node = SceneObject.New("spinner").node
        TweenManager.ToRotation(function() return node.localRotation end,
                                function(q) node.localRotation = q end, Vector3(0, 0, 90), 0.5)
    )");
    frames(36);
    // The node is looked up from C++, so the angle is checked on the engine's own object and not
    // only through the binding that wrote it.
    Node& node = World::get().find("spinner")->node();
    EXPECT_NEAR(node.localEulerAngles().z, 90, 0.01);
    // rotation.z is a quaternion component, not an angle: for 90 degrees about z it is sin(45°),
    // about 0.707.
    EXPECT_NEAR(eval<float>("node.rotation.z"), std::sin(3.14159265f / 4), 1e-5);
    // A quaternion of four zeros describes no rotation, so the assignment raises a script error.
    EXPECT_NE(errorOf("node.localRotation = Quaternion(0, 0, 0, 0)").find("not all zero"), std::string::npos);
    EXPECT_NEAR(node.localEulerAngles().z, 90, 0.01) << "a refused rotation leaves the node as it was";
}

TEST_F(TweenBindingsTest, TextTypesItselfOutByCharactersNeverSplittingOne)
{
    made(R"(
        label = "abcdef"
        seen = {}
        t = TweenManager.ToText(TweenGetterString(function() return label end),
                                TweenSetterString(function(s) label = s; seen[#seen + 1] = s end), "héllo wörld", 1.1)
        t:SetEase(Ease.Linear)
    )");
    // 11 characters in 1.1 s are one every 0.1 s, or six frames, so about five stand after these
    // 30.
    frames(30);
    // 11 characters replace 6: about half-way the end text's first characters stand before the start's tail.
    std::string mid = eval<std::string>("label");
    // substr counts bytes: "h" is one and "é" two in UTF-8, so three bytes hold two characters.
    EXPECT_EQ(mid.substr(0, 3), "hé") << mid;
    // Byte 195 leads both "é" and "ö" in UTF-8. The patterns look for it before something that is
    // no continuation byte, or at the very end of the text.
    run(R"(
        for _, s in ipairs(seen) do
            -- every text handed over is whole UTF-8: no lead byte without its continuation
            assert(not s:find("[\195][^\128-\191]") and not s:find("[\195]$"), s)
        end
    )");
    frames(42);
    EXPECT_EQ(eval<std::string>("label"), "héllo wörld");
    // 72 frames have run, but only 11 new lengths and perhaps the unchanged start are handed over,
    // at most 12. The lower bound shows that the text grew by single characters and not in jumps.
    int changes = eval<int>("#seen");
    EXPECT_LE(changes, 12) << "a text is handed over only when it changes";
    EXPECT_GE(changes, 10);
}

// An ease that dips below zero first (InBack) once showed the whole end text during the dip.
TEST_F(TweenBindingsTest, TextUnderAnEaseThatDipsBelowZeroKeepsItsStart)
{
    made(R"(
        label = "start"
        seen = {}
        t = TweenManager.ToText(function() return label end, function(s) label = s; seen[#seen + 1] = s end, "the end", 1)
        t:SetEase(Ease.InBack)
    )");
    frames(30); // the dip is deepest at about 0.37 s
    // A single entry in seen means that the setter was called once with the start text and not
    // again while the eased value was below zero.
    EXPECT_EQ(eval<std::string>("table.concat(seen, '|')"), "start");
    frames(60);
    EXPECT_EQ(eval<std::string>("label"), "the end");
}

TEST_F(TweenBindingsTest, PathsMoveAtAnEvenSpeedThroughTheirWaypointsAndFaceAhead)
{
    // The path begins at what the getter returns, so the first one has two legs of 10 units and
    // covers 20 in 2 s. SetLookAhead hands the heading to a setter of its own, apart from the
    // position.
    made(R"(
        pos, turn = Vector3(0, 0, 0), nil
        p = TweenManager.Path(function() return pos end, function(v) pos = v end,
                              {Vector3(10, 0, 0), Vector3(10, 10, 0)}, 2, PathType.Linear, PathMode.Sidescroller2D)
        p:SetEase(Ease.Linear)
        p:SetLookAhead(0.01, TweenSetterQuaternion(function(q) turn = q end))
        curve = {at = Vector3(0, 0, 0)}
        c = TweenManager.Path(function() return curve.at end, function(v) curve.at = v end,
                              {Vector3(4, 4, 0), Vector3(8, 0, 0)}, 1, PathType.CatmullRom)
        c:SetEase(Ease.Linear)
        loop = {at = Vector3(0, 0, 0)}
        closed = TweenManager.Path(function() return loop.at end, function(v) loop.at = v end,
                                   {Vector3(5, 0, 0), Vector3(5, 5, 0)}, 1)
        closed:SetClosed(true)
        closed:SetEase(Ease.Linear)
        function near(a, b, e) return Vector3.Distance(a, b) < (e or 1e-3) end
    )");
    frames(30); // a quarter of 20 units
    EXPECT_TRUE(eval<bool>("near(pos, Vector3(5, 0, 0), 0.1)")) << eval<std::string>("tostring(pos)");
    EXPECT_NEAR(eval<float>("turn.eulerAngles.z"), 0, 0.01) << "heading right";
    EXPECT_NEAR(eval<float>("p.pathLength"), 20, 1e-3);
    // 90 frames are 1.5 s, or 15 units: 10 along the first leg and 5 up the second, hence (10, 5,
    // 0).
    frames(60);
    EXPECT_TRUE(eval<bool>("near(pos, Vector3(10, 5, 0), 0.1)")) << eval<std::string>("tostring(pos)");
    EXPECT_NEAR(eval<float>("turn.eulerAngles.z"), 90, 0.01) << "heading up after the corner";
    frames(36);
    EXPECT_TRUE(eval<bool>("near(pos, Vector3(10, 10, 0))"));
    EXPECT_NEAR(eval<float>("turn.eulerAngles.z"), 90, 0.01) << "the end keeps the heading it arrived with";
    // The curve passes through its middle point, higher than a straight line would be between.
    EXPECT_TRUE(eval<bool>("near(c:PointAt(0.5), Vector3(4, 4, 0), 0.05)")) << eval<std::string>("tostring(c:PointAt(0.5))");
    EXPECT_TRUE(eval<bool>("near(curve.at, Vector3(8, 0, 0))"));
    EXPECT_TRUE(eval<bool>("near(loop.at, Vector3(0, 0, 0))")) << "a closed path ends where it started";
    // Two sides of 5 and the way back from (5, 5) to the origin, the square root of 50, make about
    // 17.07. SetClosed came after the path was made, and the length still includes the closing
    // leg.
    EXPECT_NEAR(eval<float>("closed.pathLength"), 10 + std::sqrt(50.f), 1e-3);
}

TEST_F(TweenBindingsTest, BadPathsAndTypesAreScriptErrorsNamingTheMember)
{
    // The path cases pass nil as the getter, yet the message has to be about the waypoints or the
    // resolution. 10001 points are one over the limit, and a resolution of 0 is one under the
    // lowest.
    struct Case {
        const char* code;
        const char* message;
    } cases[] = {
        {"TweenManager.Path(nil, function() end, {}, 1)", "at least one waypoint"},
        {"TweenManager.Path(nil, function() end, {Vector3(1, 0, 0)}, 1, PathType.Linear, PathMode.Full3D, 0)",
         "resolution is 1 to 100"},
        {"local w = {} for i = 1, 10001 do w[i] = Vector3(i, 0, 0) end TweenManager.Path(nil, function() end, w, 1)",
         "at most 10000 waypoints"},
        {"TweenManager.Path(nil, function() end, {1, 2}, 1)", "item 1"},
        {"TweenManager.ToVector3(function() end, function() end, 5, 1)", "ToVector3"},
    };
    for (const Case& c : cases) {
        std::string e = errorOf(c.code);
        EXPECT_NE(e.find(c.message), std::string::npos) << c.code << " -> " << e;
    }
    // None of the refused calls above may leave a half-made tween behind in the manager.
    EXPECT_EQ(TweenManager::activeCount(), 0u) << "a refused tween is never played";
}

TEST_F(TweenBindingsTest, AFailingGetterOrSetterIsLoggedAndTheOtherTweensGoOn)
{
    // The two failing tweens are made before the good one, so an error that ended the update early
    // would show in ok.
    run(R"(
        ok = 0
        TweenManager.ToColor(function() error("no colour here") end, function(c) end, Color.red, 0.2)
        TweenManager.ToVector2(function() return Vector2.zero end, function(v) error("setter broke") end, Vector2.one, 0.2)
        TweenManager.To(function() return ok end, function(v) ok = v end, 1, 0.2)
    )");
    // 24 frames are twice what a 0.2 s tween needs, so the extra frame that made would run is not
    // required.
    frames(24);
    EXPECT_EQ(eval<float>("ok"), 1);
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "no colour here"));
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "setter broke"));
}

TEST(EaseTest, EveryCurveStartsAtZeroEndsAtOneAndTheInOutOnesMeetHalfWay)
{
    // Counts through the enum by number, which relies on values without gaps and on InOutBounce
    // being the last; an ease added after it would not be covered.
    for (int i = 0; i <= int(Ease::InOutBounce); ++i) {
        Ease e = Ease(i);
        // The ends are compared exactly, since a tween lands on its end value only if the curve
        // gives exactly 1 there.
        EXPECT_EQ(evaluateEase(e, 0), 0.f) << i;
        EXPECT_EQ(evaluateEase(e, 1), 1.f) << i;
        // A curve that treats 0 and 1 as special cases could pass the exact checks and still jump
        // next to them; these two points would show it.
        EXPECT_NEAR(evaluateEase(e, 1 - 1e-5f), 1.f, 0.01f) << i << ": continuous at the end";
        EXPECT_NEAR(evaluateEase(e, 1e-5f), 0.f, 0.01f) << i << ": continuous at the start";
    }
    for (Ease e : {Ease::InOutSine, Ease::InOutQuad, Ease::InOutCubic, Ease::InOutQuart, Ease::InOutQuint,
                   Ease::InOutExpo, Ease::InOutCirc, Ease::InOutElastic, Ease::InOutBack, Ease::InOutBounce})
        EXPECT_NEAR(evaluateEase(e, 0.5f), 0.5f, 1e-3f) << int(e);
}
