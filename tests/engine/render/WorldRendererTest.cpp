// World renderers drawn by cameras, from scripts: where sprites land, the order they draw in,
// what each camera sees, blend modes and materials, ambient light and fog, tiled quads and
// render textures shown by the UI.
#include "RenderFixture.h"

#include "engine/core/AppConfig.h"
#include "engine/core/Template.h"
#include "engine/render/SortingLayer.h"

using namespace nacre;
using nacre::test::Px;

// Sets up cameras and renderers from Lua, draws whole frames and compares exact pixels with
// positions worked out by hand. Most checks use a 64 x 48 screen and an orthographic camera of
// size 24, so a sprite at world x covers pixels around x + 32, and one at world y rows around y +
// 24. Each draw() reflects the scene as the scripts last left it, so a test changes one setting,
// draws again and reads the pixels again. Script errors are compared as text, and templates are
// used where objects must come from JSON.
class WorldRendererTest : public test::RenderFixture {};

// The screen is 64 x 48; an orthographic camera of size 24 shows one world unit per pixel, with
// the world's origin at pixel (32, 24).
TEST_F(WorldRendererTest, SpritesLandWhereTheCameraSaysAndDrawByLayerOrderThenDistance)
{
    std::string error;
    ASSERT_TRUE(AppConfig::loadText(R"({"render": {"sortingLayers": ["Background", "Default", "Foreground"]}})", "app.json", &error));
    SortingLayer::reset();
    // Across the screen Back covers pixels 24 to 39, Near 32 to 47 and Far 36 to 51. That makes x
    // = 34 a contest of Back and Near, x = 44 one of Near and Far, and x = 50 Far alone. Near is
    // 11 units from the camera and Far 15. Layer 8 is bit 256 of the culling mask, so subtracting
    // it from -1 clears just that bit.
    run(R"(
        cam = camera("Main", true, 24)
        back = sprite("Back", Color(1, 0, 0, 1), 0, 0, 0, 16, 16)
        back.sortingLayerName = "Foreground"       -- drawn over the others whatever its order
        back.sortingOrder = -100
        near = sprite("Near", Color(0, 0, 1, 1), 8, 0, 1, 16, 16)
        far = sprite("Far", Color(0, 1, 0, 1), 12, 0, 5, 16, 16)
        flipped = sprite("Flipped", Color(1, 1, 1, 1), -20, -14, 0, 4, 4)
        flipped.flipX = true
        hidden = sprite("Hidden", Color(1, 1, 0, 1), -20, 14, 0)
        hidden.sceneObject.layer = 8
        cam.cullingMask = -1 - 256                  -- every layer but 8
    )");
    draw();
    EXPECT_EQ(px(34, 24), (Px{255, 0, 0})) << "the Foreground layer draws last";
    EXPECT_EQ(px(44, 24), (Px{0, 0, 255})) << "of one layer and order, the nearer draws over the farther";
    EXPECT_EQ(px(50, 24), (Px{0, 255, 0}));
    EXPECT_EQ(px(12, 28 + 10), (Px{0, 0, 0})) << "layer 8 is culled";
    EXPECT_TRUE(eval<bool>("back.isVisible and not hidden.isVisible"));
    EXPECT_EQ(px(12, 10), (Px{255, 255, 255})) << "a flipped sprite still covers its place";
    EXPECT_EQ(eval<std::string>("SortingLayer.layers[1] .. SortingLayer.IDToName(back.sortingLayerID)"),
              "BackgroundForeground");

    // Where the camera says a world point lands is where it is drawn; and back again.
    run("p = cam:WorldToScreenPoint(Vector3(10, 0, 1)); w = cam:ScreenToWorldPoint(p)");
    // World x = 10 lands at 32 + 10, and z is the distance in front of the camera: 1 - (-10) = 11.
    // That z is what lets ScreenToWorldPoint find the same point again.
    EXPECT_EQ(eval<float>("p.x"), 42);
    EXPECT_EQ(eval<float>("p.y"), 24);
    EXPECT_EQ(eval<float>("p.z"), 11);
    EXPECT_NEAR(eval<float>("w.x"), 10, 1e-4);
    // Near and Far both cover this pixel, just left of the projected point, and Near wins.
    EXPECT_EQ(px(41, 24), (Px{0, 0, 255}));

    EXPECT_EQ(errorOf("back.sortingLayerName = 'Sky'"),
              "test:1: Renderer.sortingLayerName: no sorting layer is called 'Sky' (app.json render.sortingLayers has "
              "Background, Default, Foreground)");
    // The refused name leaves the earlier layer in place.
    EXPECT_EQ(eval<std::string>("back.sortingLayerName"), "Foreground");
}

