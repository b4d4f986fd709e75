// A viewport onto a larger content rect that the pointer drags and the wheel scrolls, with
// inertia and either a hard or an elastic stop at the content's edges.
#pragma once

#include "engine/core/Component.h"
#include "engine/ui/EventHandlers.h"
#include "engine/ui/RectNode.h"
#include "engine/ui/UiEvent.h"

#include <span>

namespace nacre {

enum class MovementType { Unrestricted, Elastic, Clamped };
std::span<const char* const> enumNames(MovementType);

class ScrollRect : public Behaviour,
                   public DragPrepareHandler,
                   public DragStartHandler,
                   public DragHandler,
                   public DragEndHandler,
                   public ScrollHandler {
public:
    ScrollRect() { onValueChanged.setOwner(this); }

    Handle<RectNode> content;
    // The visible area; the scroll rect's own rect when not set.
    Handle<RectNode> viewport;
    bool horizontal = true;
    bool vertical = true;
    MovementType movementType = MovementType::Elastic;
    float elasticity = 0.1f;     // seconds to spring back from beyond an edge
    bool inertia = true;
    float decelerationRate = 0.135f; // velocity kept per second
    float scrollSensitivity = 1;
    // Gets the normalized position whenever the content moves.
    UiEvent<Vector2> onValueChanged{"onValueChanged"};

    Vector2 velocity() const { return m_velocity; }
    void setVelocity(Vector2 v) { m_velocity = v; }
    void stopMovement() { m_velocity = {}; }
    bool isDragging() const { return m_dragging; }
    // 0 at the left / bottom edge of the content, 1 at the right / top; 0 when it all fits.
    Vector2 normalizedPosition() const;
    void setNormalizedPosition(Vector2 p);

    RectNode* viewRect() const;

    void onDragPrepare(PointerEvent& e) override;
    void onBeginDrag(PointerEvent& e) override;
    void onDrag(PointerEvent& e) override;
    void onEndDrag(PointerEvent& e) override;
    void onScroll(PointerEvent& e) override;
    void lateUpdate() override;

protected:
    // The content moved (by the pointer, by inertia or in code).
    virtual void onContentMoved() {}
    // The content's bounds in the viewport's space, and the view's own.
    Rect contentBounds() const;
    Rect viewBounds() const;
    // How far the content must move to sit inside its limits after moving by delta.
    Vector2 calculateOffset(Vector2 delta) const;
    void setContentPosition(Vector2 anchored);

private:
    bool m_dragging = false;
    Vector2 m_pointerStart;
    Vector2 m_contentStart;
    Vector2 m_velocity;
    Vector2 m_prevPosition;
    bool m_hasPrev = false;
};

} // namespace nacre
