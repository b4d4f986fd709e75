// Reports where a UI element was clicked: the press point on the screen, and the click point in
// the coordinates of the element's parent.
#pragma once

#include "engine/core/Component.h"
#include "engine/ui/EventHandlers.h"
#include "shell/ui/Vector2Delegate.h"

namespace nacre {

class ClickPositionHandler : public Behaviour, public PointerClickHandler {
public:
    Vector2Delegate PositionDelegate;
    Vector2Delegate PositionDelegateWorld;

    void OnPointerClick(PointerEvent& e);
    void onPointerClick(PointerEvent& e) override { OnPointerClick(e); }
};

} // namespace nacre
