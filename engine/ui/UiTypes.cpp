/*
 * Tells the component registry which names scene data may use for the UI components and which
 * member or accessor each name reaches, then hooks the UI into the frame. registerUiTypes() runs
 * the four groups once, then adds an input hook and a render hook. An entry made with property()
 * goes through a getter and a setter, one made with field() points straight at a member. The order
 * of entries can matter, as the slider shows, and a base type registered here comes before the
 * types that name it.
 */
#include "engine/ui/UiTypes.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Player.h"
#include "engine/render/Camera.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/RawImage.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"
#include "engine/ui/LayoutGroup.h"
#include "engine/ui/RectMask.h"
#include "engine/ui/RecyclingScrollView.h"
#include "engine/ui/RectNode.h"
#include "engine/ui/Slider.h"

namespace nacre {

// [left, right, top, bottom], or an object with those members.
template <>
struct ValueTraits<Padding> {
    // The same order that the array form in from() expects, so a written padding reads back
    // unchanged.
    static Value to(const Padding& p) { return Value::Array{p.left, p.right, p.top, p.bottom}; }
    static void from(const Value& v, Padding& out)
    {
        // In the object form a missing key keeps the value the field already has, and a fraction
        // is cut toward zero: {"left": 7.9} sets left to 7 and leaves the other three alone. A
        // member that is not a number throws, after any earlier ones were already stored.
        if (v.isObject()) {
            auto get = [&](const char* key, int& field) {
                if (const Value* m = v.find(key)) {
                    if (!m->isNumber())
                        throw FieldError(std::string("'") + key + "': expected a number, got " + m->typeName());
                    field = int(m->asNumber());
                }
            };
            get("left", out.left), get("right", out.right), get("top", out.top), get("bottom", out.bottom);
            return;
        }
        // The array form replaces all four sides at once: [4, 8, 2.9, 2] becomes left 4, right 8,
        // top 2, bottom 2. The result is written only after the read, so a throw there leaves it
        // as it was.
        float f[4] = {0, 0, 0, 0};
        detail::readFloats(v, f, 4, 4, "4 numbers (left, right, top, bottom)");
        out = {int(f[0]), int(f[1]), int(f[2]), int(f[3])};
    }
};

namespace {

void registerLayout()
{
    // Each value goes through its setter, so RectNode can react to a change while loading. The key
    // "position" reaches the local position, not a world one.
    ComponentRegistry::add<RectNode, Node>("RectNode")
        .property<RectNode, Vector3>("position", &RectNode::localPosition, &RectNode::setLocalPosition)
        .property<RectNode, Vector2>("anchorMin", &RectNode::anchorMin, &RectNode::setAnchorMin)
        .property<RectNode, Vector2>("anchorMax", &RectNode::anchorMax, &RectNode::setAnchorMax)
        .property<RectNode, Vector2>("pivot", &RectNode::pivot, &RectNode::setPivot)
        .property<RectNode, Vector2>("anchoredPosition", &RectNode::anchoredPosition, &RectNode::setAnchoredPosition)
        .property<RectNode, Vector2>("sizeDelta", &RectNode::sizeDelta, &RectNode::setSizeDelta);
    ComponentRegistry::add<Canvas>("Canvas")
        .field("sortingOrder", &Canvas::sortingOrder)
        .field("renderMode", &Canvas::renderMode)
        .field("worldCamera", &Canvas::worldCamera)
        .field("planeDistance", &Canvas::planeDistance);
    ComponentRegistry::add<CanvasScaler>("CanvasScaler")
        .field("uiScaleMode", &CanvasScaler::uiScaleMode)
        .field("scaleFactor", &CanvasScaler::scaleFactor)
        .field("referenceResolution", &CanvasScaler::referenceResolution)
        .field("screenMatchMode", &CanvasScaler::screenMatchMode)
        .field("matchWidthOrHeight", &CanvasScaler::matchWidthOrHeight)
        .field("referencePixelsPerUnit", &CanvasScaler::referencePixelsPerUnit);
    ComponentRegistry::add<CanvasGroup>("CanvasGroup")
        .property<CanvasGroup, float>("alpha", &CanvasGroup::alpha, &CanvasGroup::setAlpha)
        .field("interactable", &CanvasGroup::interactable)
        .field("blocksRaycasts", &CanvasGroup::blocksRaycasts)
        .field("ignoreParentGroups", &CanvasGroup::ignoreParentGroups);
    ComponentRegistry::add<RectMask>("RectMask");
    // The last key differs from its member: layoutPriority in the data is LayoutElement::priority
    // in code, so renaming either one does not carry over to the other.
    ComponentRegistry::add<LayoutElement>("LayoutElement")
        .field("ignoreLayout", &LayoutElement::ignoreLayout)
        .property<LayoutElement, float>("minWidth", &LayoutElement::minWidth, &LayoutElement::setMinWidth)
        .property<LayoutElement, float>("minHeight", &LayoutElement::minHeight, &LayoutElement::setMinHeight)
        .property<LayoutElement, float>("preferredWidth", &LayoutElement::preferredWidth, &LayoutElement::setPreferredWidth)
        .property<LayoutElement, float>("preferredHeight", &LayoutElement::preferredHeight, &LayoutElement::setPreferredHeight)
        .property<LayoutElement, float>("flexibleWidth", &LayoutElement::flexibleWidth, &LayoutElement::setFlexibleWidth)
        .property<LayoutElement, float>("flexibleHeight", &LayoutElement::flexibleHeight, &LayoutElement::setFlexibleHeight)
        .field("layoutPriority", &LayoutElement::priority);
    // The padding entry uses the ValueTraits<Padding> specialization above, which has to be
    // declared before this first use of it.
    ComponentRegistry::add<LayoutGroup>("LayoutGroup")
        .field("padding", &LayoutGroup::padding)
        .field("spacing", &LayoutGroup::spacing)
        .field("childAlignment", &LayoutGroup::childAlignment)
        .field("childControlWidth", &LayoutGroup::childControlWidth)
        .field("childControlHeight", &LayoutGroup::childControlHeight)
        .field("childForceExpandWidth", &LayoutGroup::childForceExpandWidth)
        .field("childForceExpandHeight", &LayoutGroup::childForceExpandHeight);
    // The second type argument names the base, whose entries are not repeated; neither direction
    // adds any of its own.
    ComponentRegistry::add<HorizontalLayoutGroup, LayoutGroup>("HorizontalLayoutGroup");
    ComponentRegistry::add<VerticalLayoutGroup, LayoutGroup>("VerticalLayoutGroup");
    ComponentRegistry::add<ContentSizeFitter>("ContentSizeFitter")
        .field("horizontalFit", &ContentSizeFitter::horizontalFit)
        .field("verticalFit", &ContentSizeFitter::verticalFit);
}

void registerGraphics()
{
    ComponentRegistry::add<Graphic>("Graphic")
        .property<Graphic, Color>("color", &Graphic::color, &Graphic::setColor)
        .property<Graphic, bool>("raycastTarget", &Graphic::raycastTarget, &Graphic::setRaycastTarget);
    ComponentRegistry::add<Image, Graphic>("Image")
        .property<Image, SpritePtr>("sprite", &Image::sprite, &Image::setSprite)
        .field("imageType", &Image::type) // "type" names the component itself in scene files
        .field("preserveAspect", &Image::preserveAspect)
        .field("fillCenter", &Image::fillCenter)
        .field("fillMethod", &Image::fillMethod)
        .field("fillOrigin", &Image::fillOrigin)
        .field("fillClockwise", &Image::fillClockwise)
        .property<Image, float>("fillAmount", &Image::fillAmount, &Image::setFillAmount);
    ComponentRegistry::add<RawImage, Graphic>("RawImage")
        .property<RawImage, Texture2DPtr>("texture", &RawImage::texture, &RawImage::setTexture)
        .field("uvRect", &RawImage::uvRect);
    // The string, font and size go through setters; the alignment, line spacing and overflow modes
    // are written directly.
    ComponentRegistry::add<Text, Graphic>("Text")
        .property<Text, std::string>("text", &Text::text, &Text::setText)
        .property<Text, std::string>("font", &Text::font, &Text::setFont)
        .property<Text, int>("fontSize", &Text::fontSize, &Text::setFontSize)
        .field("alignment", &Text::alignment)
        .field("lineSpacing", &Text::lineSpacing)
        .field("horizontalOverflow", &Text::horizontalOverflow)
        .field("verticalOverflow", &Text::verticalOverflow);
    ComponentRegistry::add<Outline>("Outline")
        .field("effectColor", &Outline::effectColor)
        .field("effectDistance", &Outline::effectDistance)
        .field("useGraphicAlpha", &Outline::useGraphicAlpha);
}

// Builds the getter and setter for one member of a Selectable's colors. A pointer to member of
// Selectable cannot reach a value one struct deeper, so the lambdas hold a pointer into ColorBlock
// and apply it to s.colors. T follows from the member: Color for normalColor, float for
// fadeDuration.
template <class T>
auto colorOf(T ColorBlock::*member)
{
    return std::pair{[member](const Selectable& s) { return s.colors.*member; },
                     [member](Selectable& s, T v) { s.colors.*member = v; }};
}

// Does for spriteState what colorOf does for colors; with a single value type it needs no
// template.
auto spriteOf(SpritePtr SpriteState::*member)
{
    return std::pair{[member](const Selectable& s) { return s.spriteState.*member; },
                     [member](Selectable& s, SpritePtr v) { s.spriteState.*member = std::move(v); }};
}

void registerControls()
{
    // The reference is kept because the loops below add more entries to the same type; its last
    // use comes before the next add().
    auto& selectable = ComponentRegistry::add<Selectable>("Selectable");
    selectable.property<Selectable, bool>("interactable", &Selectable::interactable, &Selectable::setInteractable)
        .field("transition", &Selectable::transition)
        .field("targetGraphic", &Selectable::targetGraphic);
    // Gives each color a flat key on the control, so data says "pressedColor" beside
    // "interactable" with no nested object. The first element spells out std::pair to fix the
    // element type that the braces after it convert to.
    for (auto [name, member] : {std::pair{"normalColor", &ColorBlock::normalColor},
                                {"highlightedColor", &ColorBlock::highlightedColor},
                                {"pressedColor", &ColorBlock::pressedColor},
                                {"selectedColor", &ColorBlock::selectedColor},
                                {"disabledColor", &ColorBlock::disabledColor}}) {
        auto [get, set] = colorOf(member);
        selectable.property<Selectable, Color>(name, get, set);
    }
    // The floats need a list of their own, since the elements of one braced list share a type and
    // these members are float, not Color.
    for (auto [name, member] : {std::pair{"colorMultiplier", &ColorBlock::colorMultiplier},
                                {"fadeDuration", &ColorBlock::fadeDuration}}) {
        auto [get, set] = colorOf(member);
        selectable.property<Selectable, float>(name, get, set);
    }
    for (auto [name, member] : {std::pair{"highlightedSprite", &SpriteState::highlightedSprite},
                                {"pressedSprite", &SpriteState::pressedSprite},
                                {"selectedSprite", &SpriteState::selectedSprite},
                                {"disabledSprite", &SpriteState::disabledSprite}}) {
        auto [get, set] = spriteOf(member);
        selectable.property<Selectable, SpritePtr>(name, get, set);
    }
    ComponentRegistry::add<Button, Selectable>("Button").field("onClick", &Button::onClick);
    // Loading isOn uses the silent setter, so reading a scene updates the check graphic without
    // running the onValueChanged calls. The event entry carries only persistent calls; listeners
    // added at run time are not part of the data.
    ComponentRegistry::add<Toggle, Selectable>("Toggle")
        .field("graphic", &Toggle::graphic)
        .property<Toggle, bool>("isOn", &Toggle::isOn, &Toggle::setIsOnWithoutNotify)
        .field("onValueChanged", &Toggle::onValueChanged);
    // Value last: it is clamped by the limits before it.
    ComponentRegistry::add<Slider, Selectable>("Slider")
        .field("direction", &Slider::direction)
        .field("fillRect", &Slider::fillRect)
        .field("handleRect", &Slider::handleRect)
        .property<Slider, float>("minValue", &Slider::minValue, &Slider::setMinValue)
        .property<Slider, float>("maxValue", &Slider::maxValue, &Slider::setMaxValue)
        .property<Slider, bool>("wholeNumbers", &Slider::wholeNumbers, &Slider::setWholeNumbers)
        .property<Slider, float>("value", &Slider::value, &Slider::setValueWithoutNotify)
        .field("onValueChanged", &Slider::onValueChanged);
    // The text is set silently, like the toggle's state and the slider's value, so a load does not
    // report an edit. The character limit is listed ahead of the text it applies to.
    ComponentRegistry::add<InputField, Selectable>("InputField")
        .field("textComponent", &InputField::textComponent)
        .field("placeholder", &InputField::placeholder)
        .field("contentType", &InputField::contentType)
        .field("lineType", &InputField::lineType)
        .property<InputField, int>("characterLimit", &InputField::characterLimit, &InputField::setCharacterLimit)
        .field("readOnly", &InputField::readOnly)
        .property<InputField, std::string>("text", &InputField::text, &InputField::setTextWithoutNotify)
        .field("onValueChanged", &InputField::onValueChanged)
        .field("onEndEdit", &InputField::onEndEdit);
}

void registerScrolling()
{
    ComponentRegistry::add<ScrollRect>("ScrollRect")
        .field("content", &ScrollRect::content)
        .field("viewport", &ScrollRect::viewport)
        .field("horizontal", &ScrollRect::horizontal)
        .field("vertical", &ScrollRect::vertical)
        .field("movementType", &ScrollRect::movementType)
        .field("elasticity", &ScrollRect::elasticity)
        .field("inertia", &ScrollRect::inertia)
        .field("decelerationRate", &ScrollRect::decelerationRate)
        .field("scrollSensitivity", &ScrollRect::scrollSensitivity)
        .field("onValueChanged", &ScrollRect::onValueChanged);
    // Adds its own keys to those of ScrollRect; spacing and padding belong to this type and are
    // unrelated to LayoutGroup's entries of the same names.
    ComponentRegistry::add<RecyclingScrollView, ScrollRect>("RecyclingScrollView")
        .field("scrollDirection", &RecyclingScrollView::scrollDirection)
        .field("spacing", &RecyclingScrollView::spacing)
        .field("padding", &RecyclingScrollView::padding);
    ComponentRegistry::add<ScrollCellView>("ScrollCellView").field("cellIdentifier", &ScrollCellView::cellIdentifier);
}

} // namespace

void registerUiTypes()
{
    // A second run would add both frame hooks again, so the flag limits the whole setup to the
    // first call. It is set before the work, so a nested call during registration returns at once.
    static bool done = false;
    if (done)
        return;
    done = true;
    registerLayout();
    registerGraphics();
    registerControls();
    registerScrolling();
    // The event system is looked up inside the lambda, on each frame, not captured when the hook
    // is added.
    Player::addHook(FramePhase::Input, [] { EventSystem::get().process(); });
    // Layout settles before anything draws; the renderer's own hook is added later and runs after.
    Player::addHook(FramePhase::Render, [] { Canvas::updateCanvases(); });
}

} // namespace nacre
