/*
 * Sprites are validated once, in create, which fromTexture also goes through. Their rectangles
 * count from the bottom of the texture while its rows are stored from the top, and pixelRect
 * converts between the two.
 */
#include "engine/render/Sprite.h"

#include <stdexcept>
#include <string>

namespace nacre {

std::shared_ptr<Sprite> Sprite::create(Texture2DPtr texture, Rect rect, Vector2 pivot, float pixelsPerUnit,
                                       Vector4 border)
{
    if (!texture)
        throw std::invalid_argument("a sprite needs a texture");
    const float w = float(texture->width()), h = float(texture->height());
    // Written so that NaN fails too.
    if (!(rect.x >= 0 && rect.y >= 0 && rect.width >= 0 && rect.height >= 0 && rect.xMax() <= w && rect.yMax() <= h))
        throw std::invalid_argument("the sprite rectangle (" + std::to_string(rect.x) + ", " + std::to_string(rect.y) +
                                    ", " + std::to_string(rect.width) + ", " + std::to_string(rect.height) +
                                    ") does not lie inside the texture of " + std::to_string(texture->width()) +
                                    " x " + std::to_string(texture->height()) + " pixels");
    // Negated like the rectangle test, so NaN is refused; later code divides by this value.
    if (!(pixelsPerUnit > 0))
        throw std::invalid_argument("pixels per unit must be above zero");
    if (!(border.x >= 0 && border.y >= 0 && border.z >= 0 && border.w >= 0))
        throw std::invalid_argument("a sprite border cannot be negative");
    auto sprite = std::make_shared<Sprite>();
    // Moved only after the checks, whose messages still read the texture's size.
    sprite->m_texture = std::move(texture);
    sprite->m_rect = rect;
    sprite->m_pivot = pivot;
    sprite->m_pixelsPerUnit = pixelsPerUnit;
    sprite->m_border = border;
    return sprite;
}

std::shared_ptr<Sprite> Sprite::fromTexture(Texture2DPtr texture, float pixelsPerUnit, Vector4 border)
{
    // Tested here as well, because the size is read before create can make its own check.
    if (!texture)
        throw std::invalid_argument("a sprite needs a texture");
    Rect whole(0, 0, float(texture->width()), float(texture->height()));
    return create(std::move(texture), whole, {0, 0}, pixelsPerUnit, border);
}

Rect Sprite::pixelRect() const
{
    // In a texture 100 high, a rectangle at y 10 with height 30 tops out at 40, so its first
    // stored row is 60.
    const float h = m_texture ? float(m_texture->height()) : 0.0f;
    return {m_rect.x, h - m_rect.yMax(), m_rect.width, m_rect.height};
}

} // namespace nacre
