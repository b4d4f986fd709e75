#include "ShellUiFixture.h"

#include "engine/core/World.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "shell/ui/UGUIForDrag.h"
#include "shell/ui/UIItemDrag.h"

#include <vector>

using namespace nacre;
using namespace nacre::test;

namespace {

// Holds the canvas and the record of what the delegates reported. The delegates capture this
// fixture, so the elements must not report after it is gone. Neither list is cleared between
// drags, so a test that runs several sees them added up.
class DragTest : public ShellUiFixture {
protected:
    void SetUp() override
    {
        ShellUiFixture::SetUp();
        canvas = makeCanvas();
    }

    // An element the size of 100 x 100 whose centre sits at (640 + x, 360 + y) on the screen.
    UGUIForDrag* dragElement(Vector2 at, bool needAgent)
    {
        SceneObject* o = element("Piece", canvas, at);
        o->addComponent<Image>();
        auto* d = o->addComponent<UGUIForDrag>();
        d->needAgent = needAgent;
        d->DragChangeDelegate = [this](Vector2 v) { steps.push_back(v); };
        d->EndDragDelegate = [this](Vector2 v) { ends.push_back(v); };
        return d;
    }
    static Vector2 anchored(const Component* c) { return c->sceneObject()->nodeAs<RectNode>()->anchoredPosition(); }
    // Presses at `from` and passes the drag threshold at `from` + (15, 0), where the drag begins.
    Vector2 beginDrag(Vector2 from)
    {
        // The move that passes the threshold starts the drag without shifting the element. Later
        // moves must therefore be counted from the returned point: with a press at 940 the drag
        // begins at 955, and a move to 965 shifts the element by 10, not by 25.
        press(from);
        Vector2 begun{from.x + 15, from.y};
        move(begun);
        return begun;
    }

    SceneObject* canvas = nullptr;
    std::vector<Vector2> steps;
    std::vector<Vector2> ends;
};

} // namespace

TEST_F(DragTest, ElementFollowsThePointerAndStopsAtTheRightLimit)
{
    auto* d = dragElement({300, 0}, false);
    Vector2 p = beginDrag({940, 360});
    // The assignment inside the braces also updates p, so the pointer goes through 965, 975, 985
    // and 995 while the element goes from 300 to 310 and then stays at 320.
    for (int i = 0; i < 4; ++i)
        move({p.x += 10, p.y});
    EXPECT_FLOAT_EQ(anchored(d).x, 320);
    // The drag's own first step reports the unmoved element; every step after the limit says 320.
    std::vector<float> xs;
    for (Vector2 v : steps)
        xs.push_back(v.x);
    EXPECT_EQ(xs, (std::vector<float>{300, 310, 320, 320, 320}));
    // The pointer ran on 20 units past its grip point; the element waits until it comes back
    // there, then follows at once.
    move({p.x -= 20, p.y});
    EXPECT_FLOAT_EQ(anchored(d).x, 320);
    move({p.x -= 10, p.y});
    EXPECT_FLOAT_EQ(anchored(d).x, 310);
    release(p);
    ASSERT_EQ(ends.size(), 1u);
    // The end delegate reports the pointer on the screen, here 955 + 40 - 20 - 10 = 965, whereas
    // the change delegate reports the element's anchored position, such as 310.
    EXPECT_FLOAT_EQ(ends[0].x, p.x);
    EXPECT_FLOAT_EQ(ends[0].y, p.y);
}

TEST_F(DragTest, ElementStopsAtEachLimit)
{
    // Each case moves the pointer well past one limit in a single step: 2000 down stops at -550,
    // 70000 up at 63450 and 70000 to the left at -64000. The other axis must stay at 0.
    struct Case {
        Vector2 by;
        Vector2 expected;
    } cases[] = {
        {{0, -2000}, {0, -550}},
        {{0, 70000}, {0, 63450}},
        {{-70000, 0}, {-64000, 0}},
    };
    for (const Case& c : cases) {
        auto* d = dragElement({0, 0}, false);
        Vector2 p = beginDrag({640, 360});
        move({p.x + c.by.x, p.y + c.by.y});
        release({p.x + c.by.x, p.y + c.by.y});
        EXPECT_FLOAT_EQ(anchored(d).x, c.expected.x) << c.by.x << "," << c.by.y;
        EXPECT_FLOAT_EQ(anchored(d).y, c.expected.y) << c.by.x << "," << c.by.y;
        // Destroyed at once, because the next case puts its element in the same place and its
        // press must not meet this one.
        World::get().destroyImmediate(d->sceneObject());
    }
}

TEST_F(DragTest, DragSwitchedOffMovesNothingButStillReportsTheEnd)
{
    auto* d = dragElement({0, 0}, false);
    d->drag = false;
    Vector2 p = beginDrag({640, 360});
    move({p.x + 100, p.y});
    release({p.x + 100, p.y});
    EXPECT_FLOAT_EQ(anchored(d).x, 0);
    // Even the report that otherwise comes with the start of the drag is missing.
    EXPECT_TRUE(steps.empty());
    EXPECT_EQ(ends.size(), 1u);
}

