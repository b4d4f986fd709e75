// Cameras in script: projection, viewport, clearing, layers, render textures, and the
// conversions between screen, viewport and world points. A camera with an empty viewport
// converts nothing: asking it is a script error naming the camera.
#include "engine/core/SceneObject.h"
#include "engine/lua/EngineBindings.h"
#include "engine/lua/LuaBinder.h"
#include "engine/lua/LuaState.h"
#include "engine/render/Camera.h"
#include "engine/render/SceneRenderer.h"

#include <stdexcept>
#include <string>

namespace nacre {

namespace {

// Unwraps the optional result of a camera conversion, so that scripts get either a plain value or
// an error, never a nil that would fail later in some calculation. The pixel size goes into the
// message because an empty viewport is what leaves the optional empty.
template <class T>
T answer(const Camera& c, const std::optional<T>& v)
{
    if (!v)
        throw std::runtime_error("the camera '" + c.sceneObject()->path() + "' has an empty viewport (" +
                                 std::to_string(c.pixelWidth()) + " x " + std::to_string(c.pixelHeight()) +
                                 " pixels), so no point converts");
    return *v;
}

// Wraps a conversion member of Camera as a plain function that the binder can take by address. F
// is a template argument, so each conversion gets its own instantiation and no pointer has to be
// stored. In must be written out at the use, as in convert<&C::worldToScreenPoint, Vector3>,
// because nothing there lets the compiler deduce it.
template <auto F, class In>
auto convert(const Camera& c, In p)
{
    return answer(c, (c.*F)(p));
}

// Layer masks cross as numbers: -1 and 0xffffffff both mean every layer.
void setMask(Camera& c, double mask)
{
    // The test is written as "not inside the range" so that NaN is refused too: every comparison
    // with NaN is false, and the negation turns that into the throw. The limits are the lowest
    // signed and the highest unsigned 32-bit value, which keeps the cast below well defined.
    if (!(mask >= -2147483648.0 && mask <= 4294967295.0))
        throw std::invalid_argument("a layer mask is a whole number from -2147483648 to 4294967295");
    // The value goes through a signed 64-bit integer because casting a negative double straight to
    // an unsigned type is undefined. -1 becomes 64 set bits, of which the mask keeps the low 32,
    // giving 0xffffffff; 4294967295 ends at the same value.
    c.cullingMask = uint32_t(uint64_t(int64_t(mask)) & 0xffffffffu);
}

// Draws at once instead of waiting for the frame, and only for a camera with a target texture. A
// missing texture is an error, while the renderer's own false is passed back as the result, so a
// script can tell the two apart.
bool render(Camera& c)
{
    if (!c.targetTexture())
        throw std::runtime_error("the camera '" + c.sceneObject()->path() +
                                 "' has no target texture to draw into (the screen is drawn every frame)");
    return SceneRenderer::shared().renderCamera(c, nullptr);
}

} // namespace

void bindCameraTypes(LuaState& state)
{
    // Depth and Nothing stay separate values although their effect is described as the same, so a
    // script reads back the one it set.
    LuaEnum<CameraClearFlags>(state, "CameraClearFlags", "What a camera does to its viewport before it draws.")
        .value("SolidColor", CameraClearFlags::SolidColor, "Fills it with the background colour.")
        .value("Depth", CameraClearFlags::Depth, "Keeps what is drawn below (as Nothing: there is no depth buffer).")
        .value("Nothing", CameraClearFlags::Nothing, "Keeps what is drawn below.");

    // The result type of ScreenPointToRay and ViewportPointToRay below. Its fields are read-only,
    // so a script cannot break the unit length of the direction, which GetPoint needs for its
    // distance to be in world units.
    LuaClass<Ray>(state, "Ray", "A half-line: an origin and a unit direction.")
        .readonly<&Ray::origin>("origin", "Where it starts.")
        .readonly<&Ray::direction>("direction", "Where it goes, unit length.")
        .method<&Ray::getPoint>("GetPoint", "distance", "The point that far along it.");

    using C = Camera;
    // The projection and viewport values go through setters, while clearFlags and backgroundColor
    // are written directly. The cullingMask is read as a double, which holds every 32-bit value
    // exactly: a mask set as -1 reads back as 4294967295, and assigning that number again gives
    // the same layers. The two ray methods take a Vector3 but use only its x and y, so a mouse or
    // screen position with any z can be passed. allCamerasCount asks for the whole camera list on
    // each read, so a loop should read it once.
    LuaClass<Camera, Behaviour>(state, "Camera", "A view of the world drawn into a viewport of the screen or of a render texture.")
        .property<&C::orthographic, &C::setOrthographic>("orthographic", "Orthographic (true) or perspective.")
        .property<&C::orthographicSize, &C::setOrthographicSize>("orthographicSize", "Half the view's height in world units; above zero.")
        .property<&C::fieldOfView, &C::setFieldOfView>("fieldOfView", "The vertical angle of a perspective view, in degrees (0 to 180).")
        .property<&C::nearClipPlane, &C::setNearClipPlane>("nearClipPlane", "Nothing nearer than this is drawn.")
        .property<&C::farClipPlane, &C::setFarClipPlane>("farClipPlane", "Nothing farther than this is drawn.")
        .property<&C::aspect, &C::setAspect>("aspect", "Width over height: the viewport's unless set.")
        .method<&C::resetAspect>("ResetAspect", "Goes back to the viewport's width over height.")
        .property<&C::rect, &C::setRect>("rect", "The viewport as fractions of the target (0..1 from the lower-left).")
        .readonly<&C::pixelRect>("pixelRect", "The viewport in target pixels.")
        .readonly<&C::pixelWidth>("pixelWidth", "The viewport's width in pixels.")
        .readonly<&C::pixelHeight>("pixelHeight", "The viewport's height in pixels.")
        .property<&C::depth, &C::setDepth>("depth", "Cameras of higher depth draw over lower ones.")
        .property<&C::clearFlags>("clearFlags", "What it does to its viewport before drawing.")
        .property<&C::backgroundColor>("backgroundColor", "The colour it clears to.")
        .property<[](const Camera& c) { return double(c.cullingMask); }, &setMask>(
            "cullingMask", "The layers it shows, one bit per layer (-1: all).")
        .property<&C::targetTexture, &C::setTargetTexture>("targetTexture", "The render texture it draws into; nil: the screen.")
        .method<&convert<&C::worldToScreenPoint, Vector3>>("WorldToScreenPoint", "position",
                                                            "A world point in target pixels; z is its distance in front.")
        .method<&convert<&C::screenToWorldPoint, Vector3>>("ScreenToWorldPoint", "position",
                                                            "A point of target pixels (z: distance in front) in the world.")
        .method<&convert<&C::worldToViewportPoint, Vector3>>("WorldToViewportPoint", "position",
                                                              "A world point in viewport fractions (0..1).")
        .method<&convert<&C::viewportToWorldPoint, Vector3>>("ViewportToWorldPoint", "position",
                                                              "A point of viewport fractions (z: distance in front) in the world.")
        .method<&convert<&C::screenToViewportPoint, Vector3>>("ScreenToViewportPoint", "position",
                                                               "Target pixels as viewport fractions.")
        .method<&convert<&C::viewportToScreenPoint, Vector3>>("ViewportToScreenPoint", "position",
                                                               "Viewport fractions as target pixels.")
        .method<[](const Camera& c, Vector3 p) { return answer(c, c.screenPointToRay(p.xy())); }>(
            "ScreenPointToRay", "position", "The ray from the near plane through a point of target pixels.")
        .method<[](const Camera& c, Vector3 p) { return answer(c, c.viewportPointToRay(p.xy())); }>(
            "ViewportPointToRay", "position", "The ray from the near plane through a point of viewport fractions.")
        .method<&render>("Render", "Draws into its target texture now; false when the viewport is empty.")
        .staticProperty<&Camera::main>("main", "The first camera drawing to the screen (lowest depth), or nil.")
        .staticProperty<&Camera::allCameras>("allCameras", "Every enabled camera, in drawing order.")
        .staticProperty<[] { return double(Camera::allCameras().size()); }>("allCamerasCount", "The number of enabled cameras.");
}

} // namespace nacre
