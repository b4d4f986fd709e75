#include "engine/ui/RectConversion.h"

#include "engine/ui/RectNode.h"

#include <cmath>

namespace nacre {

bool RectConversion::screenPointToWorldPointInRectangle(const RectNode& rect, Vector2 screenPoint, const Camera* camera,
                                                        Vector3& worldPoint)
{
    worldPoint = {};
    if (camera)
        return false;
    // The screen ray runs along z; meet it with the plane through the rect's origin.
    const Affine& m = rect.localToWorld();
    Vector3 origin = m.t;
    Vector3 ax = m.linear({1, 0, 0}), ay = m.linear({0, 1, 0});
    Vector3 normal{ax.y * ay.z - ax.z * ay.y, ax.z * ay.x - ax.x * ay.z, ax.x * ay.y - ax.y * ay.x};
    if (std::fabs(normal.z) < 1e-6f)
        return false; // the rect is edge-on to the screen
    float z = origin.z - (normal.x * (screenPoint.x - origin.x) + normal.y * (screenPoint.y - origin.y)) / normal.z;
    worldPoint = {screenPoint.x, screenPoint.y, z};
    return std::isfinite(z);
}

bool RectConversion::screenPointToLocalPointInRectangle(const RectNode& rect, Vector2 screenPoint, const Camera* camera,
                                                        Vector2& localPoint)
{
    localPoint = {};
    Vector3 world;
    if (!screenPointToWorldPointInRectangle(rect, screenPoint, camera, world))
        return false;
    localPoint = rect.worldToLocalCached().apply(world).xy();
    return true;
}

bool RectConversion::rectangleContainsScreenPoint(const RectNode& rect, Vector2 screenPoint, const Camera* camera)
{
    Vector2 local;
    return screenPointToLocalPointInRectangle(rect, screenPoint, camera, local) && rectContains(rect.rect(), local);
}

Vector2 RectConversion::worldToScreenPoint(const Camera*, Vector3 world) { return world.xy(); }

} // namespace nacre
