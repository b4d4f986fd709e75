// Scene-wide settings of world drawing: the ambient light that tints lit surfaces, and fog that
// fades world renderers towards a colour with their distance from the camera.
#pragma once

#include "engine/core/Math.h"

#include <span>

namespace nacre {

// How fog grows with distance d: Linear from fogStartDistance (none) to fogEndDistance (all);
// Exponential 1 - e^(-density d); ExponentialSquared 1 - e^(-(density d)^2).
enum class FogMode { Linear, Exponential, ExponentialSquared };
std::span<const char* const> enumNames(FogMode);

class RenderSettings {
public:
    // Multiplies the colour of surfaces whose shader is lit (Sprites/Lit). White leaves them as
    // they are.
    static Color ambientLight;
    static bool fog;
    static Color fogColor;
    static FogMode fogMode;
    static float fogDensity;
    static float fogStartDistance;
    static float fogEndDistance;

    // How much fog covers a surface at this distance in front of the camera: 0 (none, and always
    // with fog off) to 1.
    static float fogAmount(float distance);

    static void reset();
};

} // namespace nacre
