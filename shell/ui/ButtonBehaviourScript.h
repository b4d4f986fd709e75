// Sets up a button to show its state by swapping among four pictures given in the asset.
#pragma once

#include "engine/core/Component.h"
#include "engine/core/Object.h"
#include "engine/render/Sprite.h"

namespace nacre {

class Button;

class ButtonBehaviourScript : public Behaviour {
public:
    Handle<Button> button;
    SpritePtr normalSprite;
    SpritePtr highlightedSprite;
    SpritePtr pressedSprite;
    SpritePtr disabledSprite;

    void start() override;
};

} // namespace nacre
