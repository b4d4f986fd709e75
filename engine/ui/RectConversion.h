// Conversions between screen points and UI rects: a screen point is followed into the plane of
// the rect, then expressed in world space or in the rect's own space. Each says whether it worked.
#pragma once

#include "engine/core/Math.h"

namespace nacre {

class RectNode;
class Camera;

class RectConversion {
public:
    // The camera is the one that sees the rect's canvas: the point is followed along the camera's
    // ray through it (false when the ray runs along the rect's plane or meets it behind the
    // camera, or the camera has no viewport). Null for an overlay canvas, where screen pixels are
    // world units and the ray runs along z.
    static bool screenPointToLocalPointInRectangle(const RectNode& rect, Vector2 screenPoint, const Camera* camera,
                                                   Vector2& localPoint);
    static bool screenPointToWorldPointInRectangle(const RectNode& rect, Vector2 screenPoint, const Camera* camera,
                                                   Vector3& worldPoint);
    static bool rectangleContainsScreenPoint(const RectNode& rect, Vector2 screenPoint, const Camera* camera);
    // Through the camera; without one (or without its viewport) the world point's x and y.
    static Vector2 worldToScreenPoint(const Camera* camera, Vector3 world);
};

} // namespace nacre
