/*
 * Maps points between world, viewport and target pixels for one view, and keeps a shared list of
 * the enabled cameras. pixelRect() turns the fractional viewport into whole pixels, and the
 * projection, its inverse and the default aspect ratio build on that. cameraToScreen() and
 * screenToWorldPoint() spell out the same projection in opposite directions, so a change to one
 * must be matched in the other. onEnable() and onDisable() maintain the list that allCameras()
 * sorts and main() searches.
 */
#include "engine/render/Camera.h"

#include "engine/core/Application.h"
#include "engine/core/Node.h"
#include "engine/core/SceneObject.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace nacre {

namespace {

// Holds plain pointers and owns nothing, so onDisable() has to run before a camera is destroyed.
std::vector<Camera*>& enabledCameras()
{
    static std::vector<Camera*> list;
    return list;
}

// Range checks alone would let NaN through, since it compares false with everything; the setters
// therefore call this first.
void requireFinite(float v, const char* what)
{
    if (!std::isfinite(v))
        throw std::invalid_argument(std::string(what) + " must be a finite number");
}

constexpr float kPi = 3.14159265358979f;

// A perspective camera never divides by a depth nearer than this.
constexpr float kMinDepth = 1e-6f;

} // namespace

// The parameter only selects the overload. The names stand in the order of the enumerators, and
// the array is static so that the returned span stays valid.
std::span<const char* const> enumNames(CameraClearFlags)
{
    static const char* const names[] = {"SolidColor", "Depth", "Nothing"};
    return names;
}

void Camera::onEnable()
{
    auto& list = enabledCameras();
    // A second enable must not list the camera twice, or it would appear twice in allCameras().
    if (std::find(list.begin(), list.end(), this) == list.end())
        list.push_back(this);
}

