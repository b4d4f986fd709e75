// Clips the drawing and the pointer hits of everything below an element to the element's rect,
// as a scroll view's viewport needs.
#pragma once

#include "engine/core/Component.h"
#include "engine/core/Math.h"

namespace nacre {

class RectMask : public Behaviour {
public:
    ~RectMask() override;
    void awake() override;
    void onDestroy() override;
    // Whether a world point lies inside the mask's rect.
    bool contains(Vector2 worldPoint) const;
};

} // namespace nacre
