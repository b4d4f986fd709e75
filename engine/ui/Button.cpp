/*
 * Runs onClick for a left click while the button is enabled and interactable.
 */
#include "engine/ui/Button.h"

namespace nacre {

void Button::onPointerClick(PointerEvent& e)
{
    if (e.button != PointerButton::Left || !isActiveAndEnabled() || !isInteractable())
        return;
    onClick.invoke();
}

} // namespace nacre
