// An on/off control: a click flips it, its graphic (the check mark) shows while it is on, and
// its value-changed event gets the new state.
#pragma once

#include "engine/ui/Selectable.h"
#include "engine/ui/UiEvent.h"

namespace nacre {

class Toggle : public Selectable, public PointerClickHandler {
public:
    Toggle() { onValueChanged.setOwner(this); }
    bool isOn() const { return m_isOn; }
    // Sends value-changed when the state really changes.
    void setIsOn(bool on);
    void setIsOnWithoutNotify(bool on);
    Handle<Graphic> graphic;
    UiEvent<bool> onValueChanged{"onValueChanged"};

    void onEnable() override;
    void onPointerClick(PointerEvent& e) override;

private:
    void showGraphic();
    bool m_isOn = true;
};

} // namespace nacre
