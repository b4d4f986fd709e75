/*
 * Turns a pointer position into a value and the value into anchors for the fill and handle.
 * Changes of the value, the limits or the rounding all go through set, which clamps, stores, moves
 * the rects and then notifies. The direction is a plain field, so changing it shows at the next
 * set.
 */
#include "engine/ui/Slider.h"

#include "engine/core/SceneObject.h"
#include "engine/ui/RectConversion.h"

#include <cmath>

namespace nacre {

std::span<const char* const> enumNames(SliderDirection)
{
    static constexpr const char* names[] = {"LeftToRight", "RightToLeft", "BottomToTop", "TopToBottom"};
    return names;
}

float Slider::clampValue(float v) const
{
    // NaN fails both comparisons below and would slip through the clamp.
    if (std::isnan(v))
        v = m_min;
    // The limits may be given in either order.
    float lo = std::fmin(m_min, m_max), hi = std::fmax(m_min, m_max);
    v = v < lo ? lo : (v > hi ? hi : v);
    if (m_wholeNumbers)
        v = std::round(v);
    return v;
}

void Slider::set(float v, bool notify)
{
    // Compared before storing. The rects are updated even for an equal value, since a limit may
    // have moved, and listeners come last so they see the finished state.
    float c = clampValue(v);
    bool changed = c != m_value;
    m_value = c;
    updateVisuals();
    if (changed && notify)
        onValueChanged.invoke(c);
}

void Slider::setValue(float v) { set(v, true); }
void Slider::setValueWithoutNotify(float v) { set(v, false); }

void Slider::setMinValue(float v)
{
    // Raising the minimum to 2 with a value of 1 moves the value to 2 and notifies; a value still
    // in range stays silent.
    m_min = v;
    set(m_value, true);
}

void Slider::setMaxValue(float v)
{
    m_max = v;
    set(m_value, true);
}

void Slider::setWholeNumbers(bool v)
{
    m_wholeNumbers = v;
    set(m_value, true);
}

float Slider::normalizedValue() const
{
    // Equal limits would divide by zero. Swapped limits work: 7 between 10 and 0 gives 0.3.
    if (m_max == m_min)
        return 0;
    return clamp01((m_value - m_min) / (m_max - m_min));
}

void Slider::setNormalizedValue(float v) { setValue(m_min + (m_max - m_min) * clamp01(v)); }

void Slider::onEnable()
{
    // The value is then clamped and shown without notifying, as enabling is no change by the user.
    Selectable::onEnable();
    set(m_value, false);
}

void Slider::updateVisuals()
{
    float n = normalizedValue();
    int a = axis();
    auto along = [a](Vector2& v, float x) { (a == 0 ? v.x : v.y) = x; };
    if (RectNode* fill = fillRect.get()) {
        Vector2 mn{0, 0}, mx{1, 1};
        // The fill grows from the far end: at 0.25 it spans 0.75 to 1.
        if (reversed())
            along(mn, 1 - n);
        else
            along(mx, n);
        fill->setAnchors(mn, mx);
    }
    if (RectNode* handle = handleRect.get()) {
        Vector2 mn{0, 0}, mx{1, 1};
        // Both anchors get the same fraction along the axis, so the handle keeps its own length
        // there and stretches only across the track.
        float at = reversed() ? 1 - n : n;
        along(mn, at);
        along(mx, at);
        handle->setAnchors(mn, mx);
    }
}

// The track is what the handle (or else the fill) moves in; without either, the slider itself.
void Slider::valueFromPointer(const PointerEvent& e)
{
    RectNode* track = nullptr;
    if (RectNode* h = handleRect.get())
        track = h->rectParent();
    if (!track)
        if (RectNode* f = fillRect.get())
            track = f->rectParent();
    if (!track)
        track = sceneObject()->nodeAs<RectNode>();
    if (!track)
        return;
    Vector2 local;
    if (!RectConversion::screenPointToLocalPointInRectangle(*track, e.position, e.pressEventCamera.get(), local))
        return;
    Rect r = track->rect();
    float size = axis() == 0 ? r.width : r.height;
    if (size <= 0)
        return;
    // The rect's origin depends on its pivot, so it is subtracted first: 0 in a track from -50 to
    // 50 gives 0.5. A pointer beyond the ends gives the limit.
    float t = clamp01(((axis() == 0 ? local.x - r.x : local.y - r.y)) / size);
    setNormalizedValue(reversed() ? 1 - t : t);
}

void Slider::onPointerDown(PointerEvent& e)
{
    // The base runs first, so the control is selected before its value changes.
    Selectable::onPointerDown(e);
    if (e.button == PointerButton::Left && isActiveAndEnabled() && isInteractable())
        valueFromPointer(e);
}

// A slider drags at once, so a scroll view around it does not take the gesture.
void Slider::onDragPrepare(PointerEvent& e) { e.useDragThreshold = false; }

void Slider::onDrag(PointerEvent& e)
{
    if (e.button == PointerButton::Left && isActiveAndEnabled() && isInteractable())
        valueFromPointer(e);
}

} // namespace nacre
