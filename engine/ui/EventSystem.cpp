/*
 * Queues raw input and, once a frame, replays it in order as calls on the handlers of scene
 * objects. Each pointer event first moves the one shared PointerEvent: a raycast finds the object
 * under it, hover is brought up to date, and a held press may turn into a drag. Only then does the
 * press, release or scroll itself act, so it works on the object now under the pointer. Text and
 * keys skip the raycast and go to the selected object. Handlers run in the middle of all this and
 * may destroy objects, so state is kept in handles and read again after calls.
 */
#include "engine/ui/EventSystem.h"

#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "engine/render/Camera.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectConversion.h"
#include "engine/ui/RectNode.h"

#include <algorithm>

namespace nacre {

// Created on first use and never deleted, so it can still be reached while other statics are being
// destroyed at exit.
EventSystem& EventSystem::get()
{
    static EventSystem* system = new EventSystem();
    return *system;
}

// The target is null when the failing handler destroyed its own object before throwing; the log
// then shows "?" for the path.
void EventSystem::reportFailure(const char* event, SceneObject* target, const char* what)
{
    Log::error(std::string("Failed to run ") + event + " on '" + (target ? target->path() : std::string("?")) + "': " + what);
}

// With 1024 events waiting, the next one is dropped and logged, and further ones are dropped
// silently. The flag stays set until process() finds a queue that is not full, so a flood over
// several frames logs one line.
void EventSystem::push(InputEvent e)
{
    if (m_queue.size() >= kMaxQueued) {
        if (!m_warnedFull)
            Log::warning("More than " + std::to_string(kMaxQueued) + " input events in one frame; the rest are dropped.");
        m_warnedFull = true;
        return;
    }
    m_queue.push_back(std::move(e));
}

// Text, key and composition events carry the pointer's current position only to fill the field;
// handling them does not move the pointer.
void EventSystem::composition(std::string utf8)
{
    InputEvent e{InputEvent::Kind::Composition, m_pointer.position};
    e.text = std::move(utf8);
    push(std::move(e));
}

// The last caller owns the area, replacing an earlier owner without telling it.
void EventSystem::setTextInputArea(const void* owner, Rect area)
{
    m_textAreaOwner = owner;
    m_textArea = area;
}

// Only the current owner can clear. If field B sets its area before field A ends its edit, A's
// late clear leaves B's area in place.
void EventSystem::clearTextInputArea(const void* owner)
{
    if (owner != m_textAreaOwner)
        return;
    m_textAreaOwner = nullptr;
    m_textArea.reset();
}

void EventSystem::scroll(Vector2 p, Vector2 delta)
{
    InputEvent e{InputEvent::Kind::Scroll, p};
    e.scroll = delta;
    push(std::move(e));
}

void EventSystem::textInput(std::string utf8)
{
    InputEvent e{InputEvent::Kind::Text, m_pointer.position};
    e.text = std::move(utf8);
    push(std::move(e));
}

void EventSystem::key(KeyCode k)
{
    InputEvent e{InputEvent::Kind::Key, m_pointer.position};
    e.key = k;
    push(std::move(e));
}

// Drops state without calling handlers: nobody hears an exit, pointer up, end drag or deselect.
// The drag threshold and multi-click time keep their values.
void EventSystem::reset()
{
    m_queue.clear();
    m_pointer = PointerEvent{};
    m_pressed = false;
    m_selected = nullptr;
    m_lastPress = nullptr;
    m_textArea.reset();
    m_textAreaOwner = nullptr;
    m_warnedFull = false;
}

namespace {
// "Canvas/Panel/btnOk" splits into the root "Canvas" and the rest "Panel/btnOk". Roots may share a
// name: when one lacks the rest of the path, the next is tried. Only the root is checked for being
// active here, so the caller must check the object found.
SceneObject* findByPath(std::string_view path)
{
    size_t slash = path.find('/');
    std::string_view rootName = path.substr(0, slash);
    std::string_view rest = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    for (SceneObject* r : World::get().roots()) {
        if (r->name() != rootName || !r->activeInHierarchy() || r->destroyPending())
            continue;
        if (Node* n = r->node().find(rest))
            return n->sceneObject();
    }
    return nullptr;
}
} // namespace

// Only queues a move, a press and a release; handlers run at the next process(). True therefore
// doesn't mean that the object was hit: the press goes through the normal raycast, and whatever
// covers the centre takes it.
bool EventSystem::tap(std::string_view path)
{
    // Layout must be current before the corners are read, or the tap would aim at the old place.
    Canvas::updateCanvases();
    SceneObject* o = findByPath(path);
    auto* r = o ? o->nodeAs<RectNode>() : nullptr;
    if (!o || !o->activeInHierarchy() || !r) {
        Log::warning("Failed to tap '" + std::string(path) + "': " +
                     (!o ? "no such object." : !r ? "it is not a UI element." : "it is not active."));
        return false;
    }
    // Overlay canvases draw canvas units onto screen pixels, so the world centre is the screen
    // point; a camera's canvas is seen through its camera.
    auto c = r->worldCorners();
    Canvas* canvas = o->getComponentInParent<Canvas>();
    Vector2 centre = RectConversion::worldToScreenPoint(canvas ? canvas->rootCanvas()->eventCamera() : nullptr,
                                                        (c[0] + c[2]) * 0.5f);
    // The centre is the midpoint of two opposite corners, which also holds for a rotated
    // rectangle.
    pointerMove(centre);
    pointerDown(centre);
    pointerUp(centre);
    return true;
}

void EventSystem::process()
{
    if (m_queue.size() < kMaxQueued)
        m_warnedFull = false; // the flood is over: the next one is worth a line again
    if (m_queue.empty())
        return;
    Canvas::updateCanvases();
    // Handlers may queue more input (a replay helper); that waits for the next frame.
    auto events = std::move(m_queue);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly. Handlers that
    // push now fill this queue and leave the list being walked alone.
    m_queue.clear();
    for (const InputEvent& e : events)
        handle(e);
}

SceneObject* EventSystem::raycast(Vector2 p, Camera** camera)
{
    Graphic* g = Canvas::raycastAll(p, camera);
    return g ? g->sceneObject() : nullptr;
}

void EventSystem::handle(const InputEvent& e)
{
    switch (e.kind) {
    case InputEvent::Kind::PointerMove:
        movePointer(e.position);
        break;
    // A second button going down during a press moves the pointer but starts no new press.
    case InputEvent::Kind::PointerDown:
        movePointer(e.position);
        if (!m_pressed)
            press(e.button);
        break;
    // The move comes first and can itself start a drag: a press at (0, 0) released at (20, 0) with
    // no move between begins, drags and ends within this one event.
    case InputEvent::Kind::PointerUp:
        movePointer(e.position);
        if (m_pressed)
            release();
        break;
    // Hover handlers run by the move may have marked the event used, so the flag is cleared again
    // for the scroll. The delta is zeroed afterwards so that later events don't carry it.
    case InputEvent::Kind::Scroll: {
        movePointer(e.position);
        m_pointer.scrollDelta = e.scroll;
        m_pointer.used = false;
        executeHierarchy<ScrollHandler>(m_pointer.pointerCurrentRaycast.get(),
                                        [&](ScrollHandler& h) { h.onScroll(m_pointer); }, "scroll");
        m_pointer.scrollDelta = {};
        break;
    }
    // Goes to the selected object itself and does not climb to its ancestors; with nothing
    // selected the input is lost.
    case InputEvent::Kind::Text:
    case InputEvent::Kind::Key:
    case InputEvent::Kind::Composition: {
        TextInputEvent t;
        t.text = e.text;
        t.isKey = e.kind == InputEvent::Kind::Key;
        t.isComposition = e.kind == InputEvent::Kind::Composition;
        t.key = e.key;
        execute<TextInputHandler>(m_selected.get(), [&](TextInputHandler& h) { h.onTextInput(t); }, "text input");
        break;
    }
    }
}

// The delta needs the old position, so it is taken before that is overwritten. The hit camera must
// be stored before updateHover(), which copies it into the event.
void EventSystem::movePointer(Vector2 position)
{
    m_pointer.delta = position - m_pointer.position;
    m_pointer.position = position;
    m_pointer.used = false;
    Camera* camera = nullptr;
    SceneObject* hit = raycast(position, &camera);
    m_pointer.pointerCurrentRaycast = hit;
    m_hitCamera = camera;
    updateHover(hit);
    // A release or a press where the pointer already is moves nothing and drags nothing.
    if (m_pressed && !(m_pointer.delta == Vector2{}))
        processDrag();
}

namespace {
// The deepest object containing both, which may be one of the two: for a panel and its child it is
// the panel. Null when either is null or they lie in different trees.
SceneObject* commonAncestor(SceneObject* a, SceneObject* b)
{
    for (Node* x = a ? &a->node() : nullptr; x; x = x->parent())
        for (Node* y = b ? &b->node() : nullptr; y; y = y->parent())
            if (x == y)
                return x->sceneObject();
    return nullptr;
}
} // namespace

// Exit goes to every object that the pointer left, deepest first; enter to every object it
// came into, deepest first; objects containing both the old and the new target hear nothing.
void EventSystem::updateHover(SceneObject* newEnter)
{
    PointerEvent& p = m_pointer;
    // Also taken when the old target was destroyed: its parent chain can't be walked any more, so
    // the hovered list supplies the ancestors still owed an exit.
    if (!newEnter || !p.pointerEnter) {
        // Leaving everything: the deepest object hears it first.
        std::vector<Handle<SceneObject>> leaving;
        for (Node* n = p.pointerEnter ? &p.pointerEnter->node() : nullptr; n; n = n->parent())
            leaving.emplace_back(n->sceneObject());
        // Catches objects that were entered but are no longer above the old target, for example
        // after reparenting.
        for (auto& h : p.hovered)
            if (std::find(leaving.begin(), leaving.end(), h) == leaving.end())
                leaving.push_back(h);
        p.hovered.clear();
        for (auto& h : leaving)
            execute<PointerExitHandler>(h.get(), [&](PointerExitHandler& x) { x.onPointerExit(p); }, "pointer exit");
        if (!newEnter) {
            p.pointerEnter = nullptr;
            return;
        }
    }
    if (p.pointerEnter.get() == newEnter)
        return;
    // An exit handler may destroy the new target, so it is held by handle and checked before
    // anything is entered.
    Handle<SceneObject> target(newEnter);
    // Moving from Panel/A to Panel/B gives the root Panel: A hears exit, B hears enter. From Panel
    // to its child A the root is Panel itself, so nothing is left and only A is entered.
    SceneObject* root = commonAncestor(p.pointerEnter.get(), newEnter);
    if (SceneObject* old = p.pointerEnter.get()) {
        std::vector<Handle<SceneObject>> leaving;
        for (Node* n = &old->node(); n && n->sceneObject() != root; n = n->parent())
            leaving.emplace_back(n->sceneObject());
        for (auto& h : leaving) {
            execute<PointerExitHandler>(h.get(), [&](PointerExitHandler& x) { x.onPointerExit(p); }, "pointer exit");
            std::erase(p.hovered, h);
        }
    }
    p.pointerEnter = target;
    p.enterEventCamera = m_hitCamera;
    if (!target)
        return;
    std::vector<Handle<SceneObject>> entering;
    for (Node* n = &target->node(); n && n->sceneObject() != root; n = n->parent())
        entering.emplace_back(n->sceneObject());
    for (auto& h : entering) {
        if (!h)
            continue;
        execute<PointerEnterHandler>(h.get(), [&](PointerEnterHandler& x) { x.onPointerEnter(p); }, "pointer enter");
        // Added whether or not it has an enter handler, so that its exit can be sent later.
        p.hovered.push_back(h);
    }
}

// The new selection is stored before deselect is sent, so an onDeselect that asks already sees it.
// If that handler selects something else or destroys the object, the check below skips the
// outdated select call.
void EventSystem::setSelectedObject(SceneObject* object)
{
    if (m_selected.get() == object)
        return;
    Handle<SceneObject> old = m_selected;
    m_selected = object;
    execute<DeselectHandler>(old.get(), [](DeselectHandler& h) { h.onDeselect(); }, "deselect");
    if (m_selected.get() == object)
        execute<SelectHandler>(object, [](SelectHandler& h) { h.onSelect(); }, "select");
}

// Only clears the selection; selecting is left to handlers. The comparison climbs from the hit, so
// pressing a child of the selected object keeps it selected.
void EventSystem::press(PointerButton button)
{
    PointerEvent& p = m_pointer;
    m_pressed = true;
    p.button = button;
    p.eligibleForClick = true;
    p.delta = {};
    p.dragging = false;
    // Restored for each press, so a drag prepare handler that turns it off affects this press
    // only.
    p.useDragThreshold = true;
    p.pressPosition = p.position;
    p.pointerPressRaycast = p.pointerCurrentRaycast;
    p.pressEventCamera = m_hitCamera;
    // Handles throughout: any handler may destroy what was hit.
    Handle<SceneObject> hit = p.pointerCurrentRaycast;

    // Pressing elsewhere takes the selection away (an input field ends its edit).
    if (handlerObject<SelectHandler>(hit.get()) != m_selected.get())
        setSelectedObject(nullptr);

    SceneObject* pressed = executeHierarchy<PointerDownHandler>(
        hit.get(), [&](PointerDownHandler& h) { h.onPointerDown(p); }, "pointer down");
    // Something that only takes clicks still takes the press.
    if (!pressed)
        pressed = handlerObject<PointerClickHandler>(hit.get());
    double now = Time::unscaledTime();
    // With the default 0.3 seconds, presses on one object at 1.0, 1.2 and 1.4 count 1, 2 and 3, as
    // each is timed from the one before.
    if (pressed && m_lastPress.get() == pressed && now - p.clickTime < multiClickTime)
        ++p.clickCount;
    else
        p.clickCount = 1;
    p.clickTime = now;
    m_lastPress = pressed;
    p.pointerPress = pressed;
    p.rawPointerPress = hit;

    // Looked up apart from the pressed object: a press on a button inside a draggable list gives
    // the button the press and the list the drag. DragHandler decides; an object with only the
    // begin or end interface is not found.
    p.pointerDrag = handlerObject<DragHandler>(hit.get());
    if (SceneObject* d = p.pointerDrag.get())
        execute<DragPrepareHandler>(d, [&](DragPrepareHandler& h) { h.onDragPrepare(p); }, "drag prepare");
}

void EventSystem::processDrag()
{
    PointerEvent& p = m_pointer;
    SceneObject* drag = p.pointerDrag.get();
    if (!drag)
        return;
    if (!p.dragging) {
        // Measured in a straight line from the press. With the default threshold of 10, an offset
        // of (6, 8) has length 10 and starts the drag.
        Vector2 moved = p.position - p.pressPosition;
        if (p.useDragThreshold && moved.magnitude() < dragThreshold)
            return;
        execute<DragStartHandler>(drag, [&](DragStartHandler& h) { h.onBeginDrag(p); }, "begin drag");
        // Set after the begin call, so draggedObject() is still null inside onBeginDrag.
        p.dragging = true;
    }
    // A drag by another object than the pressed one takes the press away: no click follows.
    if (p.pointerPress && p.pointerPress != p.pointerDrag) {
        SceneObject* pressed = p.pointerPress.get();
        execute<PointerUpHandler>(pressed, [&](PointerUpHandler& h) { h.onPointerUp(p); }, "pointer up");
        p.eligibleForClick = false;
        p.pointerPress = nullptr;
        p.rawPointerPress = nullptr;
    }
    // Read again because the begin drag and pointer up handlers may have destroyed the object.
    if (SceneObject* d = p.pointerDrag.get())
        execute<DragHandler>(d, [&](DragHandler& h) { h.onDrag(p); }, "drag");
}

// The order is pointer up, then click or drop, then end drag. The press and drag fields are
// cleared last so that those handlers can still read them.
void EventSystem::release()
{
    PointerEvent& p = m_pointer;
    m_pressed = false;
    Handle<SceneObject> over = p.pointerCurrentRaycast;
    if (SceneObject* pressed = p.pointerPress.get())
        execute<PointerUpHandler>(pressed, [&](PointerUpHandler& h) { h.onPointerUp(p); }, "pointer up");
    SceneObject* clickTarget = handlerObject<PointerClickHandler>(over.get());
    // A click needs the release to resolve to the pressed object, though it may land on another
    // child of it. Click and drop exclude each other: an object dragged and released over itself,
    // still eligible, gets the click.
    if (p.pointerPress && p.pointerPress.get() == clickTarget && p.eligibleForClick) {
        execute<PointerClickHandler>(clickTarget, [&](PointerClickHandler& h) { h.onPointerClick(p); }, "pointer click");
    } else if (p.pointerDrag && p.dragging) {
        executeHierarchy<DropHandler>(over.get(), [&](DropHandler& h) { h.onDrop(p); }, "drop");
    }
    if (p.pointerDrag && p.dragging)
        execute<DragEndHandler>(p.pointerDrag.get(), [&](DragEndHandler& h) { h.onEndDrag(p); }, "end drag");
    p.eligibleForClick = false;
    p.pointerPress = nullptr;
    p.rawPointerPress = nullptr;
    p.dragging = false;
    p.pointerDrag = nullptr;
}

} // namespace nacre
