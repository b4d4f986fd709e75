/*
 * Turns a sprite into a quad in the node's local units, with texture coordinates in pixels; when
 * there is nothing to draw, the output is left untouched.
 */
#include "engine/render/SpriteRenderer.h"

#include <utility>

namespace nacre {

bool SpriteRenderer::renderQuad(RenderQuad& out) const
{
    const Sprite* s = m_sprite.get();
    if (!s || s->isDestroyed() || !s->texture() || s->texture()->isDestroyed())
        return false;
    const Rect& r = s->rect();
    if (r.width <= 0 || r.height <= 0)
        return false;
    // A width of 200 at 100 pixels per unit with pivot 0.25 spans -0.5 to 1.5.
    float ppu = s->pixelsPerUnit();
    Vector2 size{r.width / ppu, r.height / ppu};
    out.min = {-s->pivot().x * size.x, -s->pivot().y * size.y};
    out.max = out.min + size;
    out.u0 = r.x, out.u1 = r.xMax(), out.v0 = r.y, out.v1 = r.yMax();
    // That span flips to -1.5 to 0.5; swapping the ends keeps min below max, and swapping u
    // mirrors the picture.
    if (flipX) {
        out.min.x = -out.min.x, out.max.x = -out.max.x;
        std::swap(out.min.x, out.max.x);
        std::swap(out.u0, out.u1);
    }
    if (flipY) {
        out.min.y = -out.min.y, out.max.y = -out.max.y;
        std::swap(out.min.y, out.max.y);
        std::swap(out.v0, out.v1);
    }
    out.texture = s->texture().get();
    out.tiled = false;
    out.color = m_color;
    return true;
}

} // namespace nacre
