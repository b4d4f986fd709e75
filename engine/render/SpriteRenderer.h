// Draws a sprite in the world: its rectangle of texture, sized by its pixels per unit around its
// pivot, in the renderer's colour (times the material's), mirrored on request. Animators set its
// colour and sprite as they set a UI image's.
#pragma once

#include "engine/render/Appearance.h"
#include "engine/render/Renderer.h"
#include "engine/render/Sprite.h"

namespace nacre {

class SpriteRenderer : public Renderer, public ColorTarget, public SpriteTarget {
public:
    const SpritePtr& sprite() const override { return m_sprite; }
    void setSprite(SpritePtr sprite) override { m_sprite = std::move(sprite); }
    Color color() const override { return m_color; }
    void setColor(Color c) override { m_color = c; }
    // Mirrors the drawing about the pivot, left to right or bottom to top.
    bool flipX = false;
    bool flipY = false;

    bool renderQuad(RenderQuad& out) const override;

private:
    SpritePtr m_sprite;
    Color m_color;
};

} // namespace nacre
