/*
 * Counts down a hold delay each frame while the pointer is down, then fires at intervals. Release,
 * exit and disabling all stop it and restore the full delay.
 */
#include "shell/ui/RepeatPressEventTrigger.h"

#include "engine/core/Log.h"
#include "engine/core/Time.h"

namespace nacre::util {

void RepeatPressEventTrigger::start() { m_Delay = delay; }

void RepeatPressEventTrigger::OnPointerDown(PointerEvent*)
{
    isPointDown = true;
    m_Delay = delay;
}

void RepeatPressEventTrigger::OnPointerUp(PointerEvent*)
{
    isPointDown = false;
    m_Delay = delay;
}

void RepeatPressEventTrigger::OnPointerExit(PointerEvent*)
{
    isPointDown = false;
    m_Delay = delay;
}

void RepeatPressEventTrigger::onDisable()
{
    Log::warning("OnDisable");
    isPointDown = false;
    m_Delay = delay;
}

void RepeatPressEventTrigger::update()
{
    if (!isPointDown)
        return;
    m_Delay -= Time::deltaTime();
    if (m_Delay > 0)
        return;
    float now = float(Time::time());
    if (now - lastInvokeTime > interval) {
        onLongPress.invoke();
        // Stores the current time, not the time a firing was due, so missed firings are not made
        // up: frames of 0.25 s with an interval of 0.1 fire once each.
        lastInvokeTime = now;
    }
}

} // namespace nacre::util
