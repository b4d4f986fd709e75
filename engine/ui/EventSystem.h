// Turns queued pointer and text input into raycasts over the active canvases and calls on the
// handlers of the objects hit: enter, exit, down, up, click, drag start, drag, drag end, drop,
// scroll, and text for the selected object. One pointer, as a mouse or a single finger.
#pragma once

#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/EventHandlers.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nacre {

struct InputEvent {
    enum class Kind { PointerMove, PointerDown, PointerUp, Scroll, Text, Key, Composition };
    InputEvent(Kind k = Kind::PointerMove, Vector2 p = {}, PointerButton b = PointerButton::Left)
        : kind(k), position(p), button(b)
    {
    }
    Kind kind;
    Vector2 position;
    PointerButton button;
    Vector2 scroll;
    std::string text;
    KeyCode key = KeyCode::Return;
};

class EventSystem {
public:
    static EventSystem& get();

    // The queue: platforms, the input replay and tests push; process() empties it. Beyond
    // kMaxQueued events in one frame the rest are dropped with a warning, so a flood of input
    // costs a frame a bounded amount of work.
    static constexpr size_t kMaxQueued = 1024;
    void push(InputEvent e);
    void pointerMove(Vector2 p) { push({InputEvent::Kind::PointerMove, p}); }
    void pointerDown(Vector2 p, PointerButton b = PointerButton::Left) { push({InputEvent::Kind::PointerDown, p, b}); }
    void pointerUp(Vector2 p, PointerButton b = PointerButton::Left) { push({InputEvent::Kind::PointerUp, p, b}); }
    void scroll(Vector2 p, Vector2 delta);
    void textInput(std::string utf8);
    void key(KeyCode k);
    // An input method's text being composed, whole each time; empty when the composition ended.
    void composition(std::string utf8);
    // Presses and releases at the centre of the object at a path from a root ("Canvas/Panel/btnOk"),
    // for headless replays. False, with a warning, when there is no such active UI object.
    bool tap(std::string_view path);

    // Runs every queued event in order (the Input phase of each frame calls this).
    void process();
    size_t queued() const { return m_queue.size(); }

    const PointerEvent& pointer() const { return m_pointer; }
    SceneObject* pressedObject() const { return m_pointer.pointerPress.get(); }
    SceneObject* hoveredObject() const { return m_pointer.pointerEnter.get(); }
    SceneObject* draggedObject() const { return m_pointer.dragging ? m_pointer.pointerDrag.get() : nullptr; }

    // The object that takes text and key input; selecting sends deselect to the old one first.
    SceneObject* selectedObject() const { return m_selected.get(); }
    void setSelectedObject(SceneObject* object);

    // Where text is being typed (screen pixels), set by the input field in edit: a platform opens
    // its on-screen keyboard or input method there. Owners are compared, never used.
    void setTextInputArea(const void* owner, Rect area);
    void clearTextInputArea(const void* owner);
    const std::optional<Rect>& textInputArea() const { return m_textArea; }

    // Pixels the pointer must move while pressed before a drag begins.
    float dragThreshold = 10;
    // Two presses on the same object this close together count as a double click.
    double multiClickTime = 0.3;

    // Forgets the pointer, the selection and anything queued (between tests, on scene changes).
    void reset();

    // Calls `call` on every enabled handler of type H on the object itself. Returns whether there was one.
    template <class H, class F>
    static bool execute(SceneObject* target, F&& call, const char* event);
    // The same on the first object from `start` upwards that has such a handler; returns that object.
    template <class H, class F>
    static SceneObject* executeHierarchy(SceneObject* start, F&& call, const char* event);
    template <class H>
    static SceneObject* handlerObject(SceneObject* start);
    template <class H>
    static bool hasHandler(SceneObject* object);

private:
    EventSystem() = default;
    void handle(const InputEvent& e);
    void movePointer(Vector2 position);
    void press(PointerButton button);
    void release();
    void updateHover(SceneObject* newEnter);
    void processDrag();
    SceneObject* raycast(Vector2 p, Camera** camera);
    static void reportFailure(const char* event, SceneObject* target, const char* what);

    std::vector<InputEvent> m_queue;
    PointerEvent m_pointer;
    Handle<Camera> m_hitCamera; // the camera the object under the pointer is seen through
    bool m_pressed = false;
    Handle<SceneObject> m_selected;
    Handle<SceneObject> m_lastPress;
    std::optional<Rect> m_textArea;
    const void* m_textAreaOwner = nullptr;
    bool m_warnedFull = false;
};

template <class H>
bool EventSystem::hasHandler(SceneObject* object)
{
    if (!object || !object->activeInHierarchy())
        return false;
    for (auto& c : object->components())
        if (dynamic_cast<H*>(c.get()) && !c->destroyPending() && c->isActiveAndEnabled())
            return true;
    return false;
}

template <class H>
SceneObject* EventSystem::handlerObject(SceneObject* start)
{
    for (Node* n = start ? &start->node() : nullptr; n; n = n->parent())
        if (hasHandler<H>(n->sceneObject()))
            return n->sceneObject();
    return nullptr;
}

template <class H, class F>
bool EventSystem::execute(SceneObject* target, F&& call, const char* event)
{
    if (!hasHandler<H>(target))
        return false;
    // Handles: a handler may destroy its own object or others on it.
    std::vector<Handle<Component>> handlers;
    for (auto& c : target->components())
        if (dynamic_cast<H*>(c.get()) && !c->destroyPending() && c->isActiveAndEnabled())
            handlers.emplace_back(c.get());
    Handle<SceneObject> keep(target);
    for (auto& h : handlers) {
        Component* c = h.get();
        if (!c)
            continue;
        // One failing handler is logged; the others still get the event.
        try {
            call(*dynamic_cast<H*>(c));
        } catch (const std::exception& ex) {
            reportFailure(event, keep.get(), ex.what());
        } catch (...) {
            reportFailure(event, keep.get(), "unknown error");
        }
    }
    return true;
}

template <class H, class F>
SceneObject* EventSystem::executeHierarchy(SceneObject* start, F&& call, const char* event)
{
    SceneObject* target = handlerObject<H>(start);
    if (!target)
        return nullptr;
    Handle<SceneObject> keep(target);
    execute<H>(target, call, event);
    return keep.get(); // null when a handler destroyed it at once
}

} // namespace nacre
