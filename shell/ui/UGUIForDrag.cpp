#include "shell/ui/UGUIForDrag.h"

#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"
#include "engine/core/World.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/RectConversion.h"
#include "engine/ui/RectNode.h"

#include <stdexcept>

namespace nacre {

namespace {

RectNode& elementRect(const Component& c)
{
    auto* rect = c.sceneObject()->nodeAs<RectNode>();
    if (!rect)
        throw std::runtime_error("Failed to drag '" + c.sceneObject()->path() + "': it is not a UI element.");
    return *rect;
}

} // namespace

void UGUIForDrag::OnBeginDrag(PointerEvent& e)
{
    if (!drag)
        return;
    RectNode& rect = elementRect(*this);
    // A failed conversion leaves (0, 0), which is what the grip point becomes.
    RectConversion::screenPointToLocalPointInRectangle(rect, e.position, e.pressEventCamera.get(), m_PointerStartLocalCursor);
    if (!needAgent)
        return;
    SceneObject* agent = instantiate(*sceneObject());
    agent->node().setPosition({0, 0, 0});
    agent->node().setLocalRotation(Quaternion{});
    drag_icon = agent;
    // The agent exists before the canvas is looked for: without a canvas it stays at the top level
    // until the drag ends and takes it away.
    SceneObject* canvas = World::get().find("Canvas");
    if (!canvas)
        throw std::runtime_error("Failed to start a drag of '" + sceneObject()->path() +
                                 "': no active object named 'Canvas'.");
    agent->node().setParent(&canvas->node(), false);
    // The agent must never catch the pointer, so a drop lands on what lies under it.
    agent->addComponent<CanvasGroup>()->blocksRaycasts = false;
}

void UGUIForDrag::OnDrag(PointerEvent& e)
{
    if (!drag)
        return;
    RectNode& rect = elementRect(*this);
    Vector2 local;
    if (!RectConversion::screenPointToLocalPointInRectangle(rect, e.position, e.pressEventCamera.get(), local))
        return;
    Vector2 offset{local.x - m_PointerStartLocalCursor.x, local.y - m_PointerStartLocalCursor.y};
    if (needAgent) {
        // The local point itself, not a world point made from it: the agent follows in the
        // element's own frame, which is the screen for elements placed at the canvas origin.
        if (SceneObject* agent = drag_icon.get())
            agent->node().setPosition({local.x, local.y, 0});
    } else {
        // The element moves each step, so the local point is measured in the moved rect and each
        // step adds only the pointer's movement since the last one.
        Vector2 p = rect.anchoredPosition();
        p.x += offset.x;
        p.y += offset.y;
        if (p.x > kMaxX)
            p.x = kMaxX;
        else if (p.x < kMinX)
            p.x = kMinX;
        if (p.y < kMinY)
            p.y = kMinY;
        else if (p.y > kMaxY)
            p.y = kMaxY;
        rect.setAnchoredPosition(p);
    }
    if (DragChangeDelegate)
        DragChangeDelegate(rect.anchoredPosition());
}

void UGUIForDrag::dropCopy()
{
    if (SceneObject* agent = drag_icon.get())
        World::get().destroy(agent);
    drag_icon = nullptr;
}

void UGUIForDrag::OnEndDrag(PointerEvent& e)
{
    if (needAgent)
        dropCopy();
    if (EndDragDelegate)
        EndDragDelegate(e.position);
}

} // namespace nacre
