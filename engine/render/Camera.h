// A view of the world: where it looks from (its node, looking along the node's +z with +y up),
// how it projects (orthographic or perspective), where on the screen or on a render texture it
// draws (its viewport), what it clears first and which layers it shows. Cameras draw in order of
// depth; the conversions between screen, viewport and world points go through the same numbers.
#pragma once

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/render/RenderTexture.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace nacre {

// SolidColor fills the viewport with the background colour; Depth keeps what was drawn below
// (this renderer keeps no depth buffer, so nothing is cleared); Nothing clears nothing either.
enum class CameraClearFlags { SolidColor, Depth, Nothing };
std::span<const char* const> enumNames(CameraClearFlags);

struct Ray {
    Vector3 origin;
    Vector3 direction; // unit length
    Vector3 getPoint(float distance) const { return origin + direction * distance; }
};

class Camera : public Behaviour {
public:
    // Every layer.
    static constexpr uint32_t kEverything = 0xffffffffu;

    void onEnable() override;
    void onDisable() override;

    // Projection. Setters throw std::invalid_argument for values that project nothing (a size or
    // angle of zero, a far plane before the near one, anything not finite).
    bool orthographic() const { return m_orthographic; }
    void setOrthographic(bool v) { m_orthographic = v; }
    // Half the height of the view in world units (orthographic).
    float orthographicSize() const { return m_orthographicSize; }
    void setOrthographicSize(float size);
    // The vertical angle of view in degrees (perspective), above 0 and below 180.
    float fieldOfView() const { return m_fieldOfView; }
    void setFieldOfView(float degrees);
    // Distances along the view; a perspective camera's near plane must lie in front of it.
    float nearClipPlane() const { return m_near; }
    void setNearClipPlane(float d);
    float farClipPlane() const { return m_far; }
    void setFarClipPlane(float d);
    // Width over height: the viewport's unless set; resetAspect goes back to the viewport's.
    float aspect() const;
    void setAspect(float aspect);
    void resetAspect() { m_aspect.reset(); }

    // The viewport as fractions of the target (0..1, from the lower-left); kept inside the target.
    Rect rect() const { return m_rect; }
    void setRect(Rect r);
    // The viewport in target pixels, and its size. An empty viewport draws nothing.
    Rect pixelRect() const;
    int pixelWidth() const;
    int pixelHeight() const;
    bool hasViewport() const;

    // Cameras of lower depth draw first; the higher ones draw over them.
    float depth() const { return m_depth; }
    void setDepth(float depth);
    CameraClearFlags clearFlags = CameraClearFlags::SolidColor;
    Color backgroundColor{0.19f, 0.3f, 0.47f, 1};
    // Layers this camera shows: bit n set for layer n.
    uint32_t cullingMask = kEverything;
    bool seesLayer(int layer) const { return layer >= 0 && layer < 32 && (cullingMask >> layer) & 1u; }

    // Null draws to the screen.
    const RenderTexturePtr& targetTexture() const { return m_target; }
    void setTargetTexture(RenderTexturePtr texture) { m_target = std::move(texture); }
    // Pixels of what the camera draws into: its texture's, else the screen's.
    int targetWidth() const;
    int targetHeight() const;

    // Conversions. Screen points are target pixels from the lower-left; viewport points are 0..1
    // across the viewport; the z of both is the distance in front of the camera. With an empty
    // viewport they have no answer (nullopt). A point behind the camera comes out mirrored, with
    // a negative z.
    std::optional<Vector3> worldToScreenPoint(Vector3 world) const;
    std::optional<Vector3> screenToWorldPoint(Vector3 screen) const;
    std::optional<Vector3> worldToViewportPoint(Vector3 world) const;
    std::optional<Vector3> viewportToWorldPoint(Vector3 viewport) const;
    std::optional<Vector3> screenToViewportPoint(Vector3 screen) const;
    std::optional<Vector3> viewportToScreenPoint(Vector3 viewport) const;
    // From the near plane through the point, into the view.
    std::optional<Ray> screenPointToRay(Vector2 screen) const;
    std::optional<Ray> viewportPointToRay(Vector2 viewport) const;

    // World to camera space (x right, y up, z forward; no scale), and camera space to
    // homogeneous target pixels: rows x w, y w, view z and w. Their product maps a world point
    // to (x w, y w, z, w).
    Affine worldToCamera() const;
    Matrix4x4 cameraToScreen() const;
    Matrix4x4 worldToScreen() const { return cameraToScreen() * Matrix4x4::fromAffine(worldToCamera()); }

    // Enabled cameras in drawing order: by depth, then in the order they were enabled.
    static std::vector<Camera*> allCameras();
    // The enabled camera drawing to the screen first (lowest depth); null when there is none.
    static Camera* main();

private:
    bool m_orthographic = false;
    float m_orthographicSize = 5;
    float m_fieldOfView = 60;
    float m_near = 0.3f;
    float m_far = 1000;
    std::optional<float> m_aspect;
    float m_depth = 0;
    Rect m_rect{0, 0, 1, 1};
    RenderTexturePtr m_target;
};

} // namespace nacre
