/*
 * Checks a scrolling list that keeps views just for the rows in its window, and a plain scroll
 * rect with inertia and elastic edges. The list asks its data source for a count, sizes and cell
 * views; the source obtains a view from the list, which copies the template or reuses a pooled
 * view, then binds it to a data index. Tests move the list by position, drag, reload or jump and
 * compare the bound indices with the rows the window should hold. Sizes are fixed so that row
 * edges can be computed by hand.
 */
#include "UiFixture.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/core/World.h"
#include "engine/ui/Image.h"
#include "engine/ui/RecyclingScrollView.h"
#include "engine/ui/RectMask.h"

using namespace nacre;
using namespace nacre::test;

namespace {

class TestRow : public ScrollCellView {
public:
    int shows = -1; // the data this view was last bound to
};

class TestSource : public Behaviour, public ScrollViewDataSource {
public:
    int count = 100;
    float size = 50;
    TestRow* rowTemplate = nullptr;
    std::vector<int> asked;
    int numberOfCells(RecyclingScrollView&) override { return count; }
    float cellViewSize(RecyclingScrollView&, int) override { return size; }
    // Records the request, gets a view from the list and binds it. A reused view still carries its
    // previous index in shows, so rebinding is needed each time. The null check matters because
    // getCellView returns null when there is no template.
    ScrollCellView* cellView(RecyclingScrollView& view, int dataIndex, int) override
    {
        asked.push_back(dataIndex);
        auto* row = static_cast<TestRow*>(view.getCellView(rowTemplate));
        if (row)
            row->shows = dataIndex;
        return row;
    }
};

class RecyclingScrollViewTest : public UiFixture {
protected:
    Canvas* canvas = nullptr;
    RecyclingScrollView* view = nullptr;
    RectNode* content = nullptr;
    TestSource* source = nullptr;

    void SetUp() override
    {
        UiFixture::SetUp();
        // Copies keep only registered components, as a template's would.
        ComponentRegistry::add<TestRow, ScrollCellView>("TestRow");
        canvas = makeCanvas();
        RectNode* scroll = box("Scroll", canvas->rectNode(), 0, 0, 200, 300);
        scroll->sceneObject()->addComponent<Image>();
        scroll->sceneObject()->addComponent<RectMask>();
        view = scroll->sceneObject()->addComponent<RecyclingScrollView>();
        content = rectObject("Content", scroll, {0, 1}, {1, 1}, {0.5f, 1}, {0, 0}, {0, 0});
        view->content = content;

        RectNode* tpl = box("Row", canvas->rectNode(), 0, 0, 200, 50);
        tpl->sceneObject()->addComponent<Image>();
        auto* rowTemplate = tpl->sceneObject()->addComponent<TestRow>();
        // The template lives in the scene beside the list, so it is made inactive to serve purely
        // as something to copy.
        tpl->sceneObject()->setActive(false);
        source = SceneObject::create("Source")->addComponent<TestSource>();
        source->rowTemplate = rowTemplate;
        view->setDataSource(source);
    }

