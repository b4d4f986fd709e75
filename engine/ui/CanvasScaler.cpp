#include "engine/ui/CanvasScaler.h"

#include <algorithm>
#include <cmath>

namespace nacre {

std::span<const char* const> enumNames(ScaleMode)
{
    static constexpr const char* names[] = {"ConstantPixelSize", "ScaleWithScreenSize"};
    return names;
}

std::span<const char* const> enumNames(ScreenMatchMode)
{
    static constexpr const char* names[] = {"MatchWidthOrHeight", "Expand", "Shrink"};
    return names;
}

float CanvasScaler::computeScaleFactor(Vector2 screen) const
{
    float factor = scaleFactor;
    if (uiScaleMode == ScaleMode::ScaleWithScreenSize) {
        if (referenceResolution.x <= 0 || referenceResolution.y <= 0)
            return 1;
        float sx = screen.x / referenceResolution.x, sy = screen.y / referenceResolution.y;
        switch (screenMatchMode) {
        case ScreenMatchMode::MatchWidthOrHeight: {
            // Blending in log space keeps a half-way match symmetric: 2x wider and 2x lower gives 1.
            float m = clamp01(matchWidthOrHeight);
            factor = std::exp2(std::log2(sx) * (1 - m) + std::log2(sy) * m);
            break;
        }
        case ScreenMatchMode::Expand: factor = std::min(sx, sy); break;
        case ScreenMatchMode::Shrink: factor = std::max(sx, sy); break;
        }
    }
    // A zero or negative factor would make the canvas infinitely large.
    return factor > 1e-4f && std::isfinite(factor) ? factor : 1;
}

} // namespace nacre
