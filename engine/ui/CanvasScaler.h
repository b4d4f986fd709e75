// How a canvas turns screen pixels into its units: a fixed factor, or a factor that follows the
// screen's size relative to a reference resolution.
#pragma once

#include "engine/core/Component.h"
#include "engine/core/Math.h"

#include <span>

namespace nacre {

enum class ScaleMode { ConstantPixelSize, ScaleWithScreenSize };
enum class ScreenMatchMode { MatchWidthOrHeight, Expand, Shrink };
std::span<const char* const> enumNames(ScaleMode);
std::span<const char* const> enumNames(ScreenMatchMode);

class CanvasScaler : public Behaviour {
public:
    ScaleMode uiScaleMode = ScaleMode::ConstantPixelSize;
    // ConstantPixelSize: canvas units per screen pixel, inverted (2 makes everything twice as big).
    float scaleFactor = 1;
    // ScaleWithScreenSize: the resolution the UI was designed for.
    Vector2 referenceResolution{800, 600};
    ScreenMatchMode screenMatchMode = ScreenMatchMode::MatchWidthOrHeight;
    // 0 follows the width, 1 the height, values between blend the two on a log scale.
    float matchWidthOrHeight = 0;
    // Sprite pixels per canvas unit at a sprite's own pixels per unit.
    float referencePixelsPerUnit = 100;

    // The factor for a screen of this size.
    float computeScaleFactor(Vector2 screenSize) const;
};

} // namespace nacre
