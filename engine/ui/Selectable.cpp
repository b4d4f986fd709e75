/*
 * Reduces a few flags (pointer inside, pointer down, selected, interactable) to one SelectionState
 * and shows it on the target graphic. The event handlers set a flag and call evaluateState, which
 * drops repeats and hands the rest to applyState. That swaps a sprite, or sets a tint at once or
 * starts a fade which update then advances. Selection is requested from the event system, and
 * onSelect and onDeselect record the outcome.
 */
#include "engine/ui/Selectable.h"

#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Image.h"

namespace nacre {

std::span<const char* const> enumNames(Transition)
{
    static constexpr const char* names[] = {"None", "ColorTint", "SpriteSwap"};
    return names;
}

std::span<const char* const> enumNames(SelectionState)
{
    static constexpr const char* names[] = {"Normal", "Highlighted", "Pressed", "Selected", "Disabled"};
    return names;
}

void Selectable::setInteractable(bool v)
{
    if (v == m_interactable)
        return;
    m_interactable = v;
    // A control that no longer takes input gives up the selection. The check uses isInteractable,
    // so a blocking canvas group counts even when v is true.
    if (!isInteractable() && EventSystem::get().selectedObject() == sceneObject())
        EventSystem::get().setSelectedObject(nullptr);
    // A disabled control is left as it is; onEnable shows its state later.
    if (isActiveAndEnabled())
        evaluateState(false);
}

bool Selectable::isInteractable() const
{
    return m_interactable && (!sceneObject() || CanvasGroup::interactableAt(sceneObject()->node()));
}

// Null when there is no target graphic or it is another kind of graphic.
Image* Selectable::image() const { return dynamic_cast<Image*>(targetGraphic.get()); }

// The order of the tests is the priority. Pressed needs the pointer both down and inside, so
// sliding off while holding drops it and sliding back restores it. Selected comes before
// Highlighted, so a selected control does not react to hovering.
SelectionState Selectable::currentState() const
{
    if (!isInteractable())
        return SelectionState::Disabled;
    if (m_pointerDown && m_pointerInside)
        return SelectionState::Pressed;
    if (m_hasSelection)
        return SelectionState::Selected;
    if (m_pointerInside)
        return SelectionState::Highlighted;
    return SelectionState::Normal;
}

void Selectable::select()
{
    if (isActiveAndEnabled() && isInteractable())
        EventSystem::get().setSelectedObject(sceneObject());
}

void Selectable::awake()
{
    // A graphic assigned beforehand is kept.
    if (!targetGraphic)
        targetGraphic = sceneObject()->getComponent<Graphic>();
}

void Selectable::onEnable()
{
    // Brought up to date first so that the next update does not take an old value for a change.
    m_lastInteractable = isInteractable();
    // Picks up a selection the event system already holds for this object.
    if (EventSystem::get().selectedObject() == sceneObject())
        m_hasSelection = true;
    evaluateState(true);
}

void Selectable::onDisable()
{
    if (EventSystem::get().selectedObject() == sceneObject())
        EventSystem::get().setSelectedObject(nullptr);
    // Cleared so that the control does not come back pressed or highlighted when enabled again.
    m_pointerInside = m_pointerDown = m_hasSelection = false;
    // Bypasses evaluateState, which would choose Disabled for a control that is not interactable.
    applyState(SelectionState::Normal, true);
}

void Selectable::update()
{
    // Canvas groups above may have changed whether this takes input.
    bool now = isInteractable();
    if (now != m_lastInteractable) {
        m_lastInteractable = now;
        evaluateState(false);
    }
    // A duration above zero marks a running fade. It uses unscaled time, so it also runs while the
    // game is paused. With a duration of 0.1, the tint is halfway after 0.05 seconds.
    if (m_fadeDuration > 0) {
        Graphic* g = targetGraphic.get();
        m_fadeTime += Time::unscaledDeltaTime();
        float t = clamp01(m_fadeTime / m_fadeDuration);
        if (g)
            g->setTint({m_fadeFrom.r + (m_fadeTo.r - m_fadeFrom.r) * t, m_fadeFrom.g + (m_fadeTo.g - m_fadeFrom.g) * t,
                        m_fadeFrom.b + (m_fadeTo.b - m_fadeFrom.b) * t, m_fadeFrom.a + (m_fadeTo.a - m_fadeFrom.a) * t});
        if (t >= 1)
            m_fadeDuration = 0;
    }
}

void Selectable::evaluateState(bool instant)
{
    SelectionState s = currentState();
    // m_shown starts as Normal, so m_everShown is needed to let a first Normal through. Instant
    // calls pass even for the same state, which refreshState relies on.
    if (m_everShown && s == m_shown && !instant)
        return;
    applyState(s, instant);
}

void Selectable::applyState(SelectionState s, bool instant)
{
    m_shown = s;
    m_everShown = true;
    Graphic* g = targetGraphic.get();
    switch (transition) {
    case Transition::None: break;
    case Transition::ColorTint: {
        if (!g)
            break;
        Color c = s == SelectionState::Highlighted ? colors.highlightedColor
                  : s == SelectionState::Pressed   ? colors.pressedColor
                  : s == SelectionState::Selected  ? colors.selectedColor
                  : s == SelectionState::Disabled  ? colors.disabledColor
                                                   : colors.normalColor;
        float k = colors.colorMultiplier;
        Color target{c.r * k, c.g * k, c.b * k, c.a * k};
        if (instant || colors.fadeDuration <= 0) {
            g->setTint(target);
            m_fadeDuration = 0;
        } else {
            // Starts from the tint on screen, so a state change in the middle of a fade does not
            // jump.
            m_fadeFrom = g->tint();
            m_fadeTo = target;
            m_fadeTime = 0;
            m_fadeDuration = colors.fadeDuration;
        }
        break;
    }
    case Transition::SpriteSwap: {
        Image* img = image();
        if (!img)
            break;
        // Normal passes null, which takes the override away.
        img->setOverrideSprite(s == SelectionState::Highlighted ? spriteState.highlightedSprite
                               : s == SelectionState::Pressed   ? spriteState.pressedSprite
                               : s == SelectionState::Selected  ? spriteState.selectedSprite
                               : s == SelectionState::Disabled  ? spriteState.disabledSprite
                                                                : nullptr);
        break;
    }
    }
    // Runs even without a graphic or with no transition, because the breaks above leave only the
    // switch.
    onStateChanged(s);
}

void Selectable::onPointerDown(PointerEvent& e)
{
    if (e.button != PointerButton::Left)
        return;
    if (isInteractable())
        select();
    // Recorded even when not interactable, so a control that becomes interactable under a held
    // pointer shows as pressed.
    m_pointerDown = true;
    evaluateState(false);
}

void Selectable::onPointerUp(PointerEvent& e)
{
    if (e.button != PointerButton::Left)
        return;
    m_pointerDown = false;
    evaluateState(false);
}

void Selectable::onPointerEnter(PointerEvent&)
{
    m_pointerInside = true;
    evaluateState(false);
}

void Selectable::onPointerExit(PointerEvent&)
{
    m_pointerInside = false;
    evaluateState(false);
}

void Selectable::onSelect()
{
    m_hasSelection = true;
    evaluateState(false);
}

void Selectable::onDeselect()
{
    m_hasSelection = false;
    evaluateState(false);
}

} // namespace nacre
