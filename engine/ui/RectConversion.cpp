/*
 * Answers three questions about a screen point, each built on the one before: where it meets the
 * rect's plane, where that is in the rect's own space, and whether it lies inside the rect. A
 * false from an earlier step ends the later ones. The world-to-screen conversion stands apart and
 * uses none of them.
 */
#include "engine/ui/RectConversion.h"

#include "engine/render/Camera.h"
#include "engine/ui/RectNode.h"

#include <cmath>

namespace nacre {

bool RectConversion::screenPointToWorldPointInRectangle(const RectNode& rect, Vector2 screenPoint, const Camera* camera,
                                                        Vector3& worldPoint)
{
    worldPoint = {};
    const Affine& m = rect.localToWorld();
    Vector3 origin = m.t;
    // Not normalised: a rect with zero scale on x or y gives a zero normal, which both branches
    // below reject.
    Vector3 normal = cross(m.linear({1, 0, 0}), m.linear({0, 1, 0}));
    if (!camera) {
        // The screen ray runs along z; meet it with the plane through the rect's origin.
        if (std::fabs(normal.z) < 1e-6f)
            return false; // the rect is edge-on to the screen
        // Solves dot(normal, point - origin) = 0 for z. With normal (0, -1, 1), origin 0 and y =
        // 10, z = 0 - (-10) / 1 = 10.
        float z = origin.z - (normal.x * (screenPoint.x - origin.x) + normal.y * (screenPoint.y - origin.y)) / normal.z;
        worldPoint = {screenPoint.x, screenPoint.y, z};
        return std::isfinite(z);
    }
    auto ray = camera->screenPointToRay(screenPoint);
    if (!ray)
        return false;
    float along = dot(ray->direction, normal);
    // The limit scales with the normal, so a tiny rect is not mistaken for an edge-on one.
    if (std::fabs(along) < 1e-9f * std::max(normal.magnitude(), 1e-20f))
        return false;
    float t = dot(origin - ray->origin, normal) / along;
    // Written as a negated comparison so that NaN fails too.
    if (!(t >= 0) || !std::isfinite(t))
        return false;
    worldPoint = ray->getPoint(t);
    return true;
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

Vector2 RectConversion::worldToScreenPoint(const Camera* camera, Vector3 world)
{
    if (camera)
        if (auto s = camera->worldToScreenPoint(world))
            return s->xy();
    return world.xy();
}

} // namespace nacre
