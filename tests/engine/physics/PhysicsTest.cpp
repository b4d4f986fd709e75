// 2D physics seen from scripts: real Lua through the bridge, on the simulated clock.
#include "engine/lua/EngineScriptTest.h"

#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"
#include "engine/core/World.h"
#include "engine/physics/Physics2D.h"
#include "engine/physics/PolygonGeometry.h"

#include <cmath>

using namespace nacre;

namespace {

class PhysicsTest : public test::EngineScriptTest {
protected:
    void SetUp() override
    {
        EngineScriptTest::SetUp();
        // A floor of 20 x 1 units whose top is at y = 0, and a helper to make objects.
        run(R"(
            function make(name, x, y, ...)
              local o = SceneObject.New(name)
              o.node.position = Vector3(x, y, 0)
              local parts = {}
              for i, kind in ipairs({...}) do parts[i] = o:AddComponent(kind) end
              return o, unpack(parts)
            end
            floor, floorBox = make('Floor', 0, -0.5, 'BoxCollider2D')
            floorBox.size = Vector2(20, 1)
        )");
    }
};

TEST_F(PhysicsTest, BodiesFallLandAndDriveTheirNodes)
{
    run(R"(
        ball, body, shape = make('Ball', 0, 5, 'RigidBody2D', 'CircleCollider2D')
        shape.radius = 0.5
        shape.bounciness = 0
        hits = {}
        shape.onContactEnter:AddListener(function(c) hits[#hits + 1] = c end)
        floorHits = 0
        floorBox.onContactEnter:AddListener(function(c) floorHits = floorHits + 1 end)
    )");
    seconds(3);
    EXPECT_NEAR(eval<double>("ball.node.position.y"), 0.5, 0.03);
    EXPECT_NEAR(eval<double>("ball.node.position.x"), 0, 1e-4);
    EXPECT_NEAR(eval<double>("body.position.y"), eval<double>("ball.node.position.y"), 1e-5);
    // One touch, heard on both sides; the ball's normal points up from the floor, and it came
    // down at about the speed of a 4.5-unit fall.
    EXPECT_EQ(eval<int>("#hits"), 1);
    EXPECT_EQ(eval<int>("floorHits"), 1);
    EXPECT_TRUE(eval<bool>("hits[1].otherCollider == floorBox and hits[1].collider == shape"));
    EXPECT_TRUE(eval<bool>("hits[1].otherBody == nil"));
    EXPECT_NEAR(eval<double>("hits[1].normal.y"), 1, 1e-3);
    EXPECT_NEAR(eval<double>("hits[1].relativeVelocity.y"), -std::sqrt(2 * 9.81 * 4.5), 0.6);
    EXPECT_NEAR(eval<double>("hits[1].point.y"), 0, 0.05);
    EXPECT_TRUE(eval<bool>("shape:IsTouching(floorBox) and shape.attachedBody == body"));
    EXPECT_FALSE(eval<bool>("body.isAwake")) << "a ball at rest falls asleep";

    // A node moved by a script takes its body along; the body falls again from there.
    run("ball.node.position = Vector3(4, 3, 0)");
    frames(2);
    EXPECT_NEAR(eval<double>("body.position.x"), 4, 1e-4);
    EXPECT_LT(eval<double>("ball.node.position.y"), 3);
    EXPECT_GT(eval<double>("ball.node.position.y"), 2.8);

    // Spin is written back as the node's turn about z.
    run(R"(
        wheel, wbody = make('Wheel', -5, 5, 'RigidBody2D', 'BoxCollider2D')
        wbody.bodyType = BodyType2D.Kinematic
        wbody.angularVelocity = 90
    )");
    seconds(1);
    EXPECT_NEAR(eval<double>("wheel.node.localEulerAngles.z"), 90, 2);
    EXPECT_NEAR(eval<double>("wheel.node.position.y"), 5, 1e-4) << "kinematic bodies ignore gravity";
}

TEST_F(PhysicsTest, TriggersReportEnterAndExitAndPushNothing)
{
    run(R"(
        gate, gateBox = make('Gate', 0, 2, 'BoxCollider2D')
        gateBox.isTrigger = true
        runner, rbody, rbox = make('Runner', -3, 2, 'RigidBody2D', 'BoxCollider2D')
        rbody.gravityScale = 0
        rbody.velocity = Vector2(6, 0)
        seen = {}
        gateBox.onTriggerEnter:AddListener(function(o) seen[#seen + 1] = 'gate enter ' .. o.sceneObject.name end)
        gateBox.onTriggerExit:AddListener(function(o) seen[#seen + 1] = 'gate exit ' .. o.sceneObject.name end)
        rbox.onTriggerEnter:AddListener(function(o) seen[#seen + 1] = 'runner enter ' .. o.sceneObject.name end)
        rbox.onContactEnter:AddListener(function() seen[#seen + 1] = 'contact' end)
    )");
    seconds(0.5);
    run("function told() table.sort(seen) return table.concat(seen, ',') end");
    EXPECT_EQ(eval<std::string>("told()"), "gate enter Runner,runner enter Gate");
    seconds(1);
    EXPECT_EQ(eval<std::string>("told()"), "gate enter Runner,gate exit Runner,runner enter Gate");
    EXPECT_NEAR(eval<double>("rbody.velocity.x"), 6, 1e-4) << "a trigger pushes nothing";
    EXPECT_NEAR(eval<double>("runner.node.position.y"), 2, 1e-4);
}

TEST_F(PhysicsTest, LayersThatIgnoreEachOtherPassThrough)
{
    run(R"(
        ghost, gbody, gshape = make('Ghost', 0, 3, 'RigidBody2D', 'CircleCollider2D')
        ghost.layer = 9
        stone, sbody, sshape = make('Stone', 3, 3, 'RigidBody2D', 'CircleCollider2D')
        Physics2D.IgnoreLayerCollision(9, 0)
    )");
    EXPECT_TRUE(eval<bool>("Physics2D.GetIgnoreLayerCollision(0, 9)"));
    seconds(2);
    EXPECT_LT(eval<double>("ghost.node.position.y"), -2) << "the ghost falls through the floor";
    EXPECT_NEAR(eval<double>("stone.node.position.y"), 0.5, 0.03);
    // Put back on the floor's layer, it stops at the floor again.
    run("ghost.layer = 0  ghost.node.position = Vector3(0, 3, 0)  gbody.velocity = Vector2(0, 0)");
    seconds(2);
    EXPECT_NEAR(eval<double>("ghost.node.position.y"), 0.5, 0.03);
}

TEST_F(PhysicsTest, QueriesFindCollidersByRayPointCircleAndBox)
{
    // Along x: a box at 3, a circle at 6 (layer 4), a trigger at 9; an L-shaped polygon at y = 5
    // whose notch (the upper right quarter) is empty; a box turned 45 degrees at (0, 10).
    run(R"(
        _, box = make('Box', 3, 2, 'BoxCollider2D')
        ring, circle = make('Ring', 6, 2, 'CircleCollider2D')
        ring.layer = 4
        _, zone = make('Zone', 9, 2, 'BoxCollider2D')
        zone.isTrigger = true
        _, ell = make('Ell', 0, 5, 'PolygonCollider2D')
        ell.points = {Vector2(0, 0), Vector2(2, 0), Vector2(2, 1), Vector2(1, 1), Vector2(1, 2), Vector2(0, 2)}
        diamond, turned = make('Diamond', 0, 10, 'BoxCollider2D')
        diamond.node.localEulerAngles = Vector3(0, 0, 45)
        right = Vector2(1, 0)
    )");
    struct Case {
        const char* query;
        const char* expect; // names, in order
    };
    const Case cases[] = {
        {"{Physics2D.Raycast(Vector2(0, 2), right)}", "Box"},
        {"{Physics2D.Raycast(Vector2(0, 2), right, 2)}", ""},
        {"{Physics2D.Raycast(Vector2(0, 2), right, nil, -1 - 2^0)}", "Ring"}, // every layer but 0
        {"Physics2D.RaycastAll(Vector2(0, 2), right)", "Box,Ring,Zone"},
        {"Physics2D.RaycastAll(Vector2(0, 2), right, 100, 2^0)", "Box,Zone"},
        {"{Physics2D.Raycast(Vector2(0, 2), Vector2(0, 0))}", ""},
        {"{Physics2D.OverlapPoint(Vector2(0.5, 6.5))}", "Ell"},
        {"{Physics2D.OverlapPoint(Vector2(1.5, 6.5))}", ""}, // in the notch
        {"{Physics2D.OverlapPoint(Vector2(1.5, 5.5))}", "Ell"},
        {"{Physics2D.OverlapPoint(Vector2(0.6, 10.6))}", ""}, // a corner of the box before its turn
        {"{Physics2D.OverlapPoint(Vector2(0, 10.65))}", "Diamond"},
        {"Physics2D.OverlapCircleAll(Vector2(4.5, 2), 1.2)", "Box,Ring"},
        {"Physics2D.OverlapCircleAll(Vector2(4.5, 2), 1.2, 2^4)", "Ring"},
        {"Physics2D.OverlapBoxAll(Vector2(7.5, 2), Vector2(3, 0.2))", "Ring,Zone"},
        {"Physics2D.OverlapBoxAll(Vector2(0.85, 10.85), Vector2(0.2, 0.2))", ""},
        {"Physics2D.OverlapBoxAll(Vector2(0, 10.75), Vector2(0.2, 0.2), 45)", "Diamond"},
    };
    run(R"(
        function names(list, hits)
          local out = {}
          for i, x in ipairs(list) do
            out[i] = (hits and x.collider or x).sceneObject.name
          end
          table.sort(out)
          return table.concat(out, ',')
        end)");
    for (const Case& c : cases) {
        bool hits = std::string(c.query).find("Raycast") != std::string::npos;
        EXPECT_EQ(eval<std::string>(std::string("names(") + c.query + (hits ? ", true)" : ")")), c.expect) << c.query;
    }

    // A hit tells where and how far; nearest first.
    run("hit = Physics2D.Raycast(Vector2(0, 2), right)  all = Physics2D.RaycastAll(Vector2(0, 2), right)");
    EXPECT_NEAR(eval<double>("hit.point.x"), 2.5, 1e-4);
    EXPECT_NEAR(eval<double>("hit.distance"), 2.5, 1e-4);
    EXPECT_NEAR(eval<double>("hit.normal.x"), -1, 1e-4);
    EXPECT_TRUE(eval<bool>("hit.collider == box and hit.body == nil"));
    EXPECT_EQ(eval<std::string>("all[1].collider.sceneObject.name .. all[2].collider.sceneObject.name"), "BoxRing");
    // Triggers can be left out of every query.
    run("Physics2D.queriesHitTriggers = false");
    EXPECT_EQ(eval<std::string>("names(Physics2D.RaycastAll(Vector2(0, 2), right), true)"), "Box,Ring");
    EXPECT_TRUE(eval<bool>("box:OverlapPoint(Vector2(3.4, 2.4)) and not box:OverlapPoint(Vector2(3.6, 2))"));
}

TEST_F(PhysicsTest, ZeroSizeColliderIsRefusedWithAnErrorNamingIt)
{
    // From a template: the crate is refused, the rest of the level works.
    std::string error;
    auto level = Template::parse(R"({"name": "Level", "children": [
        {"name": "Crate", "node": {"position": [0, 3]}, "components": [
            {"type": "RigidBody2D"}, {"type": "BoxCollider2D", "size": [0, 1]}]},
        {"name": "Barrel", "node": {"position": [2, 3]}, "components": [
            {"type": "RigidBody2D"}, {"type": "CircleCollider2D", "radius": 0.5}]}]})",
                                 LoadContext{"level.json", "", {}}, &error);
    ASSERT_TRUE(level) << error;
    ASSERT_TRUE(level->instantiate());
    seconds(1.5);
    EXPECT_TRUE(log->containsAt(LogLevel::Error,
                                "Failed to add BoxCollider2D of 'Level/Crate' to the physics world: its size is zero."));
    EXPECT_EQ(log->count("Level/Crate"), 1u) << "said once, not every step";
    EXPECT_NEAR(World::get().find("Barrel")->node().position().y, 0.5, 0.03);
    run("crate = SceneObject.Find('Crate'):GetComponent('BoxCollider2D')");
    EXPECT_FALSE(eval<bool>("crate.isSimulated"));

    // A script is refused at once, naming the collider, and the old size stays.
    EXPECT_NE(errorOf("floorBox.size = Vector2(0, 0)").find("the size of BoxCollider2D of 'Floor' must be above zero"),
              std::string::npos);
    EXPECT_EQ(eval<double>("floorBox.size.x"), 20);
    // A good size brings the crate in; a scale of zero takes it out again with the same error.
    run("crate.size = Vector2(1, 1)");
    EXPECT_TRUE(eval<bool>("crate.isSimulated"));
    log->clear();
    run("crate.node.localScale = Vector3(0, 1, 1)");
    frames(3);
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "BoxCollider2D of 'Level/Crate' to the physics world: its size is zero."));
    EXPECT_FALSE(eval<bool>("crate.isSimulated"));
    run("crate.node.localScale = Vector3(2, 2, 1)");
    frames(3);
    EXPECT_TRUE(eval<bool>("crate.isSimulated"));
}

TEST_F(PhysicsTest, BadValuesFromScriptsAreRefusedAndNeverReachTheSolver)
{
    run("ball, body, shape = make('Ball', 0, 3, 'RigidBody2D', 'CircleCollider2D')");
    const std::pair<const char*, const char*> cases[] = {
        {"body.velocity = Vector2(0/0, 0)", "velocity must be finite"},
        {"body:AddForce(Vector2(1/0, 0))", "force must be finite"},
        {"body.linearDamping = -1", "linear damping must be a number of at least zero"},
        {"body.mass = 0/0", "mass must be a number of at least zero"},
        {"shape.density = -2", "density of CircleCollider2D of 'Ball' must be a number of at least zero"},
        {"shape.radius = 0", "radius of CircleCollider2D of 'Ball' must be above zero"},
        {"Physics2D.gravity = Vector2(0, 0/0)", "gravity must be finite"},
        {"Physics2D.velocityIterations = 1e9", "velocity iterations must be 1 to 100"},
        {"Physics2D.Simulate(0)", "above zero and at most one second"},
        {"Physics2D.Raycast(Vector2(0/0, 0), Vector2(1, 0))", "origin must be finite"},
        {"Physics2D.OverlapCircle(Vector2(0, 0), -1)", "radius must be above zero"},
        {"Physics2D.OverlapBox(Vector2(0, 0), Vector2(1, 0))", "size must be above zero"},
    };
    for (auto [code, message] : cases) {
        std::string e = errorOf(code);
        EXPECT_NE(e.find(message), std::string::npos) << code << " gave: " << e;
    }
    // Polygons whose edges cross, or that span nothing, keep the old shape.
    run("_, poly = make('Poly', 5, 5, 'PolygonCollider2D')");
    EXPECT_NE(errorOf("poly.points = {Vector2(0,0), Vector2(1,1), Vector2(1,0), Vector2(0,1)}").find("its edges cross"),
              std::string::npos);
    EXPECT_NE(errorOf("poly.points = {Vector2(0,0), Vector2(1,1), Vector2(2,2)}").find("span no area"), std::string::npos);
    EXPECT_EQ(eval<int>("#poly.points"), 4);
    // A node put at no finite place is said once and the body stays where it was.
    run("ball.node.position = Vector3(0/0, 1, 0)");
    frames(5);
    EXPECT_EQ(log->count("Failed to move the physics body of 'Ball': its node's place is not a finite number."), 1u);
    EXPECT_TRUE(std::isfinite(eval<double>("body.position.x")));
    run("ball.node.position = Vector3(1, 3, 0)");
    seconds(2);
    EXPECT_NEAR(eval<double>("ball.node.position.y"), 0.5, 0.03);
}

TEST_F(PhysicsTest, ScriptErrorsInCallbacksAreLoggedAndTheGameGoesOn)
{
    // The second listener still hears of the touch after the first fails; and a contact told
    // during a step that a coroutine asked for fails the same way without ending the coroutine.
    run(R"(
        Physics2D.autoSimulation = false
        ball, body, shape = make('Ball', 0, 0.6, 'RigidBody2D', 'CircleCollider2D')
        heard = 0
        shape.onContactEnter:AddListener(function(c) error('listener broke') end)
        shape.onContactEnter:AddListener(function(c) heard = heard + 1 end)
        steps = 0
        coroutine.start(function()
          for i = 1, 30 do
            Physics2D.Simulate(1 / 60)
            steps = steps + 1
            coroutine.step(1)
          end
        end)
    )");
    frames(40);
    EXPECT_EQ(eval<int>("steps"), 30);
    EXPECT_EQ(eval<int>("heard"), 1);
    EXPECT_TRUE(log->containsAt(LogLevel::Error,
                                "Failed to run a listener of onContactEnter of CircleCollider2D of 'Ball': "));
    EXPECT_TRUE(log->contains("listener broke"));
    // A listener cannot step the world it is told about.
    run(R"(
        ball.node.position = Vector3(0, 3, 0)
        shape.onContactEnter:RemoveAllListeners()
        shape.onContactEnter:AddListener(function() Physics2D.Simulate(0.02) end)
        for i = 1, 120 do Physics2D.Simulate(1 / 60) end
    )");
    EXPECT_TRUE(log->contains("cannot step inside a contact or trigger callback"));
    // A listener that destroys its own collider at once ends nothing but the collider.
    run(R"(
        ball.node.position = Vector3(0, 3, 0)
        shape.onContactEnter:RemoveAllListeners()
        shape.onContactEnter:AddListener(function() Object.DestroyImmediate(ball) end)
        for i = 1, 120 do Physics2D.Simulate(1 / 60) end
    )");
    EXPECT_TRUE(eval<bool>("IsNull(ball)"));
}

TEST_F(PhysicsTest, CollidersMoveWithTheNearestBodyAboveThem)
{
    // A cart whose wheel is a child collider: both ride on the cart's body. Without the body,
    // the wheel stands where it is, on a static body of its own.
    run(R"(
        cart, cbody, cbox = make('Cart', 0, 3, 'RigidBody2D', 'BoxCollider2D')
        cbox.size = Vector2(2, 0.5)
        wheel = SceneObject.New('Wheel')
        wheel.node:SetParent(cart.node)
        wheel.node.localPosition = Vector3(0.8, -0.5, 0)
        wcircle = wheel:AddComponent('CircleCollider2D')
        wcircle.radius = 0.25
    )");
    seconds(3);
    EXPECT_TRUE(eval<bool>("wcircle.attachedBody == cbody"));
    // The cart rests tilted on its one wheel and its other end, its wheel still on it.
    EXPECT_NEAR(eval<double>("wheel.node.position.y"), eval<double>("cart.node:TransformPoint(Vector3(0.8, -0.5, 0)).y"),
                1e-4);
    EXPECT_GT(eval<double>("cbody.mass"), 1.0);
    run("Object.DestroyImmediate(cbody)");
    EXPECT_TRUE(eval<bool>("wcircle.attachedBody == nil and wcircle.isSimulated"));
    run("wheel.node:SetParent(nil)  wheel.node.position = Vector3(10, 10, 0)");
    frames(2);
    EXPECT_EQ(eval<std::string>("Physics2D.OverlapPoint(Vector2(10, 10)).sceneObject.name"), "Wheel");
    // Put below another body, the wheel moves with that one.
    run(R"(
        sled, slbody = make('Sled', 10, 5, 'RigidBody2D', 'BoxCollider2D')
        wheel.node:SetParent(sled.node)
    )");
    seconds(1);
    EXPECT_TRUE(eval<bool>("wcircle.attachedBody == slbody"));
    EXPECT_LT(eval<double>("wheel.node.position.y"), 6) << "it fell with the sled";
    // A mass set by script replaces the densities'.
    run("cbody2 = cart:AddComponent('RigidBody2D')  cbody2.mass = 3");
    EXPECT_NEAR(eval<double>("cbody2.mass"), 3, 1e-5);
    run("cbody2.mass = 0");
    EXPECT_NEAR(eval<double>("cbody2.mass"), 1.0, 1e-4) << "a 2 x 0.5 box of density 1";
}

TEST_F(PhysicsTest, KinematicMovesPushDynamicBodies)
{
    run(R"(
        pusher, pbody = make('Pusher', -2, 0.5, 'RigidBody2D', 'BoxCollider2D')
        pbody.bodyType = BodyType2D.Kinematic
        crate, cbody = make('Crate', 0, 0.5, 'RigidBody2D', 'BoxCollider2D')
        x = -2
        FixedUpdateBeat:Add(function(dt) x = x + 2 * dt  pbody:MovePosition(Vector2(x, 0.5)) end)
    )");
    seconds(1.5);
    EXPECT_NEAR(eval<double>("pusher.node.position.x"), eval<double>("x"), 0.05);
    EXPECT_GT(eval<double>("crate.node.position.x"), 0.5) << "the crate was pushed along";
    EXPECT_NEAR(eval<double>("pbody.velocity.x"), 0, 1e-5) << "the move's velocity is given back after the step";
}

TEST(PolygonGeometryTest, SimplePolygonsAreCutIntoConvexPiecesThatCoverThem)
{
    using polygon::decompose;
    auto area = [](const std::vector<std::vector<Vector2>>& pieces) {
        float a = 0;
        for (auto& p : pieces)
            a += polygon::doubleArea(p) * 0.5f;
        return a;
    };
    auto convex = [](const std::vector<Vector2>& p) { return polygon::convexHull(p, 0).size() == p.size(); };
    // A star of 10 corners (concave), a circle of 40 (convex, more than one piece can hold) and
    // a comb given clockwise.
    std::vector<Vector2> star, round, comb;
    for (int i = 0; i < 10; ++i) {
        float r = i % 2 ? 0.4f : 1.0f, a = float(i) * 3.14159265f / 5;
        star.push_back({r * std::cos(a), r * std::sin(a)});
    }
    for (int i = 0; i < 40; ++i)
        round.push_back({std::cos(float(i) * 3.14159265f / 20), std::sin(float(i) * 3.14159265f / 20)});
    comb = {{0, 0}, {0, 2}, {1, 2}, {1, 1}, {2, 1}, {2, 2}, {3, 2}, {3, 1}, {4, 1}, {4, 2}, {5, 2}, {5, 0}};
    for (auto* shape : {&star, &round, &comb}) {
        std::string why;
        auto pieces = decompose(*shape, &why);
        ASSERT_FALSE(pieces.empty()) << why;
        EXPECT_NEAR(area(pieces), std::fabs(polygon::doubleArea(*shape)) * 0.5f, 1e-4);
        for (auto& p : pieces) {
            EXPECT_LE(p.size(), polygon::kMaxPieceVertices);
            EXPECT_TRUE(convex(p));
        }
    }
    EXPECT_LT(decompose(comb, nullptr).size(), comb.size() - 2) << "triangles are merged where the union stays convex";
    std::vector<Vector2> many(300, Vector2{0, 0});
    std::string why;
    EXPECT_TRUE(decompose(many, &why).empty());
    EXPECT_EQ(why, "it has more than 256 points");
}

} // namespace
