/*
 * Publishes the members of cameras and renderers to the component registry under string names.
 * Members bound with a setter are written through it, so its checks and side effects apply; those
 * bound as fields are written directly. Layer masks pass through a wrapper type with its own
 * conversion.
 */
#include "engine/render/RenderTypes.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/render/Camera.h"
#include "engine/render/QuadRenderer.h"
#include "engine/render/SpriteRenderer.h"

#include <cmath>

namespace nacre {

namespace {

// Layer masks are written as numbers; -1 means every layer, as 0xffffffff does.
struct LayerMask {
    // A distinct type lets masks have their own ValueTraits without changing how plain uint32_t
    // values convert.
    uint32_t bits;
};

} // namespace

template <>
struct ValueTraits<LayerMask> {
    // A double holds any 32-bit integer exactly. The value goes out unsigned, so a mask written as
    // -1 reads back as 4294967295.
    static Value to(LayerMask m) { return double(m.bits); }
    static void from(const Value& v, LayerMask& out)
    {
        // The range must be checked before the cast below, since converting NaN or an out-of-range
        // double to an integer is undefined.
        if (!v.isNumber() || !std::isfinite(v.asNumber()) || v.asNumber() < -2147483648.0 || v.asNumber() > 4294967295.0)
            throw FieldError("expected a layer mask, a whole number from -2147483648 to 4294967295");
        // Goes by way of a signed integer because a negative double can't be converted straight to
        // unsigned: -1 becomes 64 set bits, of which the low 32 are kept.
        out.bits = uint32_t(uint64_t(int64_t(v.asNumber())) & 0xffffffffu);
    }
};

void registerRenderTypes()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    ComponentRegistry::add<Camera>("Camera")
        .property<Camera, bool>("orthographic", &Camera::orthographic, &Camera::setOrthographic)
        .property<Camera, float>("orthographicSize", &Camera::orthographicSize, &Camera::setOrthographicSize)
        .property<Camera, float>("fieldOfView", &Camera::fieldOfView, &Camera::setFieldOfView)
        .property<Camera, float>("nearClipPlane", &Camera::nearClipPlane, &Camera::setNearClipPlane)
        .property<Camera, float>("farClipPlane", &Camera::farClipPlane, &Camera::setFarClipPlane)
        .property<Camera, Rect>("rect", &Camera::rect, &Camera::setRect)
        .property<Camera, float>("depth", &Camera::depth, &Camera::setDepth)
        .field("clearFlags", &Camera::clearFlags)
        .field("backgroundColor", &Camera::backgroundColor)
        .property<Camera, LayerMask>(
            "cullingMask", [](const Camera& c) { return LayerMask{c.cullingMask}; },
            [](Camera& c, LayerMask m) { c.cullingMask = m.bits; })
        .property<Camera, RenderTexturePtr>("targetTexture", &Camera::targetTexture, &Camera::setTargetTexture);

    // The two types below name Renderer as their base. The material binds to sharedMaterial, as
    // reading through material() would give the renderer a private copy.
    ComponentRegistry::add<Renderer>("Renderer")
        .property<Renderer, std::string>("sortingLayerName", &Renderer::sortingLayerName, &Renderer::setSortingLayerName)
        .field("sortingOrder", &Renderer::sortingOrder)
        .property<Renderer, MaterialPtr>("material", &Renderer::sharedMaterial, &Renderer::setSharedMaterial);
    ComponentRegistry::add<SpriteRenderer, Renderer>("SpriteRenderer")
        .property<SpriteRenderer, SpritePtr>("sprite", &SpriteRenderer::sprite, &SpriteRenderer::setSprite)
        .property<SpriteRenderer, Color>("color", &SpriteRenderer::color, &SpriteRenderer::setColor)
        .field("flipX", &SpriteRenderer::flipX)
        .field("flipY", &SpriteRenderer::flipY);
    ComponentRegistry::add<QuadRenderer, Renderer>("QuadRenderer")
        .property<QuadRenderer, Vector2>("size", &QuadRenderer::size, &QuadRenderer::setSize)
        .field("color", &QuadRenderer::color);
}

} // namespace nacre
