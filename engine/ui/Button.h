// A control that runs its click event when pressed and released on it while interactable.
#pragma once

#include "engine/ui/Selectable.h"
#include "engine/ui/UiEvent.h"

namespace nacre {

class Button : public Selectable, public PointerClickHandler {
public:
    Button() { onClick.setOwner(this); }
    UiEvent<> onClick{"onClick"};
    void onPointerClick(PointerEvent& e) override;
};

} // namespace nacre
