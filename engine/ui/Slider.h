// A control for a number between a minimum and a maximum, set by pressing or dragging along its
// track; its fill and handle rects follow the value.
#pragma once

#include "engine/ui/RectNode.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/UiEvent.h"

#include <span>

namespace nacre {

enum class SliderDirection { LeftToRight, RightToLeft, BottomToTop, TopToBottom };
std::span<const char* const> enumNames(SliderDirection);

class Slider : public Selectable, public DragPrepareHandler, public DragHandler {
public:
    Slider() { onValueChanged.setOwner(this); }

    float minValue() const { return m_min; }
    void setMinValue(float v);
    float maxValue() const { return m_max; }
    void setMaxValue(float v);
    bool wholeNumbers() const { return m_wholeNumbers; }
    void setWholeNumbers(bool v);
    float value() const { return m_value; }
    // Clamped into [min, max] and rounded for whole numbers; sends value-changed on a change.
    void setValue(float v);
    void setValueWithoutNotify(float v);
    float normalizedValue() const;
    void setNormalizedValue(float v);

    SliderDirection direction = SliderDirection::LeftToRight;
    Handle<RectNode> fillRect;
    Handle<RectNode> handleRect;
    UiEvent<float> onValueChanged{"onValueChanged"};

    void onEnable() override;
    void onPointerDown(PointerEvent& e) override;
    void onDragPrepare(PointerEvent& e) override;
    void onDrag(PointerEvent& e) override;

private:
    float clampValue(float v) const;
    void set(float v, bool notify);
    void updateVisuals();
    void valueFromPointer(const PointerEvent& e);
    bool reversed() const { return direction == SliderDirection::RightToLeft || direction == SliderDirection::TopToBottom; }
    int axis() const { return direction == SliderDirection::LeftToRight || direction == SliderDirection::RightToLeft ? 0 : 1; }

    float m_min = 0, m_max = 1, m_value = 0;
    bool m_wholeNumbers = false;
};

} // namespace nacre