TEST_F(DragTest, AgentIsDraggedUnderTheCanvasWhileTheElementStays)
{
    auto* d = dragElement({100, 50}, true);
    Vector2 p = beginDrag({740, 410});
    SceneObject* agent = d->drag_icon.get();
    ASSERT_TRUE(agent);
    EXPECT_EQ(agent->node().parent(), &canvas->node());
    ASSERT_TRUE(agent->getComponent<CanvasGroup>());
    // Without this the agent under the pointer could catch it in place of what lies beneath.
    EXPECT_FALSE(agent->getComponent<CanvasGroup>()->blocksRaycasts);
    move({p.x + 40, p.y - 20});
    // The agent sits at the local point of the pointer in the element's rect.
    EXPECT_NEAR(agent->node().position().x, 55, 1e-3);
    EXPECT_NEAR(agent->node().position().y, -20, 1e-3);
    release({p.x + 40, p.y - 20});
    // The change delegate goes on reporting the element, not the agent: once for the start and
    // once for the move, each time with the unmoved position.
    for (Vector2 v : steps) {
        EXPECT_FLOAT_EQ(v.x, 100);
        EXPECT_FLOAT_EQ(v.y, 50);
    }
    EXPECT_EQ(steps.size(), 2u);
    EXPECT_FLOAT_EQ(anchored(d).x, 100);
    EXPECT_TRUE(d->drag_icon.isNull()); // gone at the end of the frame that ended the drag
}

TEST_F(DragTest, AgentWithoutAnActiveCanvasStaysAtTheTopUntilTheDragEnds)
{
    auto* d = dragElement({0, 0}, true);
    SceneObject* holder = SceneObject::create("Holder");
    canvas->node().setParent(&holder->node());
    canvas->setName("Board"); // the element's own canvas keeps working; no "Canvas" is left
    Vector2 p = beginDrag({640, 360});
    // The agent's parent is looked up by name. The failure is logged, but the agent exists all the
    // same and stays without a parent.
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "no active object named 'Canvas'"));
    SceneObject* agent = d->drag_icon.get();
    ASSERT_TRUE(agent);
    EXPECT_EQ(agent->node().parent(), nullptr);
    release(p);
    EXPECT_TRUE(d->drag_icon.isNull());
}

namespace {

// Adds items for UIItemDrag to the same canvas. Only the end delegate is connected for them, so
// steps stays empty in these tests.
class ItemDragTest : public DragTest {
protected:
    // An item showing a picture, with a label whose text has an outline.
    UIItemDrag* item(const std::string& name, Vector2 at, SpritePtr picture)
    {
        SceneObject* o = element(name, canvas, at);
        auto* image = o->addComponent<Image>();
        image->setSprite(std::move(picture));
        // Picture, text and outline start at alpha 1 with differing colour channels, so a fade
        // that touched more than alpha would show. Text and outline sit on a child, which makes
        // the tests cover the copy's children as well.
        image->setColor({1, 0.5f, 0.25f, 1});
        SceneObject* label = element("Label", o, {0, 0}, {80, 20});
        label->addComponent<Text>()->setColor({0.2f, 0.3f, 0.4f, 1});
        label->addComponent<Outline>()->effectColor = {0.1f, 0.1f, 0.1f, 1};
        auto* d = o->addComponent<UIItemDrag>();
        d->EndDragDelegate = [this](Vector2 v) { ends.push_back(v); };
        return d;
    }
};

} // namespace

TEST_F(ItemDragTest, CopyIsFadedFollowsThePointerAndGoesAtTheEnd)
{
    UIItemDrag* a = item("A", {-200, 0}, sprite());
    Vector2 p = beginDrag({440, 360});
    // Fetched after the drag has begun, since the copy does not exist before.
    Node* copy = a->copyTran.get();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->parent(), &canvas->node());
    auto* image = copy->sceneObject()->getComponent<Image>();
    auto* text = copy->node().child(0)->sceneObject()->getComponent<Text>();
    auto* outline = copy->node().child(0)->sceneObject()->getComponent<Outline>();
    // Only alpha changes, from 1 to 0.7; the green of 0.5 below is the value that item() set.
    EXPECT_FLOAT_EQ(image->color().a, 0.7f);
    EXPECT_FLOAT_EQ(image->color().g, 0.5f);
    EXPECT_FLOAT_EQ(text->color().a, 0.7f);
    EXPECT_FLOAT_EQ(text->color().b, 0.4f);
    EXPECT_FLOAT_EQ(outline->effectColor.a, 0.7f);
    EXPECT_FLOAT_EQ(outline->effectColor.r, 0.1f);
    EXPECT_FALSE(copy->sceneObject()->getComponent<CanvasGroup>()->blocksRaycasts);
    // The original keeps its colours.
    EXPECT_FLOAT_EQ(a->sceneObject()->getComponent<Image>()->color().a, 1);
    // The outline on the original's child is checked too: fading the copy must not reach back into
    // the item it was made from.
    EXPECT_FLOAT_EQ(a->node().child(0)->sceneObject()->getComponent<Outline>()->effectColor.a, 1);

    move({p.x + 100, p.y + 30});
    // The copy is placed at the pointer itself, without the grip offset: the drag begins at 455,
    // so after this move it stands at 555.
    EXPECT_NEAR(copy->position().x, p.x + 100, 1e-3);
    EXPECT_NEAR(copy->position().y, p.y + 30, 1e-3);
    release({p.x + 100, p.y + 30});
    EXPECT_TRUE(a->copyTran.isNull());
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_FLOAT_EQ(ends[0].x, p.x + 100);
}

