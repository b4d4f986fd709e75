// What the event system tells a handler about the pointer: where it is and where it was pressed,
// what it is over, what took the press and what is being dragged.
#pragma once

#include "engine/core/Input.h"
#include "engine/core/Math.h"
#include "engine/core/Object.h"
#include "engine/render/Camera.h"

#include <string>
#include <vector>

namespace nacre {

class SceneObject;

enum class PointerButton { Left, Right, Middle };

struct PointerEvent {
    PointerButton button = PointerButton::Left;
    // Screen pixels, origin at the lower-left corner, y up.
    Vector2 position;
    Vector2 delta;          // movement since the previous pointer event
    Vector2 pressPosition;  // where the current (or last) press began
    Vector2 scrollDelta;
    // The camera that saw the press and the entering: the one the canvas is seen through, null
    // for an overlay canvas, which every conversion treats as the screen itself.
    Handle<Camera> pressEventCamera;
    Handle<Camera> enterEventCamera;

    Handle<SceneObject> pointerCurrentRaycast; // the object hit under the pointer now
    Handle<SceneObject> pointerPressRaycast;   // the object hit when the press began
    Handle<SceneObject> pointerEnter;          // the deepest object the pointer has entered
    Handle<SceneObject> pointerPress;          // the object that took the press (it gets the click)
    Handle<SceneObject> rawPointerPress;       // the object hit at the press, handler or not
    Handle<SceneObject> pointerDrag;           // the object taking the drag; for a drop, the dragged object
    std::vector<Handle<SceneObject>> hovered;  // every object the pointer is inside, deepest first

    bool eligibleForClick = false;
    bool dragging = false;
    bool useDragThreshold = true;
    int clickCount = 0;
    double clickTime = 0;

    // A handler may mark the event used; later handlers of the same event can look.
    bool used = false;
    void use() { used = true; }
};

// Text typed or a key pressed while an object is selected (an input field takes them). An input
// method's composition (Chinese pinyin before the choice) comes as text still being composed:
// shown at the caret, not yet part of the text; the chosen text then arrives as typed text.
struct TextInputEvent {
    std::string text; // UTF-8; empty for a key
    bool isKey = false;
    bool isComposition = false; // text is the whole composition so far, empty when it ended
    KeyCode key = KeyCode::Return;
    bool used = false;
    void use() { used = true; }
};

} // namespace nacre