    std::vector<int> shown() const
    {
        std::vector<int> out;
        for (ScrollCellView* v : view->activeCellViews()) {
            // Compares the list's idea of the row with what the source last bound, so a view
            // reused without rebinding fails in every test that calls this.
            EXPECT_EQ(v->dataIndex(), static_cast<TestRow*>(v)->shows);
            out.push_back(v->dataIndex());
        }
        return out;
    }
    // Both ends are included; a greater than b gives an empty list.
    static std::vector<int> range(int a, int b)
    {
        std::vector<int> v;
        for (int i = a; i <= b; ++i)
            v.push_back(i);
        return v;
    }
};

TEST_F(RecyclingScrollViewTest, MakesViewsOnlyForVisibleRowsOnTheNextUpdate)
{
    EXPECT_TRUE(view->activeCellViews().empty());
    frames(1); // setting the source reloads on the next update
    // The window is 300 high and rows are 50, so rows 0 to 5 fill it exactly; row 6, starting at
    // 300, gets no view.
    EXPECT_EQ(shown(), range(0, 5));
    EXPECT_EQ(content->childCount(), 6u);
    EXPECT_EQ(content->size().y, 5000);
    // Row 3 sits 150 units below the content's top edge, full width.
    auto* row3 = view->activeCellViews()[3]->sceneObject()->nodeAs<RectNode>();
    expectNear(row3->worldCorners()[1], {0, 150});
    EXPECT_EQ(row3->size(), (Vector2{200, 50}));
}

TEST_F(RecyclingScrollViewTest, ScrollingReusesViewsThatLeftTheWindow)
{
    view->reloadData();
    view->setScrollPosition(125);
    // The window spans 125 to 425, cutting into row 2 (100 to 150) and row 8 (400 to 450). Seven
    // rows are needed where six views existed, so one more is made.
    EXPECT_EQ(shown(), range(2, 8));
    EXPECT_EQ(content->childCount(), 7u);
    view->setScrollPosition(2000);
    EXPECT_EQ(shown(), range(40, 45));
    EXPECT_EQ(content->childCount(), 7u); // every later row came from a recycled view
    // Six rows fit again at 2000, leaving one of the seven views spare. It stays a child of the
    // content, so the child count does not fall.
    EXPECT_EQ(view->pooledViewCount(), 1u);
    view->setScrollPosition(99999);
    // The furthest position is content minus window: 5000 - 300 = 4700, where row 94 begins.
    EXPECT_FLOAT_EQ(view->scrollPosition(), 4700);
    EXPECT_EQ(shown(), range(94, 99));
    EXPECT_EQ(view->pooledViewCount(), 1u);
}

TEST_F(RecyclingScrollViewTest, DraggingScrollsAndStopsAtTheStart)
{
    view->reloadData();
    EventSystem& es = EventSystem::get();
    es.pointerDown({100, 100});
    es.pointerMove({100, 150});
    es.pointerMove({100, 260});
    es.process();
    // Measured from where the drag began, past the threshold.
    EXPECT_FLOAT_EQ(view->scrollPosition(), 110);
    EXPECT_EQ(view->startDataIndex(), 2);
    es.pointerMove({100, -300}); // far past the start: clamped
    es.pointerUp({100, -300});
    es.process();
    EXPECT_FLOAT_EQ(view->scrollPosition(), 0);
    frames(10);
    EXPECT_FLOAT_EQ(view->scrollPosition(), 0);
}

TEST_F(RecyclingScrollViewTest, ReloadTakesNewDataAndAScrollFactor)
{
    view->reloadData();
    source->count = 3;
    // Drops the requests of the first reload, so the list below shows that the second asked once
    // for each of the three rows, in order.
    source->asked.clear();
    view->reloadData();
    EXPECT_EQ(shown(), range(0, 2));
    EXPECT_EQ(source->asked, range(0, 2));
    // Three rows take 150 of the 300 window, so there is nothing to scroll; the size must stop at
    // 0 rather than go negative.
    EXPECT_FLOAT_EQ(view->scrollSize(), 0);

    source->count = 100;
    // The argument is a fraction of the scroll range: 1 lands at the end, 0 at the start.
    view->reloadData(1);
    EXPECT_FLOAT_EQ(view->scrollPosition(), 4700);
    EXPECT_EQ(shown(), range(94, 99));

    view->spacing = 10;
    view->padding = {0, 0, 20, 20};
    view->reloadData(0);
    EXPECT_FLOAT_EQ(content->size().y, 20 + 100 * 50 + 99 * 10 + 20);
    EXPECT_EQ(shown(), range(0, 4)); // 20 + 5 * 60 reaches past the 300 window's end
}

TEST_F(RecyclingScrollViewTest, JumpPutsARowAtTheStartAtOnceOrOverTime)
{
    view->reloadData();
    bool done = false;
    view->jumpToDataIndex(10, 0, 0, true, JumpTween::Immediate, 0, [&] { done = true; });
    // An immediate jump runs its callback before returning, with no frame in between.
    EXPECT_TRUE(done);
    EXPECT_FLOAT_EQ(view->scrollPosition(), 500);
    EXPECT_EQ(view->startDataIndex(), 10);
    view->jumpToDataIndex(990); // beyond the end: as far as it goes
    EXPECT_FLOAT_EQ(view->scrollPosition(), 4700);
    view->jumpToDataIndex(20, 0.5f, 0.5f);
    // Row 20 starts at 1000; half a row is added and half the window taken off, which centres the
    // row: 875.
    EXPECT_FLOAT_EQ(view->scrollPosition(), 1000 + 25 - 150);

    done = false;
    view->jumpToDataIndex(0, 0, 0, true, JumpTween::Linear, 0.5f, [&] { done = true; });
    // The half-second tween must still be running after 15 frames and be finished by 35. The
    // callback writes to a local by reference, so the tween has to end before the test does.
    frames(15);
    EXPECT_FALSE(done);
    EXPECT_GT(view->scrollPosition(), 0);
    frames(20);
    EXPECT_TRUE(done);
    EXPECT_FLOAT_EQ(view->scrollPosition(), 0);
}

TEST_F(RecyclingScrollViewTest, HorizontalListsRunLeftToRight)
{
    view->scrollDirection = ScrollDirection::Horizontal;
    source->size = 80;
    // Direction and size are read on reload, so both are set first. At position 100 the window
    // spans 100 to 300, touching cells 1 (80 to 160) to 3 (240 to 320).
    view->reloadData();
    EXPECT_EQ(shown(), range(0, 2)); // 200 wide window: 0-80, 80-160, 160-240
    auto* second = view->activeCellViews()[1]->sceneObject()->nodeAs<RectNode>();
    expectNear(second->worldCorners()[0], {80, 0});
    EXPECT_EQ(second->size(), (Vector2{80, 300}));
    view->setScrollPosition(100);
    EXPECT_EQ(shown(), range(1, 3));
}

TEST_F(RecyclingScrollViewTest, AGoneSourceOrTemplateShowsNothingAndBreaksNothing)
{
    view->reloadData();
    // The source pointer dangles from here on and is not used again; the list has to notice for
    // itself that its source has gone.
    World::get().destroyImmediate(source->sceneObject());
    view->reloadData();
    EXPECT_TRUE(view->activeCellViews().empty());
    EXPECT_EQ(view->getCellView(nullptr), nullptr);
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "no template"));
}

} // namespace

