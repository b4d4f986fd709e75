// Cameras from scripts: the conversions between screen, viewport and world points for both
// projections, bad settings and an empty viewport refused, and UI canvases drawn and clicked
// through a camera.
#include "RenderFixture.h"

#include "engine/core/Template.h"
#include "engine/ui/EventSystem.h"

using namespace nacre;
using nacre::test::Px;

class CameraTest : public test::RenderFixture {};

TEST_F(CameraTest, ConversionsAgreeForBothProjectionsAViewportAndATurnedCamera)
{
    // The screen is 64 x 48; the viewport its right half, 32 x 48, centred on pixel (48, 24).
    run(R"(
        cam = camera("Cam", true, 12)                 -- 24 units high, 16 wide
        cam.rect = Rect.New(0.5, 0, 0.5, 1)
        cam.sceneObject.node.position = Vector3(1, 2, -10)
        function near(a, b) return math.abs(a.x - b.x) < 1e-3 and math.abs(a.y - b.y) < 1e-3 and math.abs(a.z - b.z) < 1e-3 end
        function roundTrips(p)
            return near(cam:ScreenToWorldPoint(cam:WorldToScreenPoint(p)), p)
               and near(cam:ViewportToWorldPoint(cam:WorldToViewportPoint(p)), p)
        end
    )");
    struct Case {
        const char* setup;
        const char* world;
        Vector3 screen;
    } cases[] = {
        {"", "Vector3(1, 2, 0)", {48, 24, 10}},
        {"", "Vector3(9, 14, 5)", {64, 48, 15}},
        {"cam.orthographic = false; cam.fieldOfView = 90", "Vector3(1, 2, 0)", {48, 24, 10}},
        // At 10 in front a 90 degree view is 20 units high and (aspect 32 / 48) 13.3 wide.
        {"", "Vector3(1 + 20 / 3, 12, 0)", {64, 48, 10}},
        {"", "Vector3(1 + 40 / 3, 22, 10)", {64, 48, 20}},
        // Turned a quarter about y the camera looks along +x: depth is x, screen right is -z.
        {"cam.sceneObject.node.localEulerAngles = Vector3(0, 90, 0)", "Vector3(11, 2, -10 - 20 / 3)", {64, 24, 10}},
    };
    for (const Case& c : cases) {
        run(c.setup);
        run(std::string("w = ") + c.world + "; s = cam:WorldToScreenPoint(w)");
        EXPECT_NEAR(eval<float>("s.x"), c.screen.x, 1e-3) << c.world;
        EXPECT_NEAR(eval<float>("s.y"), c.screen.y, 1e-3) << c.world;
        EXPECT_NEAR(eval<float>("s.z"), c.screen.z, 1e-3) << c.world;
        EXPECT_TRUE(eval<bool>("roundTrips(w)")) << c.world;
    }
    run("v = cam:ScreenToViewportPoint(Vector3(56, 12, 3)); r = cam:ViewportPointToRay(Vector3(0.5, 0.5, 0))");
    EXPECT_TRUE(eval<bool>("v.x == 0.75 and v.y == 0.25 and v.z == 3"));
    EXPECT_TRUE(eval<bool>("near(r.direction, Vector3(1, 0, 0)) and near(r.origin, Vector3(1.3, 2, -10))"))
        << "from the near plane, 0.3 in front";
    EXPECT_EQ(eval<float>("cam.pixelRect.x"), 32);
    EXPECT_EQ(eval<int>("cam.pixelWidth"), 32);
}