void Camera::onDisable()
{
    auto& list = enabledCameras();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void Camera::setOrthographicSize(float size)
{
    requireFinite(size, "orthographicSize");
    if (size <= 0)
        throw std::invalid_argument("orthographicSize must be above zero, not " + std::to_string(size));
    m_orthographicSize = size;
}

void Camera::setFieldOfView(float degrees)
{
    requireFinite(degrees, "fieldOfView");
    // Both ends are excluded: the projection divides by the tangent of half the angle, which is
    // zero at 0 and has no finite value at 180.
    if (degrees <= 0 || degrees >= 180)
        throw std::invalid_argument("fieldOfView must lie between 0 and 180 degrees, not " + std::to_string(degrees));
    m_fieldOfView = degrees;
}

void Camera::setNearClipPlane(float d)
{
    requireFinite(d, "nearClipPlane");
    m_near = d;
}

void Camera::setFarClipPlane(float d)
{
    requireFinite(d, "farClipPlane");
    m_far = d;
}

float Camera::aspect() const
{
    // A set aspect wins even when the viewport later changes shape. The fallback of 1 for an empty
    // viewport avoids dividing by zero.
    if (m_aspect)
        return *m_aspect;
    int h = pixelHeight();
    return h > 0 ? float(pixelWidth()) / float(h) : 1.0f;
}

void Camera::setAspect(float aspect)
{
    requireFinite(aspect, "aspect");
    if (aspect <= 0)
        throw std::invalid_argument("aspect must be above zero, not " + std::to_string(aspect));
    m_aspect = aspect;
}

void Camera::setDepth(float depth)
{
    requireFinite(depth, "depth");
    m_depth = depth;
}

// Stored as given, even outside 0..1; pixelRect() does the clamping.
void Camera::setRect(Rect r)
{
    requireFinite(r.x, "rect.x");
    requireFinite(r.y, "rect.y");
    requireFinite(r.width, "rect.width");
    requireFinite(r.height, "rect.height");
    m_rect = r;
}

int Camera::targetWidth() const { return m_target ? m_target->width() : Screen::width(); }

int Camera::targetHeight() const { return m_target ? m_target->height() : Screen::height(); }

Rect Camera::pixelRect() const
{
    // Whole pixels, so that drawing and the conversions agree on where the viewport's edges lie.
    float tw = float(targetWidth()), th = float(targetHeight());
    // Rounds the edges, not the width, so that neighbouring viewports meet without gap or overlap.
    // On a target 101 wide, 0..0.5 covers 0 to 51 and 0.5..1 covers 51 to 101.
    float x0 = std::round(clamp01(m_rect.x) * tw), x1 = std::round(clamp01(m_rect.x + m_rect.width) * tw);
    float y0 = std::round(clamp01(m_rect.y) * th), y1 = std::round(clamp01(m_rect.y + m_rect.height) * th);
    return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

int Camera::pixelWidth() const { return int(pixelRect().width); }

int Camera::pixelHeight() const { return int(pixelRect().height); }

bool Camera::hasViewport() const
{
    Rect r = pixelRect();
    return r.width >= 1 && r.height >= 1;
}

Affine Camera::worldToCamera() const
{
    const Node& n = node();
    // The node's scale is left out, so depths stay in world units.
    return Affine::trs(n.position(), n.rotation(), {1, 1, 1}).inverse();
}

Matrix4x4 Camera::cameraToScreen() const
{
    Rect pr = pixelRect();
    float hx = pr.width * 0.5f, hy = pr.height * 0.5f;
    float cx = pr.x + hx, cy = pr.y + hy;
    float a = aspect();
    Matrix4x4 m;
    if (m_orthographic) {
        // Pixels per world unit. With an 800 by 600 viewport and size 5, both axes get 60, and a
        // point 5 units up lands 300 pixels above the centre, on the top edge.
        m.at(0, 0) = hx / (m_orthographicSize * a);
        m.at(0, 3) = cx;
        m.at(1, 1) = hy / m_orthographicSize;
        m.at(1, 3) = cy;
    } else {
        // Dividing by 360 halves the angle and turns it into radians at once. At 90 degrees f is
        // 1, so a point as high as it is deep falls on the top edge.
        float f = 1.0f / std::tan(m_fieldOfView * kPi / 360.0f);
        m.at(0, 0) = hx * f / a;
        // The centre sits in the z column because w equals the view depth here: dividing by w
        // later cancels that depth and leaves the centre unscaled.
        m.at(0, 2) = cx;
        m.at(1, 1) = hy * f;
        m.at(1, 2) = cy;
        m.at(3, 2) = 1;
        m.at(3, 3) = 0;
    }
    return m;
}

std::optional<Vector3> Camera::worldToScreenPoint(Vector3 world) const
{
    if (!hasViewport())
        return std::nullopt;
    Vector3 v = worldToCamera().apply(world);
    Vector4 p = cameraToScreen().apply(v);
    float w = p.w;
    // Keeps the sign, so points behind the camera still come out mirrored; a w of exactly zero
    // counts as in front. The returned z is the unclamped depth.
    if (std::fabs(w) < kMinDepth)
        w = w < 0 ? -kMinDepth : kMinDepth;
    return Vector3{p.x / w, p.y / w, v.z};
}

std::optional<Vector3> Camera::screenToWorldPoint(Vector3 screen) const
{
    if (!hasViewport())
        return std::nullopt;
    Rect pr = pixelRect();
    // Runs from -1 to 1 across the viewport: pixel 600 of a viewport 800 wide starting at 0 gives
    // 0.5.
    float nx = (screen.x - pr.x) / pr.width * 2 - 1, ny = (screen.y - pr.y) / pr.height * 2 - 1;
    float a = aspect(), d = screen.z;
    Vector3 v;
    if (m_orthographic) {
        v = {nx * m_orthographicSize * a, ny * m_orthographicSize, d};
    } else {
        float t = std::tan(m_fieldOfView * kPi / 360.0f);
        // The view widens with depth, so at depth 0 every screen point gives the camera's own
        // position.
        v = {nx * d * a * t, ny * d * t, d};
    }
    const Node& n = node();
    return Affine::trs(n.position(), n.rotation(), {1, 1, 1}).apply(v);
}

std::optional<Vector3> Camera::screenToViewportPoint(Vector3 screen) const
{
    if (!hasViewport())
        return std::nullopt;
    Rect pr = pixelRect();
    return Vector3{(screen.x - pr.x) / pr.width, (screen.y - pr.y) / pr.height, screen.z};
}

std::optional<Vector3> Camera::viewportToScreenPoint(Vector3 viewport) const
{
    if (!hasViewport())
        return std::nullopt;
    Rect pr = pixelRect();
    return Vector3{pr.x + viewport.x * pr.width, pr.y + viewport.y * pr.height, viewport.z};
}

std::optional<Vector3> Camera::worldToViewportPoint(Vector3 world) const
{
    auto s = worldToScreenPoint(world);
    return s ? screenToViewportPoint(*s) : std::nullopt;
}

std::optional<Vector3> Camera::viewportToWorldPoint(Vector3 viewport) const
{
    auto s = viewportToScreenPoint(viewport);
    return s ? screenToWorldPoint(*s) : std::nullopt;
}

std::optional<Ray> Camera::screenPointToRay(Vector2 screen) const
{
    if (!hasViewport())
        return std::nullopt;
    const Node& n = node();
    Vector3 forward = n.rotation().rotate({0, 0, 1});
    if (m_orthographic)
        return Ray{*screenToWorldPoint({screen.x, screen.y, m_near}), forward};
    Vector3 eye = n.position();
    Vector3 dir = normalized(*screenToWorldPoint({screen.x, screen.y, 1}) - eye);
    // From the near plane, measured along the view.
    float along = dot(dir, forward);
    // The near distance is measured along the view, so a slanted ray must travel further to reach
    // it: with near 0.3 and along 0.5 it starts 0.6 from the eye. A near plane at or behind the
    // eye starts the ray at the eye.
    return Ray{m_near > 0 && along > 0 ? eye + dir * (m_near / along) : eye, dir};
}

std::optional<Ray> Camera::viewportPointToRay(Vector2 viewport) const
{
    auto s = viewportToScreenPoint({viewport.x, viewport.y, 0});
    return s ? screenPointToRay(s->xy()) : std::nullopt;
}

std::vector<Camera*> Camera::allCameras()
{
    // Sorts a copy, which keeps the shared list in enabling order for breaking ties and lets
    // callers enable or disable cameras while looping over the result.
    std::vector<Camera*> out = enabledCameras();
    std::stable_sort(out.begin(), out.end(), [](const Camera* a, const Camera* b) { return a->m_depth < b->m_depth; });
    return out;
}

Camera* Camera::main()
{
    for (Camera* c : allCameras())
        if (!c->m_target)
            return c;
    return nullptr;
}

} // namespace nacre
