// Conversions between screen points and UI rects: a screen point is followed into the plane of
// the rect, then expressed in world space or in the rect's own space. Each says whether it worked.
#pragma once

#include "engine/core/Math.h"

namespace nacre {

class RectNode;
class Camera;

class RectConversion {
public:
    // The camera is the one that sees the rect's canvas; null for an overlay canvas, where
    // screen pixels are world units. No camera-drawn canvases exist yet, so a camera fails.
    static bool screenPointToLocalPointInRectangle(const RectNode& rect, Vector2 screenPoint, const Camera* camera,
                                                   Vector2& localPoint);
    static bool screenPointToWorldPointInRectangle(const RectNode& rect, Vector2 screenPoint, const Camera* camera,
                                                   Vector3& worldPoint);
    static bool rectangleContainsScreenPoint(const RectNode& rect, Vector2 screenPoint, const Camera* camera);
    static Vector2 worldToScreenPoint(const Camera* camera, Vector3 world);
};

} // namespace nacre