TEST_F(CameraTest, AnEmptyViewportDrawsAndConvertsNothingAndBadSettingsAreRefused)
{
    run(R"(
        back = camera("Back", true, 24)
        back.backgroundColor = Color(0, 0, 1, 1)
        flat = camera("Flat", true, 24)
        flat.depth = 1
        flat.backgroundColor = Color(1, 0, 0, 1)
        flat.rect = Rect.New(0, 0, 1, 0)
        thing = sprite("Thing", Color(1, 1, 1, 1), 0, 0)
        thing.sceneObject.layer = 3
        back.cullingMask = 0
    )");
    draw();
    EXPECT_EQ(px(32, 24), (Px{0, 0, 255})) << "the empty camera neither clears nor draws";
    EXPECT_EQ(eval<int>("flat.pixelHeight"), 0);
    EXPECT_EQ(errorOf("flat:WorldToScreenPoint(Vector3(0, 0, 0))"),
              "test:1: Camera.WorldToScreenPoint: the camera 'Flat' has an empty viewport (64 x 0 pixels), so no "
              "point converts");
    EXPECT_NE(errorOf("flat:ScreenPointToRay(Vector3(1, 1, 0))").find("has an empty viewport"), std::string::npos);
    // A viewport outside the screen is as empty.
    run("flat.rect = Rect.New(2, 0, 1, 1)");
    EXPECT_EQ(eval<int>("flat.pixelWidth"), 0);

    struct Case {
        const char* code;
        const char* error;
    } cases[] = {
        {"back.orthographicSize = 0", "orthographicSize must be above zero, not 0.000000"},
        {"back.fieldOfView = 180", "fieldOfView must lie between 0 and 180 degrees, not 180.000000"},
        {"back.depth = 0 / 0", "depth must be a finite number"},
        {"back.aspect = -1", "aspect must be above zero, not -1.000000"},
        {"back.rect = Rect.New(0, 0, 1 / 0, 1)", "rect.width must be a finite number"},
        {"back.cullingMask = 2 ^ 40", "a layer mask is a whole number from -2147483648 to 4294967295"},
    };
    for (const Case& c : cases)
        EXPECT_NE(errorOf(c.code).find(c.error), std::string::npos) << c.code << ": " << errorOf(c.code);
    EXPECT_TRUE(eval<bool>("back.orthographicSize == 24 and back.fieldOfView == 60 and back.depth == 0"));
}

// A canvas in front of a perspective camera: drawn by it, and the pointer on it reaches its
// controls with the camera that saw the press, so a slider follows the finger in its own plane.
TEST_F(CameraTest, ACanvasInFrontOfACameraIsDrawnAndPressedThroughIt)
{
    std::string error;
    auto ui = Template::parse(R"({"name": "UI", "node": {"type": "RectNode"},
        "components": [{"type": "Canvas", "renderMode": "ScreenSpaceCamera", "planeDistance": 20}],
        "children": [{"name": "Slider", "node": {"type": "RectNode", "anchorMin": [0.25, 0.25], "anchorMax": [0.75, 0.75],
                      "sizeDelta": [0, 0]}, "components": [{"type": "Image", "color": [0, 1, 0, 1]}, {"type": "Slider"}]}]})",
                              {"ui.json", "", {}}, &error);
    ASSERT_TRUE(ui) << error;
    ASSERT_TRUE(ui->instantiate());
    run(R"(
        cam = camera("Cam", false, 60)
        cam.sceneObject.node.localEulerAngles = Vector3(0, 0, 30)   -- rolled: the canvas turns with it
        canvas = SceneObject.Find("UI"):GetComponent("Canvas")
        canvas.worldCamera = cam
        slider = SceneObject.Find("Slider"):GetComponent("Slider")
        moved = {}
        slider.onValueChanged:AddListener(function(v) moved[#moved + 1] = v end)
    )");
    draw();
    EXPECT_EQ(px(32, 24), (Px{0, 255, 0})) << "the slider's image covers the middle of the view";
    EXPECT_EQ(px(2, 2), (Px{0, 0, 0}));
    EXPECT_NEAR(eval<float>("SceneObject.Find('UI').node.position.z"), 10, 1e-4);

    // Pressing where the camera shows three quarters of the slider's track sets it there.
    run(R"(
        track = SceneObject.Find("Slider").rectNode
        at = cam:WorldToScreenPoint(track:TransformPoint(Vector3(track.width * 0.25, 0, 0)))
    )");
    Vector2 at{eval<float>("at.x"), eval<float>("at.y")};
    auto& events = EventSystem::get();
    events.pointerMove(at);
    events.pointerDown(at);
    frames(1);
    EXPECT_NEAR(eval<float>("slider.value"), 0.75f, 0.02f);
    EXPECT_EQ(events.pointer().pressEventCamera.get(), eval<Camera*>("cam"));
    events.pointerUp(at);
    frames(1);
}
