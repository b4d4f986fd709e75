#include "shell/ui/ClickPositionHandler.h"

#include "engine/core/SceneObject.h"
#include "engine/ui/RectConversion.h"
#include "engine/ui/RectNode.h"

namespace nacre {

void ClickPositionHandler::OnPointerClick(PointerEvent& e)
{
    if (PositionDelegate)
        PositionDelegate(e.pressPosition);
    if (!PositionDelegateWorld)
        return;
    Vector2 local;
    Vector3 at = node().localPosition();
    if (auto* rect = sceneObject()->nodeAs<RectNode>()) {
        // A failed conversion reports from (0, 0) of the rect.
        RectConversion::screenPointToLocalPointInRectangle(*rect, e.position, e.pressEventCamera.get(), local);
        at = rect->localPosition();
    }
    // A point in the parent's space, exact for an element without rotation or scale.
    PositionDelegateWorld({local.x + at.x, local.y + at.y});
}

} // namespace nacre
