/*
 * Checks what images and text draw by building their meshes directly and examining the vertices,
 * without rendering. A test configures a component under the fixture's canvas, calls populateMesh,
 * and compares area, covered points, positions or texture coordinates with values worked out by
 * hand. Sizing is tested alongside, since native size, preferred size and wrapping feed the layout
 * system. The last test leaves the scene aside and covers font lookup and UTF-8 conversion.
 */
#include "UiFixture.h"

#include "engine/ui/CanvasScaler.h"
#include "engine/ui/Font.h"
#include "engine/ui/Image.h"
#include "engine/ui/LayoutRebuilder.h"
#include "engine/ui/Text.h"

#include <cmath>

using namespace nacre;
using namespace nacre::test;

namespace {

// The pivot is central and the border defaults to zero, so a caller wanting a sliceable sprite
// must pass the border in pixels. With ppu 100, a 200 x 100 sprite measures 2 x 1 before any
// canvas reference scale applies.
SpritePtr makeSprite(int w, int h, float ppu = 100, Vector4 border = {})
{
    auto tex = std::make_shared<Texture2D>(w, h);
    return Sprite::create(tex, Rect(0, 0, float(w), float(h)), {0.5f, 0.5f}, ppu, border);
}

// Half the absolute cross product per triangle, so winding does not matter. Overlapping triangles
// are counted twice, which lets an area check catch overlap as well as gaps. An empty mesh gives
// 0.
float meshArea(const UiMesh& m)
{
    float a = 0;
    for (size_t i = 0; i + 2 < m.indices.size(); i += 3) {
        Vector2 p = m.vertices[m.indices[i]].position, q = m.vertices[m.indices[i + 1]].position,
                r = m.vertices[m.indices[i + 2]].position;
        a += std::fabs((q.x - p.x) * (r.y - p.y) - (r.x - p.x) * (q.y - p.y)) * 0.5f;
    }
    return a;
}

// Whether a point lies in one of the mesh's triangles.
bool covers(const UiMesh& m, Vector2 pt)
{
    for (size_t i = 0; i + 2 < m.indices.size(); i += 3) {
        Vector2 a = m.vertices[m.indices[i]].position, b = m.vertices[m.indices[i + 1]].position,
                c = m.vertices[m.indices[i + 2]].position;
        auto side = [](Vector2 p, Vector2 q, Vector2 r) { return (q.x - p.x) * (r.y - p.y) - (r.x - p.x) * (q.y - p.y); };
        float d1 = side(a, b, pt), d2 = side(b, c, pt), d3 = side(c, a, pt);
        // A point is inside when the three edge signs do not disagree, whichever way the triangle
        // winds. A zero counts as neither sign, so points on an edge are covered; expected outside
        // points must therefore keep clear of the boundary.
        bool neg = d1 < 0 || d2 < 0 || d3 < 0, pos = d1 > 0 || d2 > 0 || d3 > 0;
        if (!(neg && pos))
            return true;
    }
    return false;
}

class GraphicTest : public UiFixture {
protected:
    Canvas* canvas = nullptr;
    void SetUp() override
    {
        UiFixture::SetUp();
        canvas = makeCanvas();
    }
    // Anchors and pivot are all central, so mesh positions run from -w/2 to w/2 and from -h/2 to
    // h/2 whatever the canvas size.
    Image* image(float w, float h)
    {
        RectNode* r = rectObject("Image", canvas->rectNode(), {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {w, h});
        return r->sceneObject()->addComponent<Image>();
    }
};

TEST_F(GraphicTest, FilledImageCoversTheFilledShare)
{
    struct Case {
        const char* what;
        FillMethod method;
        int origin;
        bool clockwise;
        float amount;
        float areaShare;
        Vector2 inside, outside; // in a 100 x 100 rect centred on the origin
    };
    // Radial shares follow from geometry. An eighth of a turn clockwise from the bottom centre
    // sweeps to the lower-left corner, a triangle of 50 * 50 / 2 = 1250, or 0.125 of 10000. There
    // (-10, -40) lies about 14 degrees into the sweep and is covered, while (-40, -10) lies about
    // 76 degrees in and is not.
    const Case cases[] = {
        {"horizontal from the left", FillMethod::Horizontal, 0, true, 0.25f, 0.25f, {-40, 0}, {-20, 0}},
        {"horizontal from the right", FillMethod::Horizontal, 1, true, 0.25f, 0.25f, {40, 0}, {20, 0}},
        {"vertical from the top", FillMethod::Vertical, 1, true, 0.5f, 0.5f, {0, 10}, {0, -10}},
        {"radial 360 clockwise from the bottom", FillMethod::Radial360, 0, true, 0.25f, 0.25f, {-20, -20}, {20, -20}},
        {"radial 360 anticlockwise from the bottom", FillMethod::Radial360, 0, false, 0.25f, 0.25f, {20, -20}, {-20, -20}},
        {"radial 360 an eighth", FillMethod::Radial360, 0, true, 0.125f, 0.125f, {-10, -40}, {-40, -10}},
        {"radial 360 full", FillMethod::Radial360, 2, false, 1, 1, {45, 45}, {60, 0}},
        {"radial 180 from the bottom", FillMethod::Radial180, 0, true, 0.5f, 0.5f, {-20, 0}, {20, 0}},
        {"radial 90 from the lower-left", FillMethod::Radial90, 0, true, 0.5f, 0.5f, {-40, 10}, {10, -40}},
        {"empty", FillMethod::Radial360, 0, true, 0, 0, {100, 100}, {0, 0}},
    };
    Image* img = image(100, 100);
    img->setSprite(makeSprite(32, 32));
    img->type = ImageType::Filled;
    // One mesh serves all the cases, so populateMesh has to replace the old contents; appended
    // triangles would raise the area and cover points that should be outside.
    UiMesh mesh;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        img->fillMethod = c.method;
        img->fillOrigin = c.origin;
        img->fillClockwise = c.clockwise;
        img->setFillAmount(c.amount);
        img->populateMesh(mesh);
        EXPECT_NEAR(meshArea(mesh), c.areaShare * 10000, 1);
        // With nothing filled there is no inside point to test, and that case's inside value is
        // just a filler.
        if (c.amount > 0) {
            EXPECT_TRUE(covers(mesh, c.inside));
        }
        EXPECT_FALSE(covers(mesh, c.outside));
    }
}

TEST_F(GraphicTest, FillAmountIsClampedAndTextureCoordinatesFollowTheFill)
{
    Image* img = image(100, 20);
    // NaN needs its own row because ordinary comparisons with it are false, so a clamp built from
    // them can let it through; here it must become 0.
    for (auto [in, out] : {std::pair{1.5f, 1.0f}, {-2.0f, 0.0f}, {NAN, 0.0f}, {0.3f, 0.3f}}) {
        img->setFillAmount(in);
        EXPECT_FLOAT_EQ(img->fillAmount(), out);
    }
    img->setSprite(makeSprite(64, 64));
    img->type = ImageType::Filled;
    img->setFillAmount(0.5f);
    UiMesh mesh;
    img->populateMesh(mesh);
    // The fill method and origin stay at their defaults, which must reveal the half starting at u
    // = 0. A mesh that squeezed the whole sprite into the filled half would reach 1 instead.
    float maxU = 0;
    for (auto& v : mesh.vertices)
        maxU = std::max(maxU, v.uv.x);
    EXPECT_FLOAT_EQ(maxU, 0.5f);
}

TEST_F(GraphicTest, SlicedImageKeepsBordersAndShrinksThemWhenTooLarge)
{
    Image* img = image(100, 60);
    img->setSprite(makeSprite(30, 30, 100, {10, 10, 10, 10}));
    img->type = ImageType::Sliced;
    UiMesh mesh;
    img->populateMesh(mesh);
    // Nine quads with four vertices each: neighbours share no vertices, and dropping the centre
    // below leaves eight.
    EXPECT_EQ(mesh.vertices.size(), 9u * 4u);
    EXPECT_NEAR(meshArea(mesh), 6000, 0.01f);
    // Corner quad: 10 x 10 units showing the sprite's first 10 pixels.
    EXPECT_EQ(mesh.vertices[2].position, (Vector2{-40, -20}));
    EXPECT_FLOAT_EQ(mesh.vertices[2].uv.x, 1.0f / 3.0f);

    img->fillCenter = false;
    img->populateMesh(mesh);
    EXPECT_EQ(mesh.vertices.size(), 8u * 4u);

    img->rectNode()->setSizeDelta({10, 60}); // narrower than both borders together
    img->fillCenter = true;
    img->populateMesh(mesh);
    // The borders want 20 units across a width of 10, so they must shrink to fit. At full size the
    // columns would overlap and meshArea would count them repeatedly, exceeding 10 * 60 = 600.
    EXPECT_NEAR(meshArea(mesh), 600, 0.01f);
    for (auto& v : mesh.vertices)
        EXPECT_LE(std::fabs(v.position.x), 5.0f);
}

TEST_F(GraphicTest, NativeSizeAndPreservedAspectFollowTheSprite)
{
    Image* img = image(100, 100);
    img->setSprite(makeSprite(200, 100));
    img->setNativeSize();
    EXPECT_EQ(img->rectNode()->size(), (Vector2{200, 100}));

    auto* scaler = canvas->sceneObject()->addComponent<CanvasScaler>();
    scaler->referencePixelsPerUnit = 50; // two sprite pixels per canvas unit
    // The scaler does not resize the image by itself here; native size is asked for again. 200
    // pixels * 50 / 100 pixels per unit gives 100 units.
    img->setNativeSize();
    EXPECT_EQ(img->rectNode()->size(), (Vector2{100, 50}));
    EXPECT_FLOAT_EQ(img->preferredWidth(), 100);

    img->rectNode()->setSizeDelta({100, 100});
    img->preserveAspect = true;
    UiMesh mesh;
    // A 2:1 sprite in a 100 x 100 rect keeps the full width and takes 50 of the height, centred,
    // hence y from -25 to 25.
    img->populateMesh(mesh);
    EXPECT_EQ(mesh.vertices[0].position, (Vector2{-50, -25}));
    EXPECT_EQ(mesh.vertices[2].position, (Vector2{50, 25}));
}

TEST_F(GraphicTest, ImageWithoutSpriteIsAColourAndWithAnUnloadedSpriteNothing)
{
    Image* img = image(40, 40);
    img->setColor({1, 0, 0, 0.5f});
    img->setTint({1, 1, 1, 0.5f});
    UiMesh mesh;
    img->populateMesh(mesh);
    ASSERT_EQ(mesh.vertices.size(), 4u);
    // Colour and tint multiply: 0.5 * 0.5 = 0.25.
    EXPECT_FLOAT_EQ(mesh.vertices[0].color.a, 0.25f);
    EXPECT_EQ(img->mainTexture(), nullptr);
    img->setNativeSize(); // nothing to size from
    EXPECT_EQ(img->rectNode()->size(), (Vector2{40, 40}));

    auto sprite = makeSprite(8, 8);
    img->setSprite(sprite);
    // The image still holds the sprite pointer, but its sprite is destroyed. It must then draw
    // nothing rather than fall back to the plain colour quad, and the four vertices left in the
    // mesh from before must go.
    sprite->destroy();
    img->populateMesh(mesh);
    EXPECT_TRUE(mesh.vertices.empty());
    EXPECT_EQ(img->activeSprite(), nullptr);
    EXPECT_FLOAT_EQ(img->preferredWidth(), 0);
}

TEST_F(GraphicTest, TextMeasuresWithTheFontAndWrapsInItsRect)
{
    RectNode* r = rectObject("Label", canvas->rectNode(), {0, 1}, {0, 1}, {0, 1}, {0, 0}, {1000, 100});
    auto* text = r->sceneObject()->addComponent<Text>();
    text->setFontSize(20);
    text->setText("Hello");
    float one = text->preferredWidth();
    EXPECT_GT(one, 20);
    text->setText("Hello Hello");
    float two = text->preferredWidth();
    // More than double, because the space between the words has width too.
    EXPECT_GT(two, 2 * one);
    float lineHeight = text->preferredHeight();
    EXPECT_GT(lineHeight, 18);

    r->setSizeDelta({one + 5, 100}); // room for one word per line
    EXPECT_EQ(text->measure(r->size().x).lines, 2);
    // Preferred height depends on the current rect width, so narrowing the rect is enough to
    // double it.
    EXPECT_NEAR(text->preferredHeight(), 2 * lineHeight, 1);
    text->setText("版本比对中版本比对中"); // no spaces: breaks between characters
    EXPECT_GE(text->measure(60).lines, 3);
    text->setText("a\nb\n");
    // The trailing newline opens an empty third line, and the negative width sets no wrapping
    // limit.
    EXPECT_EQ(text->measure(-1).lines, 3);

    text->setText("Hi");
    text->alignment = Alignment::UpperRight;
    auto glyphs = text->layoutGlyphs();
    ASSERT_EQ(glyphs.size(), 2u);
    EXPECT_GT(glyphs[0].pen.x, 0); // pushed to the right edge
    UiMesh mesh;
    text->populateMesh(mesh);
    EXPECT_EQ(mesh.vertices.size(), 8u);

    // A fitter sizes the label to its text.
    r->sceneObject()->addComponent<ContentSizeFitter>()->horizontalFit = FitMode::PreferredSize;
    // Rebuilding at once lets the size be read on the next line, without waiting for a canvas
    // update.
    LayoutRebuilder::forceRebuildLayoutImmediate(r);
    EXPECT_FLOAT_EQ(r->size().x, text->preferredWidth());
}

TEST_F(GraphicTest, FontLookupFallsBackAndUtf8DecodingSurvivesBadBytes)
{
    auto fallback = Font::get("NoSuchFont");
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback, Font::get(Font::kDefaultFace));
    EXPECT_TRUE(log->contains("Font 'NoSuchFont' not found"));
    // Names shaped like file paths yield the same default font as an unknown name.
    EXPECT_EQ(Font::get("../../etc/passwd"), fallback);
    EXPECT_EQ(Font::get("/etc/passwd"), fallback);

    EXPECT_EQ(decodeUtf8("a\xE7\x89\x88"), U"a版");
    // A sequence cut short gives one replacement character per byte, not one for the whole
    // sequence.
    EXPECT_EQ(decodeUtf8("a\xE7\x89"), U"a\uFFFD\uFFFD");
    EXPECT_EQ(decodeUtf8("\xC0\xAF"), U"\uFFFD\uFFFD"); // overlong
    EXPECT_EQ(encodeUtf8(U"版x"), "\xE7\x89\x88x");
}

} // namespace
