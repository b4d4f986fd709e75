// Turns a held press into a repeating long-press event, for buttons that repeat while held: the
// first firing after `delay` seconds, then at most one per frame, each more than `interval` after
// the one before.
#pragma once

#include "engine/core/Component.h"
#include "engine/ui/EventHandlers.h"
#include "engine/ui/UiEvent.h"

namespace nacre::util {

class RepeatPressEventTrigger : public Behaviour, public PointerDownHandler, public PointerUpHandler, public PointerExitHandler {
public:
    RepeatPressEventTrigger() { onLongPress.setOwner(this); }

    float interval = 0.1f;
    float delay = 1.0f;
    UiEvent<> onLongPress{"onLongPress"};
    bool isPointDown = false;
    float lastInvokeTime = 0; // never reset, so the interval also separates two presses
    float m_Delay = 0;        // hold time left before firing may begin; may go below zero

    void OnPointerDown(PointerEvent* e = nullptr);
    void OnPointerUp(PointerEvent* e = nullptr);
    void OnPointerExit(PointerEvent* e = nullptr);

    void start() override;
    void update() override;
    void onDisable() override;
    void onPointerDown(PointerEvent& e) override { OnPointerDown(&e); }
    void onPointerUp(PointerEvent& e) override { OnPointerUp(&e); }
    void onPointerExit(PointerEvent& e) override { OnPointerExit(&e); }
};

} // namespace nacre::util
