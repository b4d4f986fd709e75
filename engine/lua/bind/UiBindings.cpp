// The UI toolkit's widgets in script: their main properties and events. An event is reached
// through its control (`button.onClick:AddListener(f)`), so a script holding it never outlives
// the control unnoticed.
#include "engine/lua/EngineBindings.h"
#include "engine/lua/LuaBinder.h"
#include "engine/lua/LuaDelegate.h"
#include "engine/lua/LuaState.h"
#include "engine/render/Camera.h"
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
#include "engine/ui/RawImage.h"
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
    // The control is looked up through this handle on each use. event() counts on get() giving
    // null once the control is gone, so a script may keep the reference longer than the control.
    Handle<Component> owner;
    // A plain function pointer that takes the base Component, so the type of the reference depends
    // on the event's arguments alone and not on the control's class. It starts as null and event()
    // doesn't check it, so whoever sets an owner must set this too, as eventRef does.
    UiEvent<Args...>* (*get)(Component*) = nullptr;

    // Each operation below goes through here, so each fails with the same error when the control
    // is gone. The result refers into the control itself: use it at once and don't store it. It
    // can be const because the event belongs to the control, not to this reference, which lets
    // listenerCount be const as well.
    UiEvent<Args...>& event() const
    {
        // Read once into a local, so that the pointer tested is the pointer used.
        Component* c = owner.get();
        if (!c)
            throw std::runtime_error("the control has been destroyed");
        return *get(c);
    }
    // The id returned is the only key removeListener accepts, so a script that wants to take a
    // listener off again must keep it.
    int addListener(std::function<void(Args...)> f)
    {
        // An empty std::function throws std::bad_function_call when it is called, so it is refused
        // here, where the script that passed it can be told. The test comes before event(): with
        // both a missing function and a destroyed control, the error is about the function.
        if (!f)
            throw std::runtime_error("a listener function expected");
        return event().addListener(std::move(f));
    }
    bool removeListener(int id) { return event().removeListener(id); }
    void removeAllListeners() { event().removeAllListeners(); }
    // The arguments are held by value and passed on as named variables, so they stay alive for the
    // whole call, whatever happens to the script values they came from.
    void invoke(Args... args) { event().invoke(args...); }
    // Given as a double, the number type of a standard Lua build; it holds whole numbers exactly
    // up to 2 to the 53rd.
    double listenerCount() const { return double(event().listenerCount()); }
};

// Declared but not defined, so using eventRef on a member that isn't a UiEvent stops the build
// instead of binding something odd.
template <class E>
struct EventOf;
// Takes the argument list out of the event's type: UiEvent<bool> gives UiEventRef<bool>, and
// UiEvent<> gives UiEventRef<>.
template <class... A>
struct EventOf<UiEvent<A...>> {
    using Ref = UiEventRef<A...>;
};

// Makes the getter behind an event property. The member is a template argument, so each event gets
// a function of its own, whose address can be handed to readonly<> without any stored state. The
// reference type follows from the member's declared type and needn't be named by the caller.
template <class C, auto Member>
auto eventRef(C& c)
{
    using E = std::remove_reference_t<decltype(c.*Member)>;
    using Ref = typename EventOf<E>::Ref;
    // The lambda captures nothing, since C and Member are template arguments, and so converts to
    // the plain function pointer in UiEventRef. The static_cast down to C is valid because the
    // owner handle is made from a C in this same expression; a handle and a getter from different
    // controls must never be paired.
    return Ref{Handle<Component>(&c), [](Component* o) -> E* { return &(static_cast<C*>(o)->*Member); }};
}

// Binds one script class per argument list, shared by all the controls whose events carry those
// arguments. invokeParams names the parameters of Invoke, so it must match Args in number and
// order, and is empty when there are none.
template <class... Args>
void bindEvent(LuaState& state, const char* name, const char* text, const char* invokeParams)
{
    using Ref = UiEventRef<Args...>;
    // Ref depends on the template's arguments, so each chained call needs the word template;
    // without it the compiler reads the following < as a comparison.
    LuaClass<Ref>(state, name, text)
        .template method<&Ref::addListener>("AddListener", "f", "Adds a listener; returns its id for RemoveListener.")
        .template method<&Ref::removeListener>("RemoveListener", "id", "Removes a listener by id.")
        .template method<&Ref::removeAllListeners>("RemoveAllListeners", "Removes every listener added by scripts.")
        .template method<&Ref::invoke>("Invoke", invokeParams, "Calls every listener with the values.")
        .template readonly<&Ref::listenerCount>("listenerCount", "The number of listeners.");
}

} // namespace