namespace {

using ScrollRectTest = UiFixture;

// Drives a plain scroll rect with pointer events over a 2000 high content in a 300 window. Frames
// run between the moves of the flick so that a speed can be measured from them; the later pull
// processes its moves together, since just the distance matters there.
TEST_F(ScrollRectTest, InertiaCarriesOnAndElasticEdgesSpringBack)
{
    Canvas* canvas = makeCanvas();
    RectNode* scroll = box("Scroll", canvas->rectNode(), 0, 0, 200, 300);
    scroll->sceneObject()->addComponent<Image>();
    auto* sr = scroll->sceneObject()->addComponent<ScrollRect>();
    RectNode* content = rectObject("Content", scroll, {0, 1}, {1, 1}, {0.5f, 1}, {0, 0}, {0, 2000});
    sr->content = content;
    sr->horizontal = false;
    std::vector<Vector2> seen;
    sr->onValueChanged.addListener([&](Vector2 n) { seen.push_back(n); });
    EventSystem& es = EventSystem::get();

    // A quick flick upwards: the content keeps going after the release, then comes to rest.
    es.pointerDown({100, 50});
    es.process();
    for (int y = 70; y <= 250; y += 60) {
        es.pointerMove({100, float(y)});
        frames(1);
    }
    es.pointerUp({100, 250});
    frames(1);
    float released = content->anchoredPosition().y;
    frames(5);
    EXPECT_GT(content->anchoredPosition().y, released);
    frames(600);
    // Exactly zero, so the speed must be cut off once small; decay alone would leave a remainder.
    EXPECT_EQ(sr->velocity(), (Vector2{0, 0}));
    EXPECT_FALSE(seen.empty());
    EXPECT_GT(seen.back().y, 0.0f);
    EXPECT_LT(seen.back().y, 1.0f); // measured from the bottom: part-way down the list

    // Pulled down past the top, it gives less than the pointer moved and springs back.
    sr->setNormalizedPosition({0, 1});
    EXPECT_NEAR(content->anchoredPosition().y, 0, 1e-3f);
    es.pointerDown({100, 200});
    es.pointerMove({100, 150});
    es.pointerMove({100, 50});
    es.process();
    float pulled = content->anchoredPosition().y;
    EXPECT_LT(pulled, 0);
    // The drag starts at y = 150 and ends at 50. Without resistance the content would follow the
    // full 100 down to -100.
    EXPECT_GT(pulled, -100);
    es.pointerUp({100, 50});
    frames(60);
    EXPECT_NEAR(content->anchoredPosition().y, 0, 0.5f);
}

} // namespace
