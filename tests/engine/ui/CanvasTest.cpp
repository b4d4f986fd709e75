/*
 * Checks how canvases scale, size and order themselves. One test asks
 * CanvasScaler::computeScaleFactor for plain numbers; the others build real hierarchies and read
 * them after Canvas::updateCanvases() has laid them out. World corners are compared in screen
 * pixels and rect sizes in canvas units, with the scale factor as the ratio between them.
 */
#include "UiFixture.h"

#include "engine/ui/CanvasScaler.h"

#include <cmath>

using namespace nacre;
using namespace nacre::test;

namespace {

using CanvasTest = UiFixture;

TEST_F(CanvasTest, ScalerFactorFollowsModeAndMatch)
{
    struct Case {
        const char* what;
        ScaleMode mode;
        float constant;
        Vector2 reference;
        ScreenMatchMode match;
        float matchWidthOrHeight;
        Vector2 screen;
        float expected;
    };
    // For "width" the ratio is 1280 / 640 = 2, for "height" 360 / 360 = 1. Expand takes the
    // smaller of the two ratios, min(2, 3) = 2, so the reference area still fits; Shrink takes the
    // larger, 3. A zero reference side or a zero constant falls back to 1 instead of a useless
    // scale.
    const Case cases[] = {
        {"constant", ScaleMode::ConstantPixelSize, 2, {}, ScreenMatchMode::MatchWidthOrHeight, 0, {1280, 720}, 2},
        {"width", ScaleMode::ScaleWithScreenSize, 1, {640, 360}, ScreenMatchMode::MatchWidthOrHeight, 0, {1280, 360}, 2},
        {"height", ScaleMode::ScaleWithScreenSize, 1, {640, 360}, ScreenMatchMode::MatchWidthOrHeight, 1, {1280, 360}, 1},
        // Half-way between 2x and 0.5x on a log scale is 1, not the arithmetic 1.25.
        {"blend", ScaleMode::ScaleWithScreenSize, 1, {640, 360}, ScreenMatchMode::MatchWidthOrHeight, 0.5f, {1280, 180}, 1},
        {"match out of range", ScaleMode::ScaleWithScreenSize, 1, {640, 360}, ScreenMatchMode::MatchWidthOrHeight, 7, {1280, 720}, 2},
        {"expand", ScaleMode::ScaleWithScreenSize, 1, {640, 360}, ScreenMatchMode::Expand, 0, {1280, 1080}, 2},
        {"shrink", ScaleMode::ScaleWithScreenSize, 1, {640, 360}, ScreenMatchMode::Shrink, 0, {1280, 1080}, 3},
        {"zero reference", ScaleMode::ScaleWithScreenSize, 1, {0, 360}, ScreenMatchMode::MatchWidthOrHeight, 0, {1280, 720}, 1},
        {"zero constant", ScaleMode::ConstantPixelSize, 0, {}, ScreenMatchMode::MatchWidthOrHeight, 0, {1280, 720}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CanvasScaler s;
        s.uiScaleMode = c.mode;
        s.scaleFactor = c.constant;
        s.referenceResolution = c.reference;
        s.screenMatchMode = c.match;
        s.matchWidthOrHeight = c.matchWidthOrHeight;
        EXPECT_NEAR(s.computeScaleFactor(c.screen), c.expected, 1e-4f);
    }
}

TEST_F(CanvasTest, RootCanvasCoversTheScreenInScaledUnits)
{
    Canvas* canvas = makeCanvas();
    auto* scaler = canvas->sceneObject()->addComponent<CanvasScaler>();
    scaler->uiScaleMode = ScaleMode::ScaleWithScreenSize;
    scaler->referenceResolution = {640, 360};
    RectNode* fill = rectObject("Fill", canvas->rectNode(), {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0});
    RectNode* corner = box("Corner", canvas->rectNode(), 10, 10, 20, 20);

    Canvas::updateCanvases();
    EXPECT_FLOAT_EQ(canvas->scaleFactor(), 2);
    EXPECT_EQ(canvas->rectNode()->size(), (Vector2{640, 360}));
    // Corner 0 is the lower left and corner 2 the upper right. Anchored from (0, 0) to (1, 1) with
    // no extra size, Fill follows whatever size the canvas takes.
    expectNear(fill->worldCorners()[0], {0, 0});
    expectNear(fill->worldCorners()[2], {1280, 720});
    expectNear(corner->worldCorners()[2], {60, 60}); // canvas units are two pixels

    // Something resets the canvas's scale (the UI root does); the next update puts it back.
    canvas->rectNode()->setLocalScale({1, 1, 1});
    Screen::setResolution(640, 360);
    Canvas::updateCanvases();
    EXPECT_FLOAT_EQ(canvas->rectNode()->localScale().x, 1);
    expectNear(fill->worldCorners()[2], {640, 360});
    // Both ratios are 4 now, 2560 / 640 and 1440 / 360, so the canvas stays 640 by 360 units while
    // Fill covers the larger screen.
    Screen::setResolution(2560, 1440);
    Canvas::updateCanvases();
    expectNear(fill->worldCorners()[2], {2560, 1440});
    EXPECT_FLOAT_EQ(canvas->rectNode()->localScale().x, 4);
}

TEST_F(CanvasTest, NestedCanvasIsPartOfItsRootAndOrderDecidesTheList)
{
    Canvas* back = makeCanvas("Back");
    Canvas* front = makeCanvas("Front");
    front->sortingOrder = 5;
    RectNode* holder = box("Holder", back->rectNode(), 0, 0, 50, 50);
    Canvas* nested = holder->sceneObject()->addComponent<Canvas>();
    Canvas::updateCanvases();

    EXPECT_FALSE(nested->isRootCanvas());
    EXPECT_EQ(nested->rootCanvas(), back);
    EXPECT_EQ(holder->size(), (Vector2{50, 50})); // not sized to the screen
    // The nested canvas is not in this list, as it belongs to Back. Roots come in ascending
    // sorting order, so Front with 5 is last.
    auto list = Canvas::activeRootCanvases();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], back);
    EXPECT_EQ(list[1], front);
    // An inactive root drops out of the list at once, with no update in between.
    front->sceneObject()->setActive(false);
    EXPECT_EQ(Canvas::activeRootCanvases().size(), 1u);
}

} // namespace
