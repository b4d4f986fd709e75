/*
 * At start, gives a button its normal picture and makes it swap sprites for its other states,
 * throwing if the button or its image is missing.
 */
#include "shell/ui/ButtonBehaviourScript.h"

#include "engine/core/SceneObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"

#include <stdexcept>

namespace nacre {

void ButtonBehaviourScript::start()
{
    Button* b = button.get();
    if (!b)
        throw std::runtime_error("Failed to set up the button pictures of '" + sceneObject()->path() +
                                 "': no button is set.");
    // The image is looked up on the button's own object, which need not be the one carrying this
    // script.
    Image* image = b->sceneObject()->getComponent<Image>();
    if (!image)
        throw std::runtime_error("Failed to set up the button pictures of '" + b->sceneObject()->path() +
                                 "': the button has no image.");
    image->setSprite(normalSprite);
    b->transition = Transition::SpriteSwap;
    b->spriteState = SpriteState{highlightedSprite, pressedSprite, nullptr, disabledSprite};
    // The control may have shown a state already under its old settings.
    b->refreshState();
}

} // namespace nacre
