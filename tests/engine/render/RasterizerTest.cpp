// The software rasterizer: coverage, texture orientation, blending, clipping and PNG output.
#include "engine/render/FrameBuffer.h"
#include "engine/render/Texture2D.h"

#include <gtest/gtest.h>

using namespace nacre;

namespace {
// Draws rectangles as two triangles sharing the diagonal from v0 to v2, then reads single pixels
// of small frames to check coverage, blending, texture direction and clipping.
void quad(Rasterizer& r, Rect rect, Color c, const Texture2D* tex = nullptr)
{
    DrawVertex v0{{rect.x, rect.y}, {0, 0}, c}, v1{{rect.xMax(), rect.y}, {1, 0}, c},
        v2{{rect.xMax(), rect.yMax()}, {1, 1}, c}, v3{{rect.x, rect.yMax()}, {0, 1}, c};
    r.drawTriangle(v0, v1, v2, tex);
    r.drawTriangle(v0, v2, v3, tex);
}
} // namespace

TEST(RasterizerTest, FillsExactlyTheQuadAndBlendsOver)
{
    FrameBuffer fb(8, 8);
    fb.clear({0, 0, 0, 1});
    Rasterizer r(fb);
    quad(r, {2, 2, 4, 4}, {1, 0, 0, 1});
    // The quad spans 2 to 6, so pixels 2 to 5 are covered and pixel 6 is already outside.
    EXPECT_EQ(fb.pixel(2, 2), (Color{1, 0, 0, 1}));
    EXPECT_EQ(fb.pixel(5, 5), (Color{1, 0, 0, 1}));
    EXPECT_EQ(fb.pixel(6, 6), (Color{0, 0, 0, 1}));
    EXPECT_EQ(fb.pixel(1, 2), (Color{0, 0, 0, 1}));
    // The centre of (3, 3) lies on the diagonal both triangles share. Blended by both, it would
    // end at 0.25 red and 0.75 blue instead of half and half.
    quad(r, {0, 0, 8, 8}, {0, 0, 1, 0.5f});
    Color mixed = fb.pixel(3, 3);
    EXPECT_NEAR(mixed.r, 0.5f, 0.01f);
    EXPECT_NEAR(mixed.b, 0.5f, 0.01f);
}

TEST(RasterizerTest, TextureBottomRowLandsAtTheBottomAndClipHolds)
{
    Texture2D tex(1, 2);
    tex.setPixel(0, 0, {255, 255, 255, 255}); // stored top row
    tex.setPixel(0, 1, {0, 255, 0, 255});     // stored bottom row
    FrameBuffer fb(4, 4);
    Rasterizer r(fb);
    r.setClip({0, 0, 4, 3});
    quad(r, {0, 0, 4, 4}, {1, 1, 1, 1}, &tex);
    EXPECT_EQ(fb.pixel(1, 0), (Color{0, 1, 0, 1}));
    EXPECT_EQ(fb.pixel(1, 2), (Color{1, 1, 1, 1}));
    // The quad reaches row 3 but the clip ends after row 2, so the pixel keeps its starting alpha
    // of 0.
    EXPECT_EQ(fb.pixel(1, 3).a, 0.0f); // clipped away
    std::string png = fb.encodePng();
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
}
