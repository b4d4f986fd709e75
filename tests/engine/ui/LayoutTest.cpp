/*
 * Checks how layout groups, layout elements and size fitters turn preferred sizes into child
 * rects. Tests build a small tree under the canvas, then either force a rebuild of one root or let
 * the next canvas update work through the queue. Results are read as world corners and converted
 * to distances from the parent's upper-left corner, so the expected numbers read like a page
 * layout.
 */
#include "UiFixture.h"

#include "engine/ui/LayoutGroup.h"
#include "engine/ui/LayoutRebuilder.h"

using namespace nacre;
using namespace nacre::test;

namespace {

class LayoutTest : public UiFixture {
protected:
    Canvas* canvas = nullptr;
    void SetUp() override
    {
        UiFixture::SetUp();
        canvas = makeCanvas();
        // Runs one canvas update before the test body, so the trees built there are added to a
        // canvas that has already been through an update.
        Canvas::updateCanvases();
    }
    RectNode* item(RectNode* parent, const std::string& name, float prefW, float prefH)
    {
        // The rect starts at 10 x 10, unlike the preferred widths used here, so a matching width
        // shows that the layout wrote it.
        RectNode* r = box(name, parent, 0, 0, 10, 10);
        auto* e = r->sceneObject()->addComponent<LayoutElement>();
        e->setPreferredWidth(prefW);
        e->setPreferredHeight(prefH);
        return r;
    }
    // Left edge and top edge of a child, measured from its parent's upper-left corner.
    static Vector2 fromTopLeft(RectNode* child)
    {
        auto* p = child->rectParent();
        // Corner 1 is the upper left. World y points up, so the vertical difference is taken
        // parent minus child to make downward distances positive.
        auto pc = p->worldCorners(), cc = child->worldCorners();
        return {cc[1].x - pc[1].x, pc[1].y - cc[1].y};
    }
};

TEST_F(LayoutTest, VerticalGroupStacksChildrenAndFitterTakesItsPreferredHeight)
{
    RectNode* list = rectObject("List", canvas->rectNode(), {0, 1}, {0, 1}, {0, 1}, {0, 0}, {200, 0});
    auto* group = list->sceneObject()->addComponent<VerticalLayoutGroup>();
    group->padding = {10, 10, 10, 10};
    group->spacing = 5;
    group->childForceExpandHeight = false;
    auto* fitter = list->sceneObject()->addComponent<ContentSizeFitter>();
    fitter->verticalFit = FitMode::PreferredSize;
    RectNode* a = item(list, "A", 50, 20);
    RectNode* b = item(list, "B", 50, 30);
    RectNode* c = item(list, "C", 50, 40);

    LayoutRebuilder::forceRebuildLayoutImmediate(list);

    // Padding, rows and gaps: 10 + 20 + 5 + 30 + 5 + 40 + 10 = 120, grown from a starting height
    // of 0. B's top is then 10 + 20 + 5 = 35 and C's is 35 + 30 + 5 = 70.
    EXPECT_NEAR(list->size().y, 120, 1e-3f);
    EXPECT_NEAR(a->size().x, 180, 1e-3f); // width forced to expand across the column
    EXPECT_NEAR(b->size().y, 30, 1e-3f);
    EXPECT_EQ(fromTopLeft(a), (Vector2{10, 10}));
    EXPECT_EQ(fromTopLeft(b), (Vector2{10, 35}));
    EXPECT_EQ(fromTopLeft(c), (Vector2{10, 70}));
}

TEST_F(LayoutTest, HorizontalGroupSharesSurplusOrAlignsWithoutFlex)
{
    RectNode* row = box("Row", canvas->rectNode(), 0, 0, 300, 40);
    auto* group = row->sceneObject()->addComponent<HorizontalLayoutGroup>();
    RectNode* a = item(row, "A", 50, 10);
    RectNode* b = item(row, "B", 50, 10);
    RectNode* skipped = item(row, "Skipped", 50, 10);
    skipped->sceneObject()->getComponent<LayoutElement>()->ignoreLayout = true;
    RectNode* hidden = item(row, "Hidden", 50, 10);
    hidden->sceneObject()->setActive(false);

    LayoutRebuilder::forceRebuildLayoutImmediate(row);
    // Two children take part: 300 - 2 * 50 leaves 200, and half of it added to 50 gives 150. Were
    // the ignored or the inactive child counted, the share would be smaller.
    EXPECT_NEAR(a->size().x, 150, 1e-3f);
    EXPECT_EQ(fromTopLeft(b), (Vector2{150, 0}));
    EXPECT_NEAR(a->size().y, 40, 1e-3f);

    group->childForceExpandWidth = false;
    group->childForceExpandHeight = false;
    group->childAlignment = Alignment::MiddleCenter;
    LayoutRebuilder::forceRebuildLayoutImmediate(row);
    EXPECT_NEAR(a->size().x, 50, 1e-3f);
    // Without expansion the pair forms a block 100 wide, centred at (300 - 100) / 2 = 100 across
    // and (40 - 10) / 2 = 15 down.
    EXPECT_EQ(fromTopLeft(a), (Vector2{100, 15}));
    EXPECT_EQ(fromTopLeft(b), (Vector2{150, 15}));
}

TEST_F(LayoutTest, ChangedSizesAreLaidOutAtTheNextCanvasUpdate)
{
    RectNode* row = box("Row", canvas->rectNode(), 0, 0, 0, 40);
    row->sceneObject()->addComponent<HorizontalLayoutGroup>();
    row->sceneObject()->addComponent<ContentSizeFitter>()->horizontalFit = FitMode::PreferredSize;
    RectNode* a = item(row, "A", 50, 10);
    Canvas::updateCanvases();
    EXPECT_NEAR(row->size().x, 50, 1e-3f);

    a->sceneObject()->getComponent<LayoutElement>()->setPreferredWidth(80);
    // The setter only queues the work; the row keeps its old width until the canvas update, which
    // must also empty the queue.
    EXPECT_GT(LayoutRebuilder::pendingCount(), 0u);
    Canvas::updateCanvases();
    EXPECT_NEAR(row->size().x, 80, 1e-3f);
    EXPECT_EQ(LayoutRebuilder::pendingCount(), 0u);

    // An element with no layout around it queues nothing.
    RectNode* loose = box("Loose", canvas->rectNode(), 0, 0, 10, 10);
    loose->sceneObject()->addComponent<LayoutElement>()->setPreferredWidth(99);
    EXPECT_EQ(LayoutRebuilder::pendingCount(), 0u);
}

} // namespace
