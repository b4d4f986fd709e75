// The quad painter's four-pixels-at-a-time blending gives exactly what blending one pixel at a
// time gives: every alpha, over opaque and see-through pixels, tinted or not.
#include "engine/render/QuadPainter.h"

#include <gtest/gtest.h>

#include <random>

using namespace nacre;

namespace {
int div255(int x) { return (x + 128 + ((x + 128) >> 8)) >> 8; }
} // namespace

TEST(QuadPainterTest, GroupsOfPixelsBlendAsSinglePixelsDo)
{
    std::mt19937 rng(3);
    Texture2D tex(23, 5); // an odd width leaves a short group at the end of each row
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 23; ++x)
            tex.setPixel(x, y, {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(x * 11)});
    for (bool tinted : {false, true}) {
        std::vector<uint8_t> pixels(23 * 5 * 4), before;
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = i % 4 == 3 ? 255 : uint8_t(rng());
        before = pixels;
        PixelTarget target{pixels.data(), 23, 5};
        RenderQuad q{{0, 0}, {23, 5}, 0, 0, 23, 5, &tex, false, {}};
        QuadStyle style;
        if (tinted)
            style.tint[0] = 200, style.tint[1] = 90, style.tint[2] = 255, style.tint[3] = 180;
        ASSERT_TRUE(QuadPainter::paint(target, {0, 0, 23, 5}, Matrix4x4{}, false, -1, 1, q, style));
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 23; ++x) {
                Color32 t = tex.pixel(x, 4 - y);
                const uint8_t* k = style.tint;
                int src[4] = {div255(t.r * k[0]), div255(t.g * k[1]), div255(t.b * k[2]), div255(t.a * k[3])};
                size_t at = (size_t(4 - y) * 23 + size_t(x)) * 4;
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(pixels[at + c], div255(src[c] * src[3] + before[at + c] * (255 - src[3])))
                        << "pixel " << x << ", " << y << " channel " << c << (tinted ? " tinted" : "");
                ASSERT_EQ(pixels[at + 3], 255);
            }
    }
}