// Binds the toolkit's types into one state. Where a base class is bound here too, it comes before
// the classes derived from it: Graphic before Image, Selectable before Button, LayoutGroup before
// its row and column. Keep that order when adding a class. Enums may follow the class that uses
// them, as ImageType follows Image.
void bindUiTypes(LuaState& state)
{
    // The five argument lists from here on are distinct C++ types to the binder. A control event
    // with another list, say UiEvent<int>, would make eventRef return a UiEventRef<int>, which
    // needs a bindEvent line of its own.
    bindEvent<>(state, "UiEvent", "An event of a control (a click), reached through the control.", "");
    bindEvent<bool>(state, "UiEventBool", "An event of a control that carries a flag (a toggle's state).", "value");
    bindEvent<float>(state, "UiEventFloat", "An event of a control that carries a number (a slider's value).", "value");
    // The list must match the event's declaration exactly: UiEvent<const std::string&> would be a
    // different type from the one bound here.
    bindEvent<std::string>(state, "UiEventString", "An event of a control that carries a text (an input field's).", "text");
    bindEvent<Vector2>(state, "UiEventVector2", "An event of a control that carries a vector (a scroll position).", "value");

    // A property with two arguments names a getter and a setter, as color does. One with a single
    // argument, such as raycastTarget, names one member for both reading and writing, so no
    // separate setter is given where a change might be acted on.
    LuaClass<Graphic, Behaviour>(state, "Graphic", "Something a canvas draws: an image or a text.")
        .property<&Graphic::color, &Graphic::setColor>("color", "Its tint.")
        .property<&Graphic::raycastTarget>("raycastTarget", "Whether it takes pointer events.")
        .readonly<&Graphic::rectNode>("rectNode", "Its rectangle.")
        .readonly<&Graphic::canvas>("canvas", "The canvas it is drawn on.")
        .method<&Graphic::setLayoutDirty>("SetLayoutDirty", "Has the layout computed again.");

    LuaClass<RawImage, Graphic>(state, "RawImage", "Shows a whole texture, a render texture included.")
        .property<&RawImage::texture, &RawImage::setTexture>("texture", "The texture it shows.")
        .property<&RawImage::uvRect>("uvRect", "The part shown, as texture fractions; beyond 0..1 it wraps.");
    // The fill properties matter only while type is Filled. With fillMethod Horizontal and
    // fillAmount 0.25, a quarter of the width shows. sprite and overrideSprite are separate
    // values, so clearing the override brings sprite back without setting it again.
    LuaClass<Image, Graphic>(state, "Image", "Shows a sprite: simple, nine-sliced or filled.")
        .property<&Image::sprite, &Image::setSprite>("sprite", "The sprite it shows.")
        .property<&Image::overrideSprite, &Image::setOverrideSprite>("overrideSprite", "A sprite shown instead of sprite while set.")
        .property<&Image::type>("type", "How the sprite fills the rectangle.")
        .property<&Image::preserveAspect>("preserveAspect", "Whether the sprite keeps its proportions.")
        .property<&Image::fillCenter>("fillCenter", "Whether a sliced image draws its middle.")
        .property<&Image::fillMethod>("fillMethod", "How a filled image fills.")
        .property<&Image::fillOrigin>("fillOrigin", "Where a filled image starts filling.")
        .property<&Image::fillClockwise>("fillClockwise", "Whether a radial fill runs clockwise.")
        .property<&Image::fillAmount, &Image::setFillAmount>("fillAmount", "How much of a filled image shows, 0 to 1.")
        .method<&Image::setNativeSize>("SetNativeSize", "Sizes the rectangle to the sprite's pixels.");
    // The values come from the C++ enumerators, so reordering those keeps the names right, but a
    // new enumerator has no name in scripts until a line is added. The same holds for the other
    // enums below.
    LuaEnum<ImageType>(state, "ImageType", "How an image fills its rectangle.")
        .value("Simple", ImageType::Simple)
        .value("Sliced", ImageType::Sliced)
        .value("Filled", ImageType::Filled);
    LuaEnum<FillMethod>(state, "FillMethod", "How a filled image fills.")
        .value("Horizontal", FillMethod::Horizontal)
        .value("Vertical", FillMethod::Vertical)
        .value("Radial90", FillMethod::Radial90)
        .value("Radial180", FillMethod::Radial180)
        .value("Radial360", FillMethod::Radial360);

    // The setters of text and font are wrapped in lambdas that fix the script's argument to a
    // std::string; any conversion to what setText and setFont really take happens inside the call.
    // The preferred sizes are read-only, being what the text asks for, not what its rectangle has.
    LuaClass<Text, Graphic>(state, "Text", "Shows a text in a font.")
        .property<&Text::text, [](Text& t, const std::string& s) { t.setText(s); }>("text", "The text shown.")
        .property<&Text::font, [](Text& t, const std::string& s) { t.setFont(s); }>("font", "The font's name.")
        .property<&Text::fontSize, &Text::setFontSize>("fontSize", "The size of the letters, in pixels.")
        .property<&Text::alignment>("alignment", "Where the text sits in its rectangle.")
        .property<&Text::lineSpacing>("lineSpacing", "The distance of lines, as a multiple of the normal.")
        .readonly<&Text::preferredWidth>("preferredWidth", "The width the text needs.")
        .readonly<&Text::preferredHeight>("preferredHeight", "The height the text needs.");
    // The script name differs from the C++ one here: Alignment is known to scripts as TextAnchor.
    // Renaming the C++ type leaves scripts alone, while changing the string breaks them.
    LuaEnum<Alignment>(state, "TextAnchor", "Where a text sits in its rectangle.")
        .value("UpperLeft", Alignment::UpperLeft)
        .value("UpperCenter", Alignment::UpperCenter)
        .value("UpperRight", Alignment::UpperRight)
        .value("MiddleLeft", Alignment::MiddleLeft)
        .value("MiddleCenter", Alignment::MiddleCenter)
        .value("MiddleRight", Alignment::MiddleRight)
        .value("LowerLeft", Alignment::LowerLeft)
        .value("LowerCenter", Alignment::LowerCenter)
        .value("LowerRight", Alignment::LowerRight);

    // Derived from Behaviour and not from Graphic, so it has no color or raycastTarget of its own;
    // its colour is effectColor.
    LuaClass<Outline, Behaviour>(state, "Outline", "Draws an outline around a text or image.")
        .property<&Outline::effectColor>("effectColor", "The outline's colour.")
        .property<&Outline::effectDistance>("effectDistance", "How far the outline reaches, in pixels.")
        .property<&Outline::useGraphicAlpha>("useGraphicAlpha", "Whether the outline fades with the graphic.");

    // interactable is the control's own switch, isInteractable the outcome with its canvas groups
    // counted in. A control with interactable true below a group that is switched off reads true
    // for the first and false for the second. targetGraphic is kept in a holder, not as a bare
    // pointer, so lambdas unwrap it for reading and assign it for writing.
    LuaClass<Selectable, Behaviour>(state, "Selectable", "The base of the controls the player can use.")
        .property<&Selectable::interactable, &Selectable::setInteractable>("interactable", "Whether it takes input.")
        .readonly<&Selectable::isInteractable>("isInteractable", "Whether it and its canvas groups take input.")
        .property<[](const Selectable& s) { return s.targetGraphic.get(); },
                  [](Selectable& s, Graphic* g) { s.targetGraphic = g; }>("targetGraphic",
                                                                           "The graphic that shows its state.")
        .readonly<&Selectable::image>("image", "The target graphic as an image, or nil.")
        .method<&Selectable::select>("Select", "Gives it the focus.");

    // Read-only, so a script can't replace the event, only work on it. Each read builds a new
    // reference to the same event, so a listener added through one read of onClick can be removed
    // by its id through another.
    LuaClass<Button, Selectable>(state, "Button", "A control that is clicked.")
        .readonly<&eventRef<Button, &Button::onClick>>("onClick", "Its click event.");

    // A listener of onValueChanged that writes isOn can set off the event again from within
    // itself. SetIsOnWithoutNotify is there for that case, and for showing a state that was
    // changed elsewhere.
    LuaClass<Toggle, Selectable>(state, "Toggle", "A control that is on or off.")
        .property<&Toggle::isOn, &Toggle::setIsOn>("isOn", "Whether it is on; writing it raises onValueChanged.")
        .method<&Toggle::setIsOnWithoutNotify>("SetIsOnWithoutNotify", "value", "Sets the state without raising onValueChanged.")
        .readonly<&eventRef<Toggle, &Toggle::onValueChanged>>("onValueChanged", "Raised with the new state.");

    // value and normalizedValue are two views of one number: with minValue 10 and maxValue 30, a
    // value of 15 is a normalizedValue of 0.25. The range and wholeNumbers go through setters,
    // because they bear on the value already picked.
    LuaClass<Slider, Selectable>(state, "Slider", "A control that picks a number in a range.")
        .property<&Slider::value, &Slider::setValue>("value", "The number picked; writing it raises onValueChanged.")
        .property<&Slider::minValue, &Slider::setMinValue>("minValue", "The lowest value.")
        .property<&Slider::maxValue, &Slider::setMaxValue>("maxValue", "The highest value.")
        .property<&Slider::wholeNumbers, &Slider::setWholeNumbers>("wholeNumbers", "Whether values are whole numbers.")
        .property<&Slider::normalizedValue, &Slider::setNormalizedValue>("normalizedValue", "The value as a fraction of the range.")
        .method<&Slider::setValueWithoutNotify>("SetValueWithoutNotify", "value", "Sets the value without raising onValueChanged.")
        .readonly<&eventRef<Slider, &Slider::onValueChanged>>("onValueChanged", "Raised with the new value.");

    // Both events carry a text and so share one script class; they differ only in the member given
    // to eventRef. A listener on onValueChanged that corrects the text should write it with
    // SetTextWithoutNotify, or it may be called again for its own change.
    LuaClass<InputField, Selectable>(state, "InputField", "A control the player types a text into.")
        .property<&InputField::text, [](InputField& f, const std::string& s) { f.setText(s); }>(
            "text", "The text; writing it raises onValueChanged.")
        .method<[](InputField& f, const std::string& s) { f.setTextWithoutNotify(s); }>(
            "SetTextWithoutNotify", "text", "Sets the text without raising onValueChanged.")
        .property<&InputField::characterLimit, &InputField::setCharacterLimit>("characterLimit",
                                                                              "The most characters it takes (0: no limit).")
        .property<&InputField::contentType>("contentType", "What the text may hold.")
        .property<&InputField::lineType>("lineType", "Whether the text has one line or several.")
        .property<&InputField::readOnly>("readOnly", "Whether typing is refused.")
        .readonly<&InputField::isFocused>("isFocused", "Whether it has the focus.")
        .readonly<&eventRef<InputField, &InputField::onValueChanged>>("onValueChanged", "Raised with the text as it changes.")
        .readonly<&eventRef<InputField, &InputField::onEndEdit>>("onEndEdit", "Raised with the text when an edit ends.");
    LuaEnum<ContentType>(state, "ContentType", "What an input field's text may hold.")
        .value("Standard", ContentType::Standard)
        .value("Autocorrected", ContentType::Autocorrected)
        .value("IntegerNumber", ContentType::IntegerNumber)
        .value("DecimalNumber", ContentType::DecimalNumber)
        .value("Alphanumeric", ContentType::Alphanumeric)
        .value("Name", ContentType::Name)
        .value("EmailAddress", ContentType::EmailAddress)
        .value("Password", ContentType::Password)
        .value("Pin", ContentType::Pin);
    LuaEnum<LineType>(state, "LineType", "Whether an input field's text has one line or several.")
        .value("SingleLine", LineType::SingleLine)
        .value("MultiLineSubmit", LineType::MultiLineSubmit)
        .value("MultiLineNewline", LineType::MultiLineNewline);

    // The group's interactable feeds the isInteractable of the controls below it and leaves their
    // own interactable as it was, so switching a group off and on again restores each control's
    // earlier state.
    LuaClass<CanvasGroup, Behaviour>(state, "CanvasGroup", "Fades and blocks a whole part of the UI at once.")
        .property<&CanvasGroup::alpha, &CanvasGroup::setAlpha>("alpha", "The opacity of everything below it, 0 to 1.")
        .property<&CanvasGroup::interactable>("interactable", "Whether the controls below it take input.")
        .property<&CanvasGroup::blocksRaycasts>("blocksRaycasts", "Whether what is below it takes pointer events.")
        .property<&CanvasGroup::ignoreParentGroups>("ignoreParentGroups", "Whether groups above it are ignored.");

    // scaleFactor can only be read here; a script changes the scale through a CanvasScaler. At a
    // factor of 2, a rectangle 100 units wide covers 200 pixels. worldCamera and planeDistance
    // have no use on an overlay canvas, and planeDistance applies only to a camera canvas.
    LuaClass<Canvas, Behaviour>(state, "Canvas", "The surface UI elements below it are drawn on.")
        .property<&Canvas::sortingOrder>("sortingOrder", "Canvases with a higher order are drawn over lower ones.")
        .readonly<&Canvas::scaleFactor>("scaleFactor", "Pixels per UI unit.")
        .readonly<&Canvas::isRootCanvas>("isRootCanvas", "Whether no canvas is above it.")
        .readonly<&Canvas::rootCanvas>("rootCanvas", "The topmost canvas above it (itself at the root).")
        .readonly<&Canvas::rectNode>("rectNode", "Its rectangle.")
        .property<&Canvas::renderMode>("renderMode", "Over everything, in front of a camera, or placed in the world.")
        .property<&Canvas::worldCamera>("worldCamera", "The camera that draws a camera canvas and sees the pointer on a world canvas.")
        .property<&Canvas::planeDistance>("planeDistance", "How far in front of its camera a camera canvas lies.");
    // These values take a third argument, a help text of their own, which the other enums here
    // leave out.
    LuaEnum<RenderMode>(state, "RenderMode", "Where a canvas is drawn.")
        .value("ScreenSpaceOverlay", RenderMode::ScreenSpaceOverlay, "Over everything, in screen pixels.")
        .value("ScreenSpaceCamera", RenderMode::ScreenSpaceCamera, "Covering its camera's view at the plane distance, drawn by it.")
        .value("WorldSpace", RenderMode::WorldSpace, "Where it is placed, drawn by the cameras that see its layer.");

    // uiScaleMode decides which of the others count: scaleFactor belongs to ConstantPixelSize, the
    // remaining three to ScaleWithScreenSize. For a reference of 800 by 600 on a screen of 1600 by
    // 600, the width asks for a scale of 2 and the height for 1; matchWidthOrHeight picks between
    // them.
    LuaClass<CanvasScaler, Behaviour>(state, "CanvasScaler", "Scales a canvas to the screen.")
        .property<&CanvasScaler::uiScaleMode>("uiScaleMode", "How it scales.")
        .property<&CanvasScaler::scaleFactor>("scaleFactor", "The scale of a constant pixel size.")
        .property<&CanvasScaler::referenceResolution>("referenceResolution", "The screen size the UI is laid out for.")
        .property<&CanvasScaler::screenMatchMode>("screenMatchMode", "How a screen of other proportions is matched.")
        .property<&CanvasScaler::matchWidthOrHeight>("matchWidthOrHeight", "0 matches the width, 1 the height, between: a blend.");
    LuaEnum<ScaleMode>(state, "ScaleMode", "How a canvas scaler scales.")
        .value("ConstantPixelSize", ScaleMode::ConstantPixelSize)
        .value("ScaleWithScreenSize", ScaleMode::ScaleWithScreenSize);

    // normalizedPosition is written as a whole vector. The two single-axis properties are read
    // from it and can't be set, so to move one axis a script reads the vector, changes one part
    // and writes it back. decelerationRate is the share of speed kept: at 0.1, a glide of 1000
    // units per second is down to 100 after one second and 10 after two.
    LuaClass<ScrollRect, Behaviour>(state, "ScrollRect", "Scrolls its content within a viewport by dragging.")
        .property<[](const ScrollRect& s) { return s.content.get(); }, [](ScrollRect& s, RectNode* r) { s.content = r; }>(
            "content", "The rectangle that scrolls.")
        .property<[](const ScrollRect& s) { return s.viewport.get(); },
                  [](ScrollRect& s, RectNode* r) { s.viewport = r; }>("viewport", "The rectangle it is seen through.")
        .property<&ScrollRect::horizontal>("horizontal", "Whether it scrolls sideways.")
        .property<&ScrollRect::vertical>("vertical", "Whether it scrolls up and down.")
        .property<&ScrollRect::inertia>("inertia", "Whether it glides on after a drag.")
        .property<&ScrollRect::elasticity>("elasticity", "How fast it springs back past its ends, in seconds.")
        .property<&ScrollRect::decelerationRate>("decelerationRate", "How much speed a glide keeps per second.")
        .property<&ScrollRect::scrollSensitivity>("scrollSensitivity", "How far a wheel step scrolls.")
        .property<&ScrollRect::velocity, &ScrollRect::setVelocity>("velocity", "The speed of the content, in units per second.")
        .property<&ScrollRect::normalizedPosition, &ScrollRect::setNormalizedPosition>(
            "normalizedPosition", "The scroll position as fractions, 0 to 1 on each axis.")
        .readonly<[](const ScrollRect& s) { return s.normalizedPosition().x; }>("horizontalNormalizedPosition",
                                                                             "The sideways scroll position, 0 to 1.")
        .readonly<[](const ScrollRect& s) { return s.normalizedPosition().y; }>("verticalNormalizedPosition",
                                                                             "The upright scroll position, 0 to 1.")
        .method<&ScrollRect::stopMovement>("StopMovement", "Stops a glide.")
        .readonly<&ScrollRect::isDragging>("isDragging", "Whether it is being dragged.")
        .readonly<&eventRef<ScrollRect, &ScrollRect::onValueChanged>>("onValueChanged", "Raised with the normalized position as it scrolls.");

    // Holds all the properties of both directions; the two classes below add only their names, so
    // a new shared property belongs here.
    LuaClass<LayoutGroup, Behaviour>(state, "LayoutGroup", "Lays its children out in a row or a column.")
        .property<&LayoutGroup::spacing>("spacing", "The gap between children.")
        .property<&LayoutGroup::childAlignment>("childAlignment", "Where the children sit.")
        .property<&LayoutGroup::childControlWidth>("childControlWidth", "Whether it sets the children's widths.")
        .property<&LayoutGroup::childControlHeight>("childControlHeight", "Whether it sets the children's heights.")
        .property<&LayoutGroup::childForceExpandWidth>("childForceExpandWidth", "Whether children widen to share spare width.")
        .property<&LayoutGroup::childForceExpandHeight>("childForceExpandHeight", "Whether children grow to share spare height.");
    LuaClass<HorizontalLayoutGroup, LayoutGroup>(state, "HorizontalLayoutGroup", "Lays its children out in a row.");
    LuaClass<VerticalLayoutGroup, LayoutGroup>(state, "VerticalLayoutGroup", "Lays its children out in a column.");
    // The two axes are set apart from each other: a text box of fixed width that grows downwards
    // uses Unconstrained for horizontalFit and PreferredSize for verticalFit.
    LuaClass<ContentSizeFitter, Behaviour>(state, "ContentSizeFitter", "Sizes its rectangle to its content.")
        .property<&ContentSizeFitter::horizontalFit>("horizontalFit", "How the width follows the content.")
        .property<&ContentSizeFitter::verticalFit>("verticalFit", "How the height follows the content.");
    LuaEnum<FitMode>(state, "FitMode", "How a size follows the content.")
        .value("Unconstrained", FitMode::Unconstrained)
        .value("MinSize", FitMode::MinSize)
        .value("PreferredSize", FitMode::PreferredSize);

    // An empty type that exists only to give LuaClass something to bind under; nothing here
    // creates an object of it.
    struct LayoutRebuilderLib {};
    // Bound with function and not method, since these calls take no object, only the rectangle.
    // The immediate form is for a script that changes a text and needs the new sizes in its next
    // line; otherwise marking is enough, and the layout is computed before the next drawing.
    LuaClass<LayoutRebuilderLib>(state, "LayoutRebuilder", "Computes layouts now instead of before the next drawing.")
        .function<[](RectNode* r) { LayoutRebuilder::forceRebuildLayoutImmediate(r); }>(
            "ForceRebuildLayoutImmediate", "rect", "Computes the layout of rect and below it at once.")
        .function<[](RectNode* r) { LayoutRebuilder::markLayoutForRebuild(r); }>(
            "MarkLayoutForRebuild", "rect", "Has the layout of rect computed before the next drawing.");
}

} // namespace nacre