TEST_F(WorldRendererTest, CamerasDrawByDepthInsideTheirViewportsWithTheirClearFlags)
{
    // Right shows 96 units across 32 pixels, 3 units a pixel, centred on x = 48. Wide spans -84 to
    // -36 in the world, so its edges land at 48 - 28 = 20 and 48 - 12 = 36. Left shows only -32 to
    // 32 and misses it.
    run(R"(
        left = camera("Left", true, 24)
        left.backgroundColor = Color(0, 0, 1, 1)
        right = camera("Right", true, 24)
        right.depth = 1
        right.rect = Rect.New(0.5, 0, 0.5, 1)       -- the right half
        right.clearFlags = CameraClearFlags.Nothing
        right.aspect = 2                           -- 96 units across its 32 pixels
        wide = sprite("Wide", Color(1, 1, 1, 1), -60, 0, 0, 48, 8)
    )");
    draw();
    // Left cannot see the sprite; Right draws it from x = 20 to 36, but only inside its half.
    EXPECT_EQ(px(10, 24), (Px{0, 0, 255}));
    // This pixel is within the sprite's projected span, so only the viewport's edge at 32 keeps
    // white out.
    EXPECT_EQ(px(25, 24), (Px{0, 0, 255})) << "nothing beyond Right's viewport";
    EXPECT_EQ(px(34, 24), (Px{255, 255, 255}));
    EXPECT_EQ(px(50, 24), (Px{0, 0, 255})) << "clearing nothing, Right keeps Left's pixels";
    EXPECT_EQ(eval<std::string>("Camera.main.sceneObject.name"), "Left");
    EXPECT_EQ(eval<int>("Camera.allCamerasCount"), 2);
    // Lua lists start at 1, so this is the second camera, the one with the greater depth.
    EXPECT_EQ(eval<std::string>("Camera.allCameras[2].sceneObject.name"), "Right");
}

TEST_F(WorldRendererTest, MaterialsBlendNormalAdditiveAndMultiplyAndCopyOnFirstUse)
{
    // Each sprite is 8 pixels wide: Half covers 8 to 15, Add 20 to 27, Mul 32 to 39, and A and B
    // share 44 to 51, one above the other. Reading a.material gives A its own copy before shared
    // turns blue; without that copy A would be drawn blue as well.
    run(R"(
        cam = camera("Main", true, 24)
        cam.backgroundColor = Color(1, 0, 0, 1)
        half = sprite("Half", Color(0, 0, 1, 1), -20, 0)
        half.color = Color(1, 1, 1, 0.5)
        add = sprite("Add", Color(0, 1, 0, 1), -8, 0)
        add.sharedMaterial = Material.New(Shader.Find("Sprites/Additive"))
        mul = sprite("Mul", Color(0.5, 0.5, 0.5, 1), 4, 0)
        mul.sharedMaterial = Material.New(Shader.Find("Sprites/Multiply"))
        shared = Material.New(Shader.Find("Sprites/Default"))
        a = sprite("A", Color(1, 1, 1, 1), 16, 8)
        b = sprite("B", Color(1, 1, 1, 1), 16, -8)
        a.sharedMaterial = shared
        b.sharedMaterial = shared
        a.material.color = Color(0, 1, 0, 1)       -- a's own copy
        shared.color = Color(0, 0, 1, 1)           -- still b's
    )");
    draw();
    // An alpha of 0.5 becomes 128 of 255, so blue gets 128 and the red beneath keeps the remaining
    // 127.
    EXPECT_EQ(px(12, 24), (Px{127, 0, 128})) << "half blue over red";
    EXPECT_EQ(px(24, 24), (Px{255, 255, 0})) << "green added to red";
    EXPECT_EQ(px(36, 24), (Px{128, 0, 0})) << "red darkened by half grey";
    EXPECT_EQ(px(48, 32), (Px{0, 255, 0}));
    EXPECT_EQ(px(48, 16), (Px{0, 0, 255}));
    // The last comparison shows that reading a.material again returns the copy already made rather
    // than another one.
    EXPECT_TRUE(eval<bool>("a.sharedMaterial ~= shared and b.sharedMaterial == shared and a.material == a.sharedMaterial"));
    EXPECT_EQ(eval<std::string>("a.material.name"), "Material (Instance)");
    EXPECT_EQ(eval<bool>("Shader.Find('Nope') == nil and add.sharedMaterial.blendMode == BlendMode.Additive"), true);
}

