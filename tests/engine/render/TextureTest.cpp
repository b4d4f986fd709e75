// Texture pixels from scripts: writes seen at once by reads and by drawing only once applied,
// bilinear reads wrapped by the texture's modes, images in and out, and every position or block
// outside the texture refused.
#include "RenderFixture.h"

using namespace nacre;
using nacre::test::Px;

// Runs Lua snippets that write, sample, encode and decode textures, then checks the results
// through script reads, drawn pixels and error texts. Lua globals set by one run() stay for the
// later run(), eval() and errorOf() calls of the same test, so the snippets build on each other in
// order. Drawn pixels are read with px() only after draw(), which makes the frame px() looks at.
class TextureTest : public test::RenderFixture {};

TEST_F(TextureTest, WritesAreReadAtOnceAndDrawnOnlyOnceApplied)
{
    // The 8 x 8 sprite at the origin covers pixels 28 to 35 across and 20 to 27 up. The block
    // turns its lower four rows green, which are screen rows 20 to 23, so row 21 should change and
    // row 26 stay red.
    run(R"(
        cam = camera("Cam", true, 24)
        r = sprite("Pic", Color(1, 0, 0, 1), 0, 0)
        tex = r.sprite.texture
        tex:SetPixels(0, 0, 8, 4, (function() local t = {} for i = 1, 32 do t[i] = Color(0, 1, 0, 1) end return t end)())
    )");
    EXPECT_EQ(eval<float>("tex:GetPixel(3, 3).g"), 1) << "a read sees the write";
    draw();
    EXPECT_EQ(px(32, 21), (Px{255, 0, 0})) << "drawing does not, before Apply";
    run("tex:Apply()");
    draw();
    EXPECT_EQ(px(32, 21), (Px{0, 255, 0})) << "the bottom half, rows counted from the bottom";
    EXPECT_EQ(px(32, 26), (Px{255, 0, 0}));
    EXPECT_EQ(eval<int>("#tex:GetPixels()"), 64);
    // Row 4 is the first row above the green block, and Lua lists start at 1, so entry 2 is pixel
    // (1, 4), still red.
    EXPECT_TRUE(eval<bool>("tex:GetPixels(0, 4, 2, 1)[2].r == 1"));
}

TEST_F(TextureTest, BilinearReadsBlendNeighboursAndWrapByTheTexturesModes)
{
    run(R"(
        t = Texture2D.New(2, 1)
        t:SetPixel(0, 0, Color(0, 0, 0, 1))
        t:SetPixel(1, 0, Color(1, 1, 1, 1))
    )");
    // The two texel centres sit at u = 0.25 and 0.75, so 0.5 is midway between black and white. At
    // u = 1 the sample is midway between the white texel and whatever the wrap mode puts after it.
    EXPECT_FLOAT_EQ(eval<float>("t:GetPixelBilinear(0.5, 0.5).r"), 0.5f);
    EXPECT_FLOAT_EQ(eval<float>("t:GetPixelBilinear(1, 0.5).r"), 1) << "clamped: the edge holds";
    run("t.wrapMode = TextureWrapMode.Repeat");
    EXPECT_FLOAT_EQ(eval<float>("t:GetPixelBilinear(1, 0.5).r"), 0.5f) << "repeated: white meets the next black";
    EXPECT_TRUE(eval<bool>("t.wrapModeU == TextureWrapMode.Repeat and t.wrapModeV == TextureWrapMode.Repeat"));
    run("t.wrapModeU = TextureWrapMode.Mirror");
    EXPECT_FLOAT_EQ(eval<float>("t:GetPixelBilinear(1, 0.5).r"), 1) << "mirrored: white meets white";
}

TEST_F(TextureTest, ImagesRoundTripAndEveryOutOfRangeReadOrWriteIsAnError)
{
    // The picture is 3 x 2 while back starts as 1 x 1, so loading must also resize it.
    run(R"(
        t = Texture2D.New(3, 2)
        t:SetPixel(2, 1, Color(1, 0.5, 0, 1))
        png = t:EncodeToPNG()
        back = Texture2D.New(1, 1)
        back:LoadImage(png)
    )");
    EXPECT_TRUE(eval<bool>("back.width == 3 and back.height == 2 and back:GetPixel(2, 1).r == 1"));
    // Half green has no exact 8-bit value, since 0.5 x 255 is 127.5, hence the tolerance.
    EXPECT_NEAR(eval<float>("back:GetPixel(2, 1).g"), 0.5f, 0.01f);
    struct Case {
        const char* code;
        const char* error;
    } cases[] = {
        {"t:GetPixel(3, 0)", "Texture2D.GetPixel: pixel (3, 0) is outside the 3 x 2 texture"},
        {"t:SetPixel(0, -1, Color(1, 1, 1, 1))", "Texture2D.SetPixel: pixel (0, -1) is outside the 3 x 2 texture"},
        {"t:GetPixels(2, 0, 2, 1)", "Texture2D.GetPixels: the block at (2, 0) of 2 x 1 pixels is not inside the 3 x 2 texture"},
        {"t:SetPixels({Color(1, 1, 1, 1)})", "Texture2D.SetPixels: 1 colours for a block of 3 x 2 pixels"},
        {"t:GetPixelBilinear(0 / 0, 0)", "Texture2D.GetPixelBilinear: u and v must be finite numbers within a million"},
        {"t:ReadPixels(0, 0, 1, 1, 0, 0)", "Texture2D.ReadPixels: no render texture is active (set RenderTexture.active first)"},
        {"t:LoadImage('not a picture')", "Texture2D.LoadImage: not a PNG or JPEG image"},
        {"Texture2D.New(9000, 1)", "Texture2D.New: a texture of 9000 x 1 pixels: each side must be 1 to 8192"},
        {"Sprite.Create(t, Rect.New(0, 0, 4, 2))", "Sprite.Create: the sprite rectangle (0.000000, 0.000000, 4.000000, 2.000000) does not lie inside the texture of 3 x 2 pixels"},
    };
    // The table's texts leave out the script position that starts an error message, so each is
    // searched for rather than compared whole.
    for (const Case& c : cases)
        EXPECT_NE(errorOf(c.code).find(c.error), std::string::npos) << c.code << ": " << errorOf(c.code);
    EXPECT_TRUE(eval<bool>("t.width == 3 and t:GetPixel(2, 1).g > 0.49")) << "a failed load leaves the texture as it was";
}
