/*
 * Checks the way from a screen point to the handlers that answer it. Raycast tests ask
 * Canvas::raycastAll directly, while pointer tests queue moves, presses and releases in the
 * EventSystem and let process() play them in order. Small components on the objects append
 * "object:event" to one shared list, so a test can compare the complete sequence, including the
 * absence of events that must not be sent. The remaining tests cover taps by object path and the
 * conversion of screen points into a rect's own space.
 */
#include "UiFixture.h"

#include "engine/core/World.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectConversion.h"
#include "engine/ui/RectMask.h"

#include <stdexcept>

using namespace nacre;
using namespace nacre::test;

namespace {

// One list for all recorders keeps the order of events across objects, and it outlives a component
// that is destroyed on the way.
std::vector<std::string> g_events;

// Records every pointer event it gets as "object:event".
class PointerRecorder : public Behaviour,
                        public PointerEnterHandler,
                        public PointerExitHandler,
                        public PointerDownHandler,
                        public PointerUpHandler,
                        public PointerClickHandler {
public:
    // Assigned from the event by value, so a test can still read the positions and targets of the
    // last callback after process() has returned.
    PointerEvent last;
    void note(const char* what, PointerEvent& e)
    {
        g_events.push_back(sceneObject()->name() + ":" + what);
        last = e;
    }
    void onPointerEnter(PointerEvent& e) override { note("enter", e); }
    void onPointerExit(PointerEvent& e) override { note("exit", e); }
    void onPointerDown(PointerEvent& e) override { note("down", e); }
    void onPointerUp(PointerEvent& e) override { note("up", e); }
    void onPointerClick(PointerEvent& e) override { note("click", e); }
};

// Takes drags only.
class DragRecorder : public Behaviour, public DragStartHandler, public DragHandler, public DragEndHandler {
public:
    PointerEvent last;
    void note(const char* what, PointerEvent& e)
    {
        g_events.push_back(sceneObject()->name() + ":" + what);
        last = e;
    }
    void onBeginDrag(PointerEvent& e) override { note("beginDrag", e); }
    void onDrag(PointerEvent& e) override { note("drag", e); }
    void onEndDrag(PointerEvent& e) override { note("endDrag", e); }
};

// With no down handler, this shows that a press can be claimed through the click handler alone.
class ClickOnly : public Behaviour, public PointerClickHandler {
public:
    void onPointerClick(PointerEvent&) override { g_events.push_back(sceneObject()->name() + ":click"); }
};

class DropTarget : public Behaviour, public DropHandler {
public:
    Handle<SceneObject> dropped;
    void onDrop(PointerEvent& e) override
    {
        dropped = e.pointerDrag;
        g_events.push_back(sceneObject()->name() + ":drop");
    }
};

class Thrower : public Behaviour, public PointerDownHandler {
public:
    void onPointerDown(PointerEvent&) override { throw std::runtime_error("listener broke"); }
};

// Destroys its object outright on the press, as no well-behaved handler should.
class SelfDestroyer : public Behaviour, public PointerDownHandler, public PointerClickHandler, public DragHandler {
public:
    void onPointerDown(PointerEvent&) override { World::get().destroyImmediate(sceneObject()); }
    // Writes fixed text instead of the object's name, which could not be read if this call came
    // after the destruction; onDrag does the same.
    void onPointerClick(PointerEvent&) override { g_events.push_back("click after destroy"); }
    void onDrag(PointerEvent&) override { g_events.push_back("drag after destroy"); }
};

class EventSystemTest : public UiFixture {
protected:
    Canvas* canvas = nullptr;
    EventSystem& es = EventSystem::get();
    void SetUp() override
    {
        UiFixture::SetUp();
        g_events.clear();
        canvas = makeCanvas();
    }
    Image* imageAt(const std::string& name, Node* parent, float x, float y, float w, float h)
    {
        return box(name, parent, x, y, w, h)->sceneObject()->addComponent<Image>();
    }
    // Lays out the canvases first, so that objects a test has just made or switched count in the
    // raycast. No pointer event is sent, and a miss gives null.
    static SceneObject* hitAt(Vector2 p)
    {
        Canvas::updateCanvases();
        Graphic* g = Canvas::raycastAll(p);
        return g ? g->sceneObject() : nullptr;
    }
    void click(Vector2 p)
    {
        es.pointerMove(p);
        es.pointerDown(p);
        es.pointerUp(p);
        es.process();
    }
};

TEST_F(EventSystemTest, RaycastFindsTheTopmostTargetInDrawingOrder)
{
    Image* back = imageAt("Back", canvas->rectNode(), 0, 0, 200, 200);
    Image* front = imageAt("Front", canvas->rectNode(), 50, 50, 100, 100);
    Image* child = imageAt("Child", back->rectNode(), 0, 0, 30, 30); // drawn over Back, under Front
    // (75, 75) lies in both Back and Front, (10, 10) in Back and Child, and (180, 20) in Back
    // alone, as Front ends at x = 150.
    EXPECT_EQ(hitAt({75, 75}), front->sceneObject());
    EXPECT_EQ(hitAt({10, 10}), child->sceneObject());
    EXPECT_EQ(hitAt({180, 20}), back->sceneObject());
    EXPECT_EQ(hitAt({500, 500}), nullptr);

    // Three ways to take Front out of the raycast, each undone before the next so that it is
    // tested alone.
    front->setRaycastTarget(false);
    EXPECT_EQ(hitAt({75, 75}), back->sceneObject());
    front->setRaycastTarget(true);
    front->setEnabled(false);
    EXPECT_EQ(hitAt({75, 75}), back->sceneObject());
    front->setEnabled(true);
    front->sceneObject()->setActive(false);
    EXPECT_EQ(hitAt({75, 75}), back->sceneObject());
    front->sceneObject()->setActive(true);

    // A canvas with a higher sorting order is over the first one wherever they overlap.
    Canvas* top = makeCanvas("Top");
    top->sortingOrder = 1;
    Image* popup = imageAt("Popup", top->rectNode(), 60, 60, 10, 10);
    // The point lies in Popup and in Front alike, so the canvases' sorting order decides: Top is
    // above the first canvas with 1 and below it with -1.
    EXPECT_EQ(hitAt({65, 65}), popup->sceneObject());
    top->sortingOrder = -1;
    EXPECT_EQ(hitAt({65, 65}), front->sceneObject());
}

TEST_F(EventSystemTest, CanvasGroupsAndMasksDecideWhatCanBeHit)
{
    Image* back = imageAt("Back", canvas->rectNode(), 0, 0, 400, 400);
    RectNode* panel = box("Panel", canvas->rectNode(), 0, 0, 200, 200);
    Image* inPanel = imageAt("InPanel", panel, 0, 0, 100, 100);
    RectNode* nested = box("Nested", panel, 100, 100, 100, 100);
    Image* inNested = imageAt("InNested", nested, 0, 0, 100, 100);

    auto* group = panel->sceneObject()->addComponent<CanvasGroup>();
    // The setting holds for everything below the group, so InNested at (150, 150) is passed over
    // too, until a group of its own with ignoreParentGroups cuts it off from Panel's.
    group->blocksRaycasts = false;
    EXPECT_EQ(hitAt({50, 50}), back->sceneObject()); // the dragged copy case: hits fall through
    EXPECT_EQ(hitAt({150, 150}), back->sceneObject());
    auto* inner = nested->sceneObject()->addComponent<CanvasGroup>();
    inner->ignoreParentGroups = true;
    EXPECT_EQ(hitAt({150, 150}), inNested->sceneObject());
    group->setEnabled(false);
    EXPECT_EQ(hitAt({50, 50}), inPanel->sceneObject());

    // Children outside a mask's rect cannot be hit there.
    RectNode* viewport = box("Viewport", canvas->rectNode(), 300, 0, 50, 50);
    viewport->sceneObject()->addComponent<RectMask>();
    // Row is 100 wide in a viewport 50 wide: x = 310 is inside both, while x = 380 is on Row but
    // beyond the mask's edge at 350, so Back takes the hit.
    Image* row = imageAt("Row", viewport, 0, 0, 100, 10);
    EXPECT_EQ(hitAt({310, 5}), row->sceneObject());
    EXPECT_EQ(hitAt({380, 5}), back->sceneObject());
}

TEST_F(EventSystemTest, ClickSendsEnterDownUpClickToTheNearestHandlers)
{
    RectNode* button = box("Button", canvas->rectNode(), 100, 100, 80, 40);
    button->sceneObject()->addComponent<Image>();
    auto* rec = button->sceneObject()->addComponent<PointerRecorder>();
    imageAt("Label", button, 10, 10, 20, 20); // hit first; it has no handlers, so its parent takes them

    click({115, 115});
    EXPECT_EQ(g_events, (std::vector<std::string>{"Button:enter", "Button:down", "Button:up", "Button:click"}));
    EXPECT_EQ(rec->last.pressPosition, (Vector2{115, 115}));
    EXPECT_EQ(rec->last.pressEventCamera.get(), nullptr);
    // The raycast result and the hovered object name what was hit, Label, and not the Button that
    // handled the events.
    EXPECT_EQ(rec->last.pointerCurrentRaycast.get()->name(), "Label");
    EXPECT_EQ(es.hoveredObject()->name(), "Label");
    EXPECT_EQ(es.pressedObject(), nullptr);

    g_events.clear();
    es.pointerMove({500, 500});
    es.process();
    EXPECT_EQ(g_events, (std::vector<std::string>{"Button:exit"}));

    // Released elsewhere: up goes to the pressed object, no click.
    g_events.clear();
    // No move comes first: the press itself brings the pointer to the Button and sends enter, and
    // the release sends exit before up.
    es.pointerDown({150, 130});
    es.pointerUp({500, 500});
    es.process();
    EXPECT_EQ(g_events, (std::vector<std::string>{"Button:enter", "Button:down", "Button:exit", "Button:up"}));
}

TEST_F(EventSystemTest, DoubleClickCountsAndClickOnlyHandlersTakeThePress)
{
    Image* target = imageAt("Target", canvas->rectNode(), 0, 0, 50, 50);
    target->sceneObject()->addComponent<ClickOnly>();
    click({10, 10});
    EXPECT_EQ(es.pointer().clickCount, 1);
    click({10, 10});
    EXPECT_EQ(es.pointer().clickCount, 2);
    frames(30); // half a second later the count starts again
    click({10, 10});
    EXPECT_EQ(es.pointer().clickCount, 1);
    EXPECT_EQ(g_events.size(), 3u);
}

TEST_F(EventSystemTest, DragPastTheThresholdEndsWithADropOnTheTarget)
{
    Image* source = imageAt("Source", canvas->rectNode(), 0, 0, 50, 50);
    source->sceneObject()->addComponent<PointerRecorder>();
    auto* rec = source->sceneObject()->addComponent<DragRecorder>();
    Image* target = imageAt("Target", canvas->rectNode(), 200, 0, 50, 50);
    auto* drop = target->sceneObject()->addComponent<DropTarget>();

    es.pointerDown({25, 25});
    es.pointerMove({30, 25}); // within the 10 pixel threshold: still a press
    es.process();
    EXPECT_EQ(g_events, (std::vector<std::string>{"Source:enter", "Source:down"}));
    EXPECT_EQ(es.draggedObject(), nullptr);

    es.pointerMove({100, 25});
    // The first move, 75 pixels from the press, leaves Source and starts the drag. Both moves are
    // delivered as drags of their own and not merged into one.
    es.pointerMove({225, 25});
    es.process();
    EXPECT_EQ(es.draggedObject(), source->sceneObject());
    // The drop comes before endDrag, so the target has already acted when the source ends its
    // drag.
    es.pointerUp({225, 25});
    es.process();
    // The press stays with the dragged object itself; as it was released elsewhere, no click.
    EXPECT_EQ(g_events, (std::vector<std::string>{"Source:enter", "Source:down", "Source:exit", "Source:beginDrag",
                                                  "Source:drag", "Source:drag", "Source:up", "Target:drop",
                                                  "Source:endDrag"}));
    EXPECT_EQ(drop->dropped.get(), source->sceneObject());
    EXPECT_EQ(rec->last.position, (Vector2{225, 25}));
    EXPECT_EQ(rec->last.pressPosition, (Vector2{25, 25}));
    EXPECT_EQ(es.draggedObject(), nullptr);
}

TEST_F(EventSystemTest, DragTakenByAParentCancelsTheChildsClick)
{
    RectNode* list = box("List", canvas->rectNode(), 0, 0, 300, 300);
    list->sceneObject()->addComponent<Image>();
    list->sceneObject()->addComponent<DragRecorder>();
    Image* item = imageAt("Item", list, 0, 0, 100, 100);
    item->sceneObject()->addComponent<PointerRecorder>();

    es.pointerDown({50, 50});
    // The move covers 70 pixels and leaves Item for the List below it. Item has no drag handler,
    // so its parent List takes the drag; Item gets its up at once, before the first drag event,
    // and the later release sends it neither a second up nor a click.
    es.pointerMove({50, 120});
    es.pointerUp({50, 120});
    es.process();
    EXPECT_EQ(g_events, (std::vector<std::string>{"Item:enter", "Item:down", "Item:exit", "List:beginDrag", "Item:up",
                                                  "List:drag", "List:endDrag"}));
}

TEST_F(EventSystemTest, AThrowingHandlerIsLoggedAndTheOthersStillRun)
{
    Image* target = imageAt("Target", canvas->rectNode(), 0, 0, 50, 50);
    // Shares the object with a recorder, whose "down" in the list shows that the throw did not end
    // the press for the other handlers.
    target->sceneObject()->addComponent<Thrower>();
    target->sceneObject()->addComponent<PointerRecorder>();
    click({10, 10});
    EXPECT_EQ(g_events, (std::vector<std::string>{"Target:enter", "Target:down", "Target:up", "Target:click"}));
    EXPECT_TRUE(log->containsAt(LogLevel::Error, "Failed to run pointer down on 'Canvas/Target': listener broke"));
}

TEST_F(EventSystemTest, AHandlerThatDestroysItsObjectEndsTheSequenceSafely)
{
    Image* under = imageAt("Under", canvas->rectNode(), 0, 0, 50, 50);
    under->sceneObject()->addComponent<PointerRecorder>();
    Image* target = imageAt("Target", canvas->rectNode(), 0, 0, 50, 50);
    target->sceneObject()->addComponent<SelfDestroyer>();
    // Target lies over Under, so it takes the press and is destroyed by it. The move, 30 pixels
    // each way, would be long enough to start a drag were the pressed object still there. Under
    // gets no up or click on the release, since the press was not its own.
    es.pointerDown({10, 10});
    es.pointerMove({40, 40});
    es.pointerUp({40, 40});
    es.process();
    EXPECT_EQ(es.pressedObject(), nullptr);
    // What lay underneath is hit from then on; nothing reaches the destroyed object.
    EXPECT_EQ(g_events, (std::vector<std::string>{"Under:enter"}));
}

TEST_F(EventSystemTest, MovingBetweenSiblingsLeavesTheParentAlone)
{
    RectNode* parent = box("Parent", canvas->rectNode(), 0, 0, 200, 100);
    parent->sceneObject()->addComponent<PointerRecorder>();
    imageAt("A", parent, 0, 0, 100, 100)->sceneObject()->addComponent<PointerRecorder>();
    imageAt("B", parent, 100, 0, 100, 100)->sceneObject()->addComponent<PointerRecorder>();
    // A and B share Parent, so going from one to the other sends Parent nothing: it is entered
    // once, after A, and left once, after B.
    es.pointerMove({50, 50});
    es.pointerMove({150, 50});
    es.pointerMove({500, 50});
    es.process();
    EXPECT_EQ(g_events, (std::vector<std::string>{"A:enter", "Parent:enter", "A:exit", "B:enter", "B:exit", "Parent:exit"}));
}

TEST_F(EventSystemTest, TapByPathClicksTheObjectsCentreOnTheNextFrame)
{
    RectNode* panel = box("Panel", canvas->rectNode(), 0, 0, 400, 400);
    Image* ok = imageAt("btnOk", panel, 300, 300, 40, 20);
    ok->sceneObject()->addComponent<ClickOnly>();

    // True means the tap was accepted; its events arrive with the next frame. The centre is (300 +
    // 40 / 2, 300 + 20 / 2) = (320, 310).
    EXPECT_TRUE(es.tap("Canvas/Panel/btnOk"));
    EXPECT_TRUE(g_events.empty());
    frames(1);
    EXPECT_EQ(g_events, (std::vector<std::string>{"btnOk:click"}));
    EXPECT_EQ(es.pointer().position, (Vector2{320, 310}));

    EXPECT_FALSE(es.tap("Canvas/Panel/missing"));
    EXPECT_TRUE(log->containsAt(LogLevel::Warning, "Failed to tap 'Canvas/Panel/missing': no such object."));
    ok->sceneObject()->setActive(false);
    EXPECT_FALSE(es.tap("Canvas/Panel/btnOk"));
}

TEST_F(EventSystemTest, ScreenPointsConvertIntoRectSpace)
{
    RectNode* holder = box("Holder", canvas->rectNode(), 100, 100, 200, 200);
    holder->setLocalScale({2, 2, 1});
    RectNode* r = rectObject("R", holder, {0, 0}, {0, 0}, {0.5f, 0.5f}, {50, 50}, {20, 20});
    Canvas::updateCanvases();
    // Holder's lower-left corner is at (100, 100); R's pivot sits 50 holder units (100 pixels) in.
    Vector2 local;
    // The pivot is at 100 + 50 * 2 = 200 both ways, so the point is 10 pixels to the right and 10
    // below; divided by the scale of 2 that is (5, -5).
    ASSERT_TRUE(RectConversion::screenPointToLocalPointInRectangle(*r, {210, 190}, nullptr, local));
    EXPECT_NEAR(local.x, 5, 1e-3f);
    EXPECT_NEAR(local.y, -5, 1e-3f);
    Vector3 world;
    // With no camera given, world units here are screen pixels, so the point comes back unchanged.
    ASSERT_TRUE(RectConversion::screenPointToWorldPointInRectangle(*r, {210, 190}, nullptr, world));
    EXPECT_EQ(world.xy(), (Vector2{210, 190}));
    // R is 20 units, or 40 pixels, wide around 200, so it spans 180 to 220: 210 is inside and 250
    // is not.
    EXPECT_TRUE(RectConversion::rectangleContainsScreenPoint(*r, {210, 190}, nullptr));
    EXPECT_FALSE(RectConversion::rectangleContainsScreenPoint(*r, {250, 190}, nullptr));

    r->setLocalEulerAngles({0, 90, 0}); // edge-on: no point of the screen lies in its plane
    EXPECT_FALSE(RectConversion::screenPointToLocalPointInRectangle(*r, {210, 190}, nullptr, local));
    // On failure the output is set to zero and does not keep the earlier (5, -5).
    EXPECT_EQ(local, (Vector2{0, 0}));
}

} // namespace
