// Base of the controls: whether it takes input, and how it shows its state (normal,
// highlighted, pressed, selected, disabled) by tinting its target graphic or swapping its sprite.
#pragma once

#include "engine/core/Component.h"
#include "engine/render/Sprite.h"
#include "engine/ui/EventHandlers.h"

#include <span>

namespace nacre {

class Graphic;
class Image;

enum class Transition { None, ColorTint, SpriteSwap };
std::span<const char* const> enumNames(Transition);
enum class SelectionState { Normal, Highlighted, Pressed, Selected, Disabled };
std::span<const char* const> enumNames(SelectionState);

struct ColorBlock {
    Color normalColor{1, 1, 1, 1};
    Color highlightedColor{0.96f, 0.96f, 0.96f, 1};
    Color pressedColor{0.78f, 0.78f, 0.78f, 1};
    Color selectedColor{0.96f, 0.96f, 0.96f, 1};
    Color disabledColor{0.78f, 0.78f, 0.78f, 0.5f};
    float colorMultiplier = 1;
    float fadeDuration = 0.1f;
};

// None for a state shows the image's own sprite.
struct SpriteState {
    SpritePtr highlightedSprite;
    SpritePtr pressedSprite;
    SpritePtr selectedSprite;
    SpritePtr disabledSprite;
};

class Selectable : public Behaviour,
                   public PointerDownHandler,
                   public PointerUpHandler,
                   public PointerEnterHandler,
                   public PointerExitHandler,
                   public SelectHandler,
                   public DeselectHandler {
public:
    bool interactable() const { return m_interactable; }
    void setInteractable(bool v);
    // Interactable itself and allowed by every canvas group above it.
    bool isInteractable() const;

    Transition transition = Transition::ColorTint;
    Handle<Graphic> targetGraphic;
    ColorBlock colors;
    SpriteState spriteState;
    Image* image() const;

    SelectionState currentState() const;
    bool isPointerInside() const { return m_pointerInside; }
    bool isPointerDown() const { return m_pointerDown; }
    bool hasSelection() const { return m_hasSelection; }
    // Selects this control in the event system (it then takes text input, if it can).
    void select();
    // Shows the current state again at once (after the transition or its sprites changed).
    void refreshState() { evaluateState(true); }

    void awake() override;
    void onEnable() override;
    void onDisable() override;
    void update() override;

    void onPointerDown(PointerEvent& e) override;
    void onPointerUp(PointerEvent& e) override;
    void onPointerEnter(PointerEvent& e) override;
    void onPointerExit(PointerEvent& e) override;
    void onSelect() override;
    void onDeselect() override;

protected:
    // Shows the state now (instant) or fading over the colour block's duration.
    void evaluateState(bool instant);
    virtual void onStateChanged(SelectionState) {}

private:
    void applyState(SelectionState s, bool instant);
    bool m_interactable = true;
    bool m_pointerInside = false;
    bool m_pointerDown = false;
    bool m_hasSelection = false;
    bool m_lastInteractable = true;
    SelectionState m_shown = SelectionState::Normal;
    bool m_everShown = false;
    // Tint fade in progress.
    Color m_fadeFrom, m_fadeTo;
    float m_fadeTime = 0, m_fadeDuration = 0;
};

} // namespace nacre
