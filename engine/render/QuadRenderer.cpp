/*
 * Builds the quad to draw from the current size, colour and shared material each time it is asked,
 * keeping no copy, so a changed material offset shows in the next quad.
 */
#include "engine/render/QuadRenderer.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace nacre {

void QuadRenderer::setSize(Vector2 size)
{
    // The comparison is negated as a whole so that NaN, which fails it, is refused too.
    if (!(size.x >= 0 && size.y >= 0 && std::isfinite(size.x) && std::isfinite(size.y)))
        throw std::invalid_argument("a quad's size must be two finite numbers of zero or more, not (" +
                                    std::to_string(size.x) + ", " + std::to_string(size.y) + ")");
    m_size = size;
}

bool QuadRenderer::renderQuad(RenderQuad& out) const
{
    if (m_size.x <= 0 || m_size.y <= 0)
        return false;
    out.min = m_size * -0.5f;
    out.max = m_size * 0.5f;
    out.color = color;
    out.tiled = true;
    const Material* m = sharedMaterial().get();
    const Texture2D* t = m && m->mainTexture && !m->mainTexture->isDestroyed() ? m->mainTexture.get() : nullptr;
    out.texture = t;
    if (t) {
        float w = float(t->width()), h = float(t->height());
        out.u0 = m->mainTextureOffset.x * w;
        // A scale of 2 and an offset of 0.5 on a 64-texel width give u0 = 32 and u1 = 160, two
        // repeats.
        out.u1 = (m->mainTextureOffset.x + m->mainTextureScale.x) * w;
        out.v0 = m->mainTextureOffset.y * h;
        out.v1 = (m->mainTextureOffset.y + m->mainTextureScale.y) * h;
    }
    return true;
}

} // namespace nacre
