// What changes how something that draws looks: its colour and its sprite. Animation reaches
// drawing components only through these, so UI graphics and world sprite renderers are animated
// alike.
#pragma once

#include "engine/core/Math.h"
#include "engine/render/Sprite.h"

namespace nacre {

class ColorTarget {
public:
    virtual ~ColorTarget() = default;
    virtual Color color() const = 0;
    virtual void setColor(Color c) = 0;
};

class SpriteTarget {
public:
    virtual ~SpriteTarget() = default;
    virtual const SpritePtr& sprite() const = 0;
    virtual void setSprite(SpritePtr sprite) = 0;
};

} // namespace nacre
