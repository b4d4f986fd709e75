// A UI picture: a sprite drawn whole, nine-sliced by its border, or partly filled (horizontal,
// vertical or radial), in a colour; a plain colour rectangle when it has no sprite.
#pragma once

#include "engine/render/Sprite.h"
#include "engine/ui/Graphic.h"

#include <span>

namespace nacre {

enum class ImageType { Simple, Sliced, Filled };
enum class FillMethod { Horizontal, Vertical, Radial90, Radial180, Radial360 };
std::span<const char* const> enumNames(ImageType);
std::span<const char* const> enumNames(FillMethod);

class Image : public Graphic, public SpriteTarget {
public:
    const SpritePtr& sprite() const override { return m_sprite; }
    void setSprite(SpritePtr sprite) override;
    // Shown instead of the sprite while set (state transitions of controls use it).
    const SpritePtr& overrideSprite() const { return m_overrideSprite; }
    void setOverrideSprite(SpritePtr sprite);
    // What is drawn: the override, else the sprite; null when that sprite's bundle took it away.
    SpritePtr activeSprite() const;

    ImageType type = ImageType::Simple;
    bool preserveAspect = false;
    bool fillCenter = true;
    FillMethod fillMethod = FillMethod::Horizontal;
    // Horizontal: 0 left, 1 right. Vertical: 0 bottom, 1 top. Radial90: the corner, 0 lower-left
    // then clockwise. Radial180: the edge, 0 bottom, 1 left, 2 top, 3 right. Radial360: where
    // the sweep starts, 0 bottom, 1 right, 2 top, 3 left.
    int fillOrigin = 0;
    bool fillClockwise = true;
    float fillAmount() const { return m_fillAmount; }
    void setFillAmount(float amount);

    // Sprite pixels per canvas unit: the sprite's own figure over the canvas's reference.
    float pixelsPerUnit() const;
    // Makes the rect the sprite's size in canvas units (anchors drawn together at their minimum).
    void setNativeSize();

    float preferredWidth() const override;
    float preferredHeight() const override;
    void populateMesh(UiMesh& mesh) const override;
    std::shared_ptr<Texture2D> mainTexture() const override;

private:
    Rect drawingRect(const Sprite* sprite) const;
    SpritePtr m_sprite;
    SpritePtr m_overrideSprite;
    float m_fillAmount = 1;
};

} // namespace nacre
