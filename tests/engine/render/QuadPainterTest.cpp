// The quad painter's four-pixels-at-a-time blending gives exactly what blending one pixel at a
// time gives: every alpha, tinted or not, leaving the pixels beside the quad as they were; and
// quads painted together, band by band, give what painting them one after another gives; and a
// quad turned a quarter shows its texels turned.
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
    // The target is wider than the quad: the short group at the end of a row blends in place over
    // pixels it must give back, some of them see-through.
    constexpr int kWide = 27;
    for (bool tinted : {false, true}) {
        std::vector<uint8_t> pixels(kWide * 5 * 4), before;
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = i % 4 != 3 ? uint8_t(rng()) : (i / 4) % kWide < 23 ? 255 : uint8_t(rng() % 2 * 255);
        before = pixels;
        PixelTarget target{pixels.data(), kWide, 5};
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
                size_t at = (size_t(4 - y) * kWide + size_t(x)) * 4;
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(pixels[at + c], div255(src[c] * src[3] + before[at + c] * (255 - src[3])))
                        << "pixel " << x << ", " << y << " channel " << c << (tinted ? " tinted" : "");
                ASSERT_EQ(pixels[at + 3], 255);
            }
        for (int y = 0; y < 5; ++y)
            for (int x = 23; x < kWide; ++x)
                for (int c = 0; c < 4; ++c) {
                    size_t at = (size_t(y) * kWide + size_t(x)) * 4 + size_t(c);
                    ASSERT_EQ(pixels[at], before[at]) << "pixel " << x << " right of the quad, row " << y;
                }
    }
}

TEST(QuadPainterTest, QuadsPaintedTogetherMatchOnePaintAfterAnother)
{
    // Tall enough for several bands of rows; quads turned, scaled, tinted, in every blend mode,
    // overlapping each other and the bands' edges, some partly off the target.
    constexpr int kW = 300, kH = 500;
    std::mt19937 rng(11);
    Texture2D tex(16, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            tex.setPixel(x, y,
                         {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(x < 3 ? 0 : x > 12 ? 255 : rng())});
    struct Shape {
        Matrix4x4 m;
        QuadStyle style;
    };
    std::vector<Shape> shapes;
    std::uniform_real_distribution<float> px(-20, kW + 20), py(-20, kH + 20), turn(0, 6.3f), size(0.5f, 6);
    for (int i = 0; i < 80; ++i) {
        Shape sh;
        float a = i % 3 == 0 ? 0 : turn(rng), k = size(rng);
        sh.m = Matrix4x4::fromAffine(
            Affine::trs({px(rng), py(rng), 0}, Quaternion::euler({0, 0, a * 57.29578f}), {k * 1.5f, k, 1}));
        if (i % 4 == 1)
            sh.style.tint[0] = 120, sh.style.tint[3] = 200;
        sh.style.blend = i % 5 == 3 ? BlendMode::Additive : i % 5 == 4 ? BlendMode::Multiply : BlendMode::Normal;
        shapes.push_back(sh);
    }
    const RenderQuad q{{-8, -8}, {8, 8}, 0, 0, 16, 16, &tex, false, {}};
    const PixelBox all{0, 0, kW, kH}, clearBox{10, 0, kW - 10, kH - 30};
    const Color clear{0.2f, 0.4f, 0.6f, 1};

    std::vector<uint8_t> one(size_t(kW) * kH * 4, 90), together = one;
    PixelTarget oneTarget{one.data(), kW, kH}, togetherTarget{together.data(), kW, kH};
    fillPixels(oneTarget, clearBox, clear);
    QuadPainter painter;
    for (const Shape& sh : shapes) {
        bool painted = QuadPainter::paint(oneTarget, all, sh.m, false, -1, 1, q, sh.style);
        ASSERT_EQ(painter.add(togetherTarget, all, sh.m, false, -1, 1, q, sh.style), painted);
    }
    painter.flush(togetherTarget, clearBox, &clear);
    for (size_t i = 0; i < one.size(); ++i)
        ASSERT_EQ(together[i], one[i]) << "pixel " << i / 4 % kW << ", row " << i / 4 / kW << " from the top";
    // The painter starts empty again: a second flush paints nothing and clears nothing.
    painter.flush(togetherTarget, clearBox, nullptr);
    EXPECT_EQ(together, one);
}

TEST(QuadPainterTest, QuarterTurnedQuadShowsItsTexelsTurned)
{
    // Turned a quarter, pixel centres fall on texel centres: the picture is the texture's turned
    // copy painted unturned, texel for texel (the turned path fetches each texel on its own,
    // groups of four and a short group at each row's end).
    std::mt19937 rng(5);
    constexpr int kW = 16, kH = 13;
    Texture2D tex(kW, kH), turned(kH, kW);
    const uint8_t alphas[] = {0, 255, 255, 90, 255, 0, 200};
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            Color32 c{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), alphas[rng() % 7]};
            tex.setPixel(x, y, c);
            turned.setPixel(y, kW - 1 - x, c);
        }
    for (bool tinted : {false, true}) {
        QuadStyle style;
        if (tinted)
            style.tint[0] = 200, style.tint[2] = 60, style.tint[3] = 180;
        std::vector<uint8_t> background(64 * 48 * 4);
        for (size_t i = 0; i < background.size(); ++i)
            background[i] = i % 4 == 3 ? 255 : uint8_t(rng());
        std::vector<uint8_t> expected = background, got = background;
        const Matrix4x4 at = Matrix4x4::fromAffine(Affine::trs({30, 20, 0}, Quaternion::euler({0, 0, 0}), {1, 1, 1}));
        const Matrix4x4 turn = Matrix4x4::fromAffine(Affine::trs({30, 20, 0}, Quaternion::euler({0, 0, 90}), {1, 1, 1}));
        ASSERT_TRUE(QuadPainter::paint({expected.data(), 64, 48}, {0, 0, 64, 48}, at, false, -1, 1,
                                       {{-kH / 2.0f, -kW / 2.0f}, {kH / 2.0f, kW / 2.0f}, 0, 0, kH, kW, &turned, false, {}},
                                       style));
        ASSERT_TRUE(QuadPainter::paint({got.data(), 64, 48}, {0, 0, 64, 48}, turn, false, -1, 1,
                                       {{-kW / 2.0f, -kH / 2.0f}, {kW / 2.0f, kH / 2.0f}, 0, 0, kW, kH, &tex, false, {}},
                                       style));
        ASSERT_NE(expected, background);
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], expected[i]) << "pixel " << i / 4 % 64 << ", row " << i / 4 / 64 << (tinted ? " tinted" : "");
    }
}