TEST_F(WorldRendererTest, AmbientLightTintsLitSurfacesAndFogFadesThemWithDistance)
{
    // Lit and Plain are both 10 units in front of the camera and Far is 20, so the same white
    // sprite can be compared under two shaders and at two distances.
    run(R"(
        cam = camera("Main", true, 24)
        lit = sprite("Lit", Color(1, 1, 1, 1), -16, 0)
        lit.sharedMaterial = Material.New(Shader.Find("Sprites/Lit"))
        plain = sprite("Plain", Color(1, 1, 1, 1), 0, 0)
        far = sprite("Far", Color(1, 1, 1, 1), 16, 0, 10)   -- 20 in front of the camera
        RenderSettings.ambientLight = Color(0.5, 0.25, 1, 1)
    )");
    draw();
    // White times the ambient colour: 0.5 x 255 rounds to 128, 0.25 x 255 to 64, and full blue
    // stays 255.
    EXPECT_EQ(px(16, 24), (Px{128, 64, 255}));
    EXPECT_EQ(px(32, 24), (Px{255, 255, 255})) << "unlit shaders ignore the ambient light";
    run(R"(
        RenderSettings.fog = true
        RenderSettings.fogColor = Color(0, 0, 0, 1)
        RenderSettings.fogStartDistance = 10
        RenderSettings.fogEndDistance = 30
    )");
    draw();
    EXPECT_EQ(px(32, 24), (Px{255, 255, 255})) << "at 10, where the fog starts";
    // Far keeps (30 - 20) / (30 - 10) = 0.5 of its white, and the black fog supplies the rest.
    EXPECT_EQ(px(48, 24), (Px{128, 128, 128})) << "halfway into the fog";
    // The density is ln 2 / 10, so the light halves every 10 units and Plain, untouched by the
    // linear fog, now drops to half.
    run("RenderSettings.fogMode = FogMode.Exponential; RenderSettings.fogDensity = 0.0693147");
    draw();
    EXPECT_EQ(px(32, 24), (Px{128, 128, 128})) << "e^(-0.0693 x 10) = 0.5";
}

TEST_F(WorldRendererTest, AQuadTilesItsMaterialTextureByTheTexturesWrapAndFilterModes)
{
    // The scale of 2 runs u from 0 to 2 across 32 pixels, and each of the two texels takes half a
    // unit of u, which makes stripes of 8 pixels.
    run(R"(
        cam = camera("Main", true, 24)
        stripes = Texture2D.New(2, 1)
        stripes:SetPixel(0, 0, Color(0, 0, 0, 1))
        stripes:SetPixel(1, 0, Color(1, 1, 1, 1))
        stripes:Apply()
        stripes.wrapMode = TextureWrapMode.Repeat
        o = SceneObject.New("Quad")
        quad = o:AddComponent("QuadRenderer")
        quad.size = Vector2(32, 8)
        quad.material.mainTexture = stripes
        quad.material.mainTextureScale = Vector2(2, 1)   -- two copies across
    )");
    draw();
    // 32 pixels wide from x = 16: black, white, black, white, 8 pixels each.
    EXPECT_EQ(px(18, 24), (Px{0, 0, 0}));
    EXPECT_EQ(px(26, 24), (Px{255, 255, 255}));
    EXPECT_EQ(px(34, 24), (Px{0, 0, 0}));
    EXPECT_EQ(px(42, 24), (Px{255, 255, 255}));
    // The wrap mode takes effect at the next draw without another Apply, which the pixel writes
    // above did need. Pixel 34 has u of about 1.16, past the white edge.
    run("stripes.wrapMode = TextureWrapMode.Clamp");
    draw();
    EXPECT_EQ(px(34, 24), (Px{255, 255, 255})) << "beyond the texture its edge pixel holds";
    // At scale 1 the centre of pixel 31 has u = 15.5 / 32, about 0.48. Between the texel centres
    // at 0.25 and 0.75 that is 47% of the way to white, about 120, hence the range of 100 to 155.
    run("stripes.filterMode = FilterMode.Bilinear; quad.material.mainTextureScale = Vector2(1, 1)");
    draw();
    EXPECT_EQ(px(31, 24).r, px(31, 24).g);
    EXPECT_GT(px(31, 24).r, 100) << "the middle blends black into white";
    EXPECT_LT(px(31, 24).r, 155);
    // Here u is about 0.05, left of the first texel's centre. The clamp still set above holds it
    // black, where repeating would mix in white from the other side.
    EXPECT_EQ(px(17, 24), (Px{0, 0, 0}));
    EXPECT_EQ(errorOf("quad.size = Vector2(-1, 2)"),
              "test:1: QuadRenderer.size: a quad's size must be two finite numbers of zero or more, not (-1.000000, 2.000000)");
}