TEST_F(ItemDragTest, DropGivesTheTargetTheDraggedPicture)
{
    SpritePtr pictureA = sprite(), pictureB = sprite();
    UIItemDrag* a = item("A", {-200, 0}, pictureA);
    UIItemDrag* b = item("B", {200, 0}, pictureB);
    // The items' centres are at 440 and 840 on the screen, so the moves below use fixed points and
    // the returned one is not needed.
    beginDrag({440, 360});
    move({840, 360});
    release({840, 360});
    EXPECT_EQ(b->sceneObject()->getComponent<Image>()->sprite(), pictureA);
    // The drop copies the picture and does not swap: the source still shows its own.
    EXPECT_EQ(a->sceneObject()->getComponent<Image>()->sprite(), pictureA);
}

TEST_F(ItemDragTest, DragSwitchedOffMakesNoCopyAndItsDropChangesNothing)
{
    SpritePtr pictureA = sprite(), pictureB = sprite();
    UIItemDrag* a = item("A", {-200, 0}, pictureA);
    UIItemDrag* b = item("B", {200, 0}, pictureB);
    a->drag = false;
    beginDrag({440, 360});
    EXPECT_TRUE(a->copyTran.isNull());
    move({840, 360});
    release({840, 360});
    // The release happens over B just as in a real drop, so it is the switched-off source that
    // keeps the picture from being passed on.
    EXPECT_EQ(b->sceneObject()->getComponent<Image>()->sprite(), pictureB);
    EXPECT_EQ(ends.size(), 1u);
}

TEST_F(ItemDragTest, TagsCompareAsTextsWithTwoAbsentOnesEqual)
{
    UIItemDrag* a = item("A", {-200, 0}, sprite());
    UIItemDrag* b = item("B", {200, 0}, sprite());
    // Neither item has been given a tag yet. One absent and one set tag differ, as the next check
    // shows.
    EXPECT_TRUE(a->IsSameMessage(*b));
    a->matching = "sword";
    EXPECT_FALSE(a->IsSameMessage(*b));
    b->matching = "sword";
    EXPECT_TRUE(a->IsSameMessage(*b));
    b->matching = "";
    EXPECT_FALSE(a->IsSameMessage(*b));
}

// Fault guarded: a window hidden or destroyed mid-drag never ended the drag, and the drag copy
// (the faded item, the agent) stayed on screen for ever.
TEST_F(ItemDragTest, ACopyGoesWithItsWindowHiddenOrDestroyedMidDrag)
{
    struct Case {
        const char* what;
        bool agent; // UGUIForDrag's agent, else UIItemDrag's faded copy
        bool destroy;
    };
    for (const Case& c : {Case{"item, hidden", false, false}, Case{"item, destroyed", false, true},
                          Case{"agent, hidden", true, false}, Case{"agent, destroyed", true, true}}) {
        SCOPED_TRACE(c.what);
        SceneObject* window = element("Window", canvas, {0, 0}, {1280, 720});
        Component* drag = c.agent ? static_cast<Component*>(dragElement({0, 0}, true)) : item("Item", {0, 0}, sprite());
        // Moved into the window so that hiding or destroying the window takes the element with it;
        // the copy hangs elsewhere and has to be removed separately.
        drag->sceneObject()->node().setParent(&window->node(), false);
        beginDrag({640, 360});
        // A handle, because it turns empty when its object is destroyed, where a plain pointer
        // would dangle. It is taken now, as the drag component may be gone when the copy is
        // checked.
        Handle<SceneObject> copy = c.agent ? static_cast<UGUIForDrag*>(drag)->drag_icon.get()
                                           : static_cast<UIItemDrag*>(drag)->copyTran->sceneObject();
        ASSERT_TRUE(copy);
        if (c.destroy)
            World::get().destroy(window);
        else
            window->setActive(false);
        // destroy() takes effect at the end of the frame, so the check needs one to pass.
        frames(1);
        EXPECT_FALSE(copy) << "the copy is gone";
        // Lets go of the pointer after its drag has lost its source, which must do no harm and
        // leaves the next case to start with a fresh press.
        release({700, 360});
        // A hidden window still exists and would stay in the way of the next case; a destroyed one
        // must not be touched again.
        if (!c.destroy)
            World::get().destroyImmediate(window);
    }
}
