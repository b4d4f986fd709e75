// The pointer and selection events a component can take: it implements the interface, and the
// event system calls it on the object hit by the pointer or on that object's nearest ancestor
// that has such a handler.
#pragma once

#include "engine/ui/PointerEvent.h"

namespace nacre {

class PointerEnterHandler {
public:
    virtual ~PointerEnterHandler() = default;
    virtual void onPointerEnter(PointerEvent& e) = 0;
};

class PointerExitHandler {
public:
    virtual ~PointerExitHandler() = default;
    virtual void onPointerExit(PointerEvent& e) = 0;
};

class PointerDownHandler {
public:
    virtual ~PointerDownHandler() = default;
    virtual void onPointerDown(PointerEvent& e) = 0;
};

// Sent to the object that took the press, wherever the pointer is released.
class PointerUpHandler {
public:
    virtual ~PointerUpHandler() = default;
    virtual void onPointerUp(PointerEvent& e) = 0;
};

// Press and release on the same object, without a drag in between that took the press away.
class PointerClickHandler {
public:
    virtual ~PointerClickHandler() = default;
    virtual void onPointerClick(PointerEvent& e) = 0;
};

// A press landed on an object that can be dragged; the drag itself may not follow.
class DragPrepareHandler {
public:
    virtual ~DragPrepareHandler() = default;
    virtual void onDragPrepare(PointerEvent& e) = 0;
};

// The pointer moved past the drag threshold while pressed.
class DragStartHandler {
public:
    virtual ~DragStartHandler() = default;
    virtual void onBeginDrag(PointerEvent& e) = 0;
};

class DragHandler {
public:
    virtual ~DragHandler() = default;
    virtual void onDrag(PointerEvent& e) = 0;
};

class DragEndHandler {
public:
    virtual ~DragEndHandler() = default;
    virtual void onEndDrag(PointerEvent& e) = 0;
};

// A drag ended over this object; the event's pointerDrag is the dragged object.
class DropHandler {
public:
    virtual ~DropHandler() = default;
    virtual void onDrop(PointerEvent& e) = 0;
};

class ScrollHandler {
public:
    virtual ~ScrollHandler() = default;
    virtual void onScroll(PointerEvent& e) = 0;
};

class SelectHandler {
public:
    virtual ~SelectHandler() = default;
    virtual void onSelect() = 0;
};

class DeselectHandler {
public:
    virtual ~DeselectHandler() = default;
    virtual void onDeselect() = 0;
};

class TextInputHandler {
public:
    virtual ~TextInputHandler() = default;
    virtual void onTextInput(TextInputEvent& e) = 0;
};

} // namespace nacre