TEST_F(WorldRendererTest, ACameraDrawsIntoARenderTextureThatAUiImageShows)
{
    std::string error;
    // The canvas has to exist before the script runs, because the script looks up View by name to
    // give it the render texture. View is centred on (8, 8) and 16 wide, so it fills pixels 0 to
    // 15 both ways.
    auto canvas = Template::parse(R"({"name": "UI", "node": {"type": "RectNode"}, "components": [{"type": "Canvas"}],
        "children": [{"name": "View", "node": {"type": "RectNode", "anchorMin": [0, 0], "anchorMax": [0, 0],
                      "anchoredPosition": [8, 8], "sizeDelta": [16, 16]}, "components": [{"type": "RawImage"}]}]})",
                                  {"ui.json", "", {}}, &error);
    ASSERT_TRUE(canvas) << error;
    ASSERT_TRUE(canvas->instantiate());
    // Eye's size of 8 shows 16 units on 16 pixels, and View shows those pixels one to one. The
    // sprite's 8 units therefore fill 4 to 11 of the image, leaving a green border. Eye and the
    // sprite stand at x = 100, well beyond the 32 units Main sees to each side.
    run(R"(
        main = camera("Main", true, 24)
        rt = RenderTexture.New(16, 16)
        eye = camera("Eye", true, 8)
        eye.targetTexture = rt
        eye.backgroundColor = Color(0, 1, 0, 1)
        eye.sceneObject.node.position = Vector3(100, 0, -10)
        seen = sprite("Seen", Color(1, 0, 1, 1), 100, 0)  -- 8 of Eye's 16 units: its middle
        SceneObject.Find("View"):GetComponent("RawImage").texture = rt
    )");
    draw();
    EXPECT_EQ(px(2, 2), (Px{0, 255, 0})) << "Eye's background, in the corner of the image";
    EXPECT_EQ(px(8, 8), (Px{255, 0, 255})) << "Eye's sprite, in the middle of the image";
    EXPECT_EQ(px(32, 24), (Px{0, 0, 0})) << "Main never sees the sprite far to the right";
    EXPECT_EQ(eval<std::string>("Camera.main.sceneObject.name"), "Main");

    // Reading it back into a texture, and drawing it from a script.
    run(R"(
        RenderTexture.active = rt
        copy = Texture2D.New(16, 16)
        copy:ReadPixels(0, 0, 16, 16, 0, 0)
        eye.backgroundColor = Color(0, 0, 1, 1)
        drew = eye:Render()
    )");
    EXPECT_EQ(eval<float>("copy:GetPixel(1, 1).g"), 1);
    EXPECT_TRUE(eval<bool>("drew and rt:GetPixel(1, 1).b == 1")) << "drawn again, now on blue";
    EXPECT_EQ(errorOf("main:Render()"),
              "test:1: Camera.Render: the camera 'Main' has no target texture to draw into (the screen is drawn every frame)");
    // The block would reach 8 + 16 = 24, past the side of 16.
    EXPECT_EQ(errorOf("copy:ReadPixels(8, 8, 16, 16, 0, 0)"),
              "test:1: Texture2D.ReadPixels: the block at (8, 8) of 16 x 16 pixels is not inside the 16 x 16 texture");
    EXPECT_EQ(errorOf("RenderTexture.New(0, 16)"), "test:1: RenderTexture.New: a render texture of 0 x 16 pixels: each side "
                                                   "must be 1 to 8192 and the pixels at most 16777216 (app.json maxTexturePixels)");
}

TEST_F(WorldRendererTest, TemplatesCarryCamerasAndRenderersAndRefuseAnUnknownSortingLayer)
{
    std::string error;
    auto good = Template::parse(R"({"name": "Scene", "children": [
        {"name": "Cam", "node": {"position": [0, 0, -10]}, "components": [{"type": "Camera", "orthographic": true,
         "orthographicSize": 24, "backgroundColor": [0, 0, 1], "cullingMask": -1, "rect": [0, 0, 1, 1], "depth": 2}]},
        {"name": "Thing", "components": [{"type": "SpriteRenderer", "color": [1, 0, 0, 1], "sortingOrder": 3}]}]})",
                                {"scene.json", "", {}}, &error);
    ASSERT_TRUE(good) << error;
    ASSERT_TRUE(good->instantiate());
    EXPECT_EQ(eval<float>("Camera.main.depth"), 2);
    // A mask of -1 has all 32 bits set and reads back unsigned as 2^32 - 1, too large for an int,
    // so it is read as a double.
    EXPECT_EQ(eval<double>("Camera.main.cullingMask"), 4294967295.0);
    EXPECT_EQ(eval<int>("SceneObject.Find('Thing'):GetComponent('SpriteRenderer').sortingOrder"), 3);
    auto bad = Template::parse(R"({"name": "Thing", "components": [{"type": "SpriteRenderer", "sortingLayerName": "Sky"}]})",
                               {"thing.json", "", {}}, &error);
    // Parsing accepts the unknown layer name; it is refused only when the template is
    // instantiated, which returns null and gives the reason, naming the field.
    ASSERT_TRUE(bad) << error;
    std::string why;
    EXPECT_EQ(bad->instantiate(nullptr, &why), nullptr);
    EXPECT_NE(why.find("field 'sortingLayerName': no sorting layer is called 'Sky'"), std::string::npos) << why;
}
