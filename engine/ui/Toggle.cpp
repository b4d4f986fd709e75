/*
 * Each change of state ends in showGraphic(), which onEnable() repeats in case the graphic was
 * attached after the state was set.
 */
#include "engine/ui/Toggle.h"

#include "engine/ui/Graphic.h"

namespace nacre {

void Toggle::setIsOn(bool on)
{
    if (on == m_isOn)
        return;
    // Stored before the event, so a listener that sets the same value again returns early above.
    m_isOn = on;
    showGraphic();
    onValueChanged.invoke(on);
}

void Toggle::setIsOnWithoutNotify(bool on)
{
    m_isOn = on;
    showGraphic();
}

void Toggle::showGraphic()
{
    if (Graphic* g = graphic.get())
        g->setEnabled(m_isOn);
}

void Toggle::onEnable()
{
    Selectable::onEnable();
    showGraphic();
}

void Toggle::onPointerClick(PointerEvent& e)
{
    if (e.button != PointerButton::Left || !isActiveAndEnabled() || !isInteractable())
        return;
    setIsOn(!m_isOn);
}

} // namespace nacre
