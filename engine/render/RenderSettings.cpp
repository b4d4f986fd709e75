/*
 * Keeps one process-wide set of fog and ambient settings and turns a distance into fog cover from
 * them. The starting values stand both in the definitions and in reset(), and the two must stay
 * equal for a reset to restore the initial state.
 */
#include "engine/render/RenderSettings.h"

#include <cmath>

namespace nacre {

Color RenderSettings::ambientLight{1, 1, 1, 1};
bool RenderSettings::fog = false;
Color RenderSettings::fogColor{0.5f, 0.5f, 0.5f, 1};
FogMode RenderSettings::fogMode = FogMode::Linear;
float RenderSettings::fogDensity = 0.01f;
float RenderSettings::fogStartDistance = 0;
float RenderSettings::fogEndDistance = 300;

std::span<const char* const> enumNames(FogMode)
{
    static const char* const names[] = {"Linear", "Exponential", "ExponentialSquared"};
    return names;
}

float RenderSettings::fogAmount(float d)
{
    if (!fog || !(d > 0))
        return 0;
    float f = 0;
    switch (fogMode) {
    case FogMode::Linear: {
        // From 100 to 300, a distance of 150 gives 50 / 200 = 0.25. An end before the start also
        // takes the step branch, which avoids a negative divisor.
        float span = fogEndDistance - fogStartDistance;
        // Start and end together: a wall of fog at that distance.
        f = span > 1e-6f ? (d - fogStartDistance) / span : (d >= fogEndDistance ? 1.0f : 0.0f);
        break;
    }
    case FogMode::Exponential:
        f = 1 - std::exp(-fogDensity * d);
        break;
    case FogMode::ExponentialSquared: {
        float k = fogDensity * d;
        f = 1 - std::exp(-k * k);
        break;
    }
    }
    // Distances outside the linear range, or a negative density, leave 0..1 and are clamped.
    return std::isfinite(f) ? clamp01(f) : 0.0f;
}

void RenderSettings::reset()
{
    ambientLight = {1, 1, 1, 1};
    fog = false;
    fogColor = {0.5f, 0.5f, 0.5f, 1};
    fogMode = FogMode::Linear;
    fogDensity = 0.01f;
    fogStartDistance = 0;
    fogEndDistance = 300;
}

} // namespace nacre
