// The UI toolkit's widgets in script: their main properties and events. An event is reached
// through its control (`button.onClick:AddListener(f)`), so a script holding it never outlives
// the control unnoticed.
#include "engine/lua/EngineBindings.h"
#include "engine/lua/LuaBinder.h"
#include "engine/lua/LuaDelegate.h"
#include "engine/lua/LuaState.h"
#include "engine/render/Sprite.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/LayoutGroup.h"
#include "engine/ui/LayoutRebuilder.h"
#include "engine/ui/RectNode.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"

#include <stdexcept>

namespace nacre {

namespace {

// One event of one control.
template <class... Args>
struct UiEventRef {
    Handle<Component> owner;
    UiEvent<Args...>* (*get)(Component*) = nullptr;

    UiEvent<Args...>& event() const
    {
        Component* c = owner.get();
        if (!c)
            throw std::runtime_error("the control has been destroyed");
        return *get(c);
    }
    int addListener(std::function<void(Args...)> f)
    {
        if (!f)
            throw std::runtime_error("a listener function expected");
        return event().addListener(std::move(f));
    }
    bool removeListener(int id) { return event().removeListener(id); }
    void removeAllListeners() { event().removeAllListeners(); }
    void invoke(Args... args) { event().invoke(args...); }
    double listenerCount() const { return double(event().listenerCount()); }
};

template <class E>
struct EventOf;
template <class... A>
struct EventOf<UiEvent<A...>> {
    using Ref = UiEventRef<A...>;
};

template <class C, auto Member>
auto eventRef(C& c)
{
    using E = std::remove_reference_t<decltype(c.*Member)>;
    using Ref = typename EventOf<E>::Ref;
    return Ref{Handle<Component>(&c), [](Component* o) -> E* { return &(static_cast<C*>(o)->*Member); }};
}

template <class... Args>
void bindEvent(LuaState& state, const char* name)
{
    using Ref = UiEventRef<Args...>;
    LuaClass<Ref>(state, name)
        .template method<&Ref::addListener>("AddListener")
        .template method<&Ref::removeListener>("RemoveListener")
        .template method<&Ref::removeAllListeners>("RemoveAllListeners")
        .template method<&Ref::invoke>("Invoke")
        .template readonly<&Ref::listenerCount>("listenerCount");
}

} // namespace

void bindUiTypes(LuaState& state)
{
    bindEvent<>(state, "UiEvent");
    bindEvent<bool>(state, "UiEventBool");
    bindEvent<float>(state, "UiEventFloat");
    bindEvent<std::string>(state, "UiEventString");
    bindEvent<Vector2>(state, "UiEventVector2");

    LuaClass<Graphic, Behaviour>(state, "Graphic")
        .property<&Graphic::color, &Graphic::setColor>("color")
        .property<&Graphic::raycastTarget>("raycastTarget")
        .readonly<&Graphic::rectNode>("rectNode")
        .readonly<&Graphic::canvas>("canvas")
        .method<&Graphic::setLayoutDirty>("SetLayoutDirty");

    LuaClass<Image, Graphic>(state, "Image")
        .property<&Image::sprite, &Image::setSprite>("sprite")
        .property<&Image::overrideSprite, &Image::setOverrideSprite>("overrideSprite")
        .property<&Image::type>("type")
        .property<&Image::preserveAspect>("preserveAspect")
        .property<&Image::fillCenter>("fillCenter")
        .property<&Image::fillMethod>("fillMethod")
        .property<&Image::fillOrigin>("fillOrigin")
        .property<&Image::fillClockwise>("fillClockwise")
        .property<&Image::fillAmount, &Image::setFillAmount>("fillAmount")
        .method<&Image::setNativeSize>("SetNativeSize");
    LuaEnum<ImageType>(state, "ImageType")
        .value("Simple", ImageType::Simple)
        .value("Sliced", ImageType::Sliced)
        .value("Filled", ImageType::Filled);
    LuaEnum<FillMethod>(state, "FillMethod")
        .value("Horizontal", FillMethod::Horizontal)
        .value("Vertical", FillMethod::Vertical)
        .value("Radial90", FillMethod::Radial90)
        .value("Radial180", FillMethod::Radial180)
        .value("Radial360", FillMethod::Radial360);

    LuaClass<Text, Graphic>(state, "Text")
        .property<&Text::text, [](Text& t, const std::string& s) { t.setText(s); }>("text")
        .property<&Text::font, [](Text& t, const std::string& s) { t.setFont(s); }>("font")
        .property<&Text::fontSize, &Text::setFontSize>("fontSize")
        .property<&Text::alignment>("alignment")
        .property<&Text::lineSpacing>("lineSpacing")
        .readonly<&Text::preferredWidth>("preferredWidth")
        .readonly<&Text::preferredHeight>("preferredHeight");
    LuaEnum<Alignment>(state, "TextAnchor")
        .value("UpperLeft", Alignment::UpperLeft)
        .value("UpperCenter", Alignment::UpperCenter)
        .value("UpperRight", Alignment::UpperRight)
        .value("MiddleLeft", Alignment::MiddleLeft)
        .value("MiddleCenter", Alignment::MiddleCenter)
        .value("MiddleRight", Alignment::MiddleRight)
        .value("LowerLeft", Alignment::LowerLeft)
        .value("LowerCenter", Alignment::LowerCenter)
        .value("LowerRight", Alignment::LowerRight);

    LuaClass<Outline, Behaviour>(state, "Outline")
        .property<&Outline::effectColor>("effectColor")
        .property<&Outline::effectDistance>("effectDistance")
        .property<&Outline::useGraphicAlpha>("useGraphicAlpha");

    LuaClass<Selectable, Behaviour>(state, "Selectable")
        .property<&Selectable::interactable, &Selectable::setInteractable>("interactable")
        .readonly<&Selectable::isInteractable>("isInteractable")
        .property<[](const Selectable& s) { return s.targetGraphic.get(); },
                  [](Selectable& s, Graphic* g) { s.targetGraphic = g; }>("targetGraphic")
        .readonly<&Selectable::image>("image")
        .method<&Selectable::select>("Select");

    LuaClass<Button, Selectable>(state, "Button").readonly<&eventRef<Button, &Button::onClick>>("onClick");

    LuaClass<Toggle, Selectable>(state, "Toggle")
        .property<&Toggle::isOn, &Toggle::setIsOn>("isOn")
        .method<&Toggle::setIsOnWithoutNotify>("SetIsOnWithoutNotify")
        .readonly<&eventRef<Toggle, &Toggle::onValueChanged>>("onValueChanged");

    LuaClass<Slider, Selectable>(state, "Slider")
        .property<&Slider::value, &Slider::setValue>("value")
        .property<&Slider::minValue, &Slider::setMinValue>("minValue")
        .property<&Slider::maxValue, &Slider::setMaxValue>("maxValue")
        .property<&Slider::wholeNumbers, &Slider::setWholeNumbers>("wholeNumbers")
        .property<&Slider::normalizedValue, &Slider::setNormalizedValue>("normalizedValue")
        .method<&Slider::setValueWithoutNotify>("SetValueWithoutNotify")
        .readonly<&eventRef<Slider, &Slider::onValueChanged>>("onValueChanged");

    LuaClass<InputField, Selectable>(state, "InputField")
        .property<&InputField::text, [](InputField& f, const std::string& s) { f.setText(s); }>("text")
        .method<[](InputField& f, const std::string& s) { f.setTextWithoutNotify(s); }>("SetTextWithoutNotify")
        .property<&InputField::characterLimit, &InputField::setCharacterLimit>("characterLimit")
        .property<&InputField::contentType>("contentType")
        .property<&InputField::lineType>("lineType")
        .property<&InputField::readOnly>("readOnly")
        .readonly<&InputField::isFocused>("isFocused")
        .readonly<&eventRef<InputField, &InputField::onValueChanged>>("onValueChanged")
        .readonly<&eventRef<InputField, &InputField::onEndEdit>>("onEndEdit");
    LuaEnum<ContentType>(state, "ContentType")
        .value("Standard", ContentType::Standard)
        .value("Autocorrected", ContentType::Autocorrected)
        .value("IntegerNumber", ContentType::IntegerNumber)
        .value("DecimalNumber", ContentType::DecimalNumber)
        .value("Alphanumeric", ContentType::Alphanumeric)
        .value("Name", ContentType::Name)
        .value("EmailAddress", ContentType::EmailAddress)
        .value("Password", ContentType::Password)
        .value("Pin", ContentType::Pin);
    LuaEnum<LineType>(state, "LineType")
        .value("SingleLine", LineType::SingleLine)
        .value("MultiLineSubmit", LineType::MultiLineSubmit)
        .value("MultiLineNewline", LineType::MultiLineNewline);

    LuaClass<CanvasGroup, Behaviour>(state, "CanvasGroup")
        .property<&CanvasGroup::alpha, &CanvasGroup::setAlpha>("alpha")
        .property<&CanvasGroup::interactable>("interactable")
        .property<&CanvasGroup::blocksRaycasts>("blocksRaycasts")
        .property<&CanvasGroup::ignoreParentGroups>("ignoreParentGroups");

    LuaClass<Canvas, Behaviour>(state, "Canvas")
        .property<&Canvas::sortingOrder>("sortingOrder")
        .readonly<&Canvas::scaleFactor>("scaleFactor")
        .readonly<&Canvas::isRootCanvas>("isRootCanvas")
        .readonly<&Canvas::rootCanvas>("rootCanvas")
        .readonly<&Canvas::rectNode>("rectNode");

    LuaClass<CanvasScaler, Behaviour>(state, "CanvasScaler")
        .property<&CanvasScaler::uiScaleMode>("uiScaleMode")
        .property<&CanvasScaler::scaleFactor>("scaleFactor")
        .property<&CanvasScaler::referenceResolution>("referenceResolution")
        .property<&CanvasScaler::screenMatchMode>("screenMatchMode")
        .property<&CanvasScaler::matchWidthOrHeight>("matchWidthOrHeight");
    LuaEnum<ScaleMode>(state, "ScaleMode")
        .value("ConstantPixelSize", ScaleMode::ConstantPixelSize)
        .value("ScaleWithScreenSize", ScaleMode::ScaleWithScreenSize);

    LuaClass<ScrollRect, Behaviour>(state, "ScrollRect")
        .property<[](const ScrollRect& s) { return s.content.get(); }, [](ScrollRect& s, RectNode* r) { s.content = r; }>(
            "content")
        .property<[](const ScrollRect& s) { return s.viewport.get(); },
                  [](ScrollRect& s, RectNode* r) { s.viewport = r; }>("viewport")
        .property<&ScrollRect::horizontal>("horizontal")
        .property<&ScrollRect::vertical>("vertical")
        .property<&ScrollRect::inertia>("inertia")
        .property<&ScrollRect::elasticity>("elasticity")
        .property<&ScrollRect::decelerationRate>("decelerationRate")
        .property<&ScrollRect::scrollSensitivity>("scrollSensitivity")
        .property<&ScrollRect::velocity, &ScrollRect::setVelocity>("velocity")
        .property<&ScrollRect::normalizedPosition, &ScrollRect::setNormalizedPosition>("normalizedPosition")
        .readonly<[](const ScrollRect& s) { return s.normalizedPosition().x; }>("horizontalNormalizedPosition")
        .readonly<[](const ScrollRect& s) { return s.normalizedPosition().y; }>("verticalNormalizedPosition")
        .method<&ScrollRect::stopMovement>("StopMovement")
        .readonly<&ScrollRect::isDragging>("isDragging")
        .readonly<&eventRef<ScrollRect, &ScrollRect::onValueChanged>>("onValueChanged");

    LuaClass<LayoutGroup, Behaviour>(state, "LayoutGroup")
        .property<&LayoutGroup::spacing>("spacing")
        .property<&LayoutGroup::childAlignment>("childAlignment")
        .property<&LayoutGroup::childControlWidth>("childControlWidth")
        .property<&LayoutGroup::childControlHeight>("childControlHeight")
        .property<&LayoutGroup::childForceExpandWidth>("childForceExpandWidth")
        .property<&LayoutGroup::childForceExpandHeight>("childForceExpandHeight");
    LuaClass<HorizontalLayoutGroup, LayoutGroup>(state, "HorizontalLayoutGroup");
    LuaClass<VerticalLayoutGroup, LayoutGroup>(state, "VerticalLayoutGroup");
    LuaClass<ContentSizeFitter, Behaviour>(state, "ContentSizeFitter")
        .property<&ContentSizeFitter::horizontalFit>("horizontalFit")
        .property<&ContentSizeFitter::verticalFit>("verticalFit");
    LuaEnum<FitMode>(state, "FitMode")
        .value("Unconstrained", FitMode::Unconstrained)
        .value("MinSize", FitMode::MinSize)
        .value("PreferredSize", FitMode::PreferredSize);

    struct LayoutRebuilderLib {};
    LuaClass<LayoutRebuilderLib>(state, "LayoutRebuilder")
        .function<[](RectNode* r) { LayoutRebuilder::forceRebuildLayoutImmediate(r); }>("ForceRebuildLayoutImmediate")
        .function<[](RectNode* r) { LayoutRebuilder::markLayoutForRebuild(r); }>("MarkLayoutForRebuild");
}

} // namespace nacre
