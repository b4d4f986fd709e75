// A region of a texture drawn as one picture: its rectangle in texture pixels (from the
// bottom-left), the pivot inside that rectangle (0..1, (0, 0) is the lower-left corner), how many
// pixels make one world unit, and the nine-slice border (left, bottom, right, top, in pixels).
#pragma once

#include "engine/core/Asset.h"
#include "engine/core/Math.h"
#include "engine/render/Texture2D.h"

#include <memory>

namespace nacre {

class Sprite : public Asset {
public:
    static constexpr const char* kKind = "sprite";
    const char* kind() const override { return kKind; }

    static constexpr float kDefaultPixelsPerUnit = 100.0f;

    // Throws std::invalid_argument when the texture is missing, the rectangle does not lie inside
    // it, or pixels per unit is not positive.
    static std::shared_ptr<Sprite> create(Texture2DPtr texture, Rect rect, Vector2 pivot = {0.5f, 0.5f},
                                          float pixelsPerUnit = kDefaultPixelsPerUnit, Vector4 border = {});
    // The whole texture, pivot at the lower-left corner.
    static std::shared_ptr<Sprite> fromTexture(Texture2DPtr texture, float pixelsPerUnit = kDefaultPixelsPerUnit,
                                               Vector4 border = {});

    const Texture2DPtr& texture() const { return m_texture; }
    const Rect& rect() const { return m_rect; }
    const Vector2& pivot() const { return m_pivot; }
    float pixelsPerUnit() const { return m_pixelsPerUnit; }
    const Vector4& border() const { return m_border; }
    // Size in pixels, the native size an image takes for this sprite.
    Vector2 size() const { return {m_rect.width, m_rect.height}; }
    // The rectangle in stored row order (y from the top row), which is how pixels are indexed.
    Rect pixelRect() const;

protected:
    void onDestroyed() override { m_texture.reset(); }

private:
    Texture2DPtr m_texture;
    Rect m_rect;
    Vector2 m_pivot;
    float m_pixelsPerUnit = kDefaultPixelsPerUnit;
    Vector4 m_border;
};

using SpritePtr = std::shared_ptr<Sprite>;

} // namespace nacre
