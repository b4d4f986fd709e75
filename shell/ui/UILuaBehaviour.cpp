/*
 * Connects a window to its Lua scripts in both directions. Life-cycle calls go out through
 * report() to the script function "uiFuncCall", and the Add functions attach script functions to
 * controls. Button and toggle functions are also kept in maps by the control's instance id, so
 * that they can be released one by one or all together when the window is destroyed. Other
 * handlers live only in the listener or delegate that holds them. Button, toggle, input, slider
 * and repeat registrations throw if the component is missing; the click-position and drag ones
 * only log it.
 */
#include "shell/ui/UILuaBehaviour.h"

#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/tween/TweenManager.h"
#include "engine/ui/Button.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Toggle.h"
#include "shell/audio/AudioManager.h"
#include "shell/script/LuaClient.h"
#include "shell/ui/ClickPositionHandler.h"
#include "shell/ui/RepeatPressEventTrigger.h"
#include "shell/ui/UGUIForDrag.h"
#include "shell/ui/UIItemDrag.h"

#include <stdexcept>
#include <string>

namespace nacre {

namespace {

void playClickSound() { AudioManager::instance()->PlayAudio(UILuaBehaviour::kClickSound); }

template <class C>
C& required(SceneObject* control, const char* what)
{
    C* c = control->getComponent<C>();
    if (!c)
        throw std::runtime_error("Failed to register a handler on '" + control->path() + "': it has no " + what + ".");
    return *c;
}

// Gives null for an absent control as well as for a missing component, and logs the same line for
// both. The caller then registers nothing.
template <class C>
C* dragTarget(SceneObject* control)
{
    C* c = control ? control->getComponent<C>() : nullptr;
    if (!c)
        Log::info("the game object can;t drag ");
    return c;
}

// The returned delegate owns the function. Each delegate field holds one handler, so registering
// again replaces the earlier one.
Vector2Delegate forward(LuaFunction func)
{
    return [func = std::move(func)](Vector2 v) { func.call(v); };
}

void release(LuaFunction& f)
{
    if (!f.isReleased())
        f.release();
}

} // namespace

// With withObject the script receives the window object itself, otherwise only its name. start()
// uses the first form for "Start"; the other events send the name.
void UILuaBehaviour::report(std::string_view event, bool withObject)
{
    SceneObject* window = sceneObject();
    // A script error in one life-cycle call must not keep the window from the next ones.
    try {
        if (withObject)
            LuaClient::Call("uiFuncCall", event, window);
        else
            LuaClient::Call("uiFuncCall", event, window->name());
    } catch (const std::exception& e) {
        Log::error("Failed to report " + std::string(event) + " of the window '" + window->name() + "': " + e.what());
    }
}

void UILuaBehaviour::start()
{
    report("Start", true);
    // Set only after "Start" has been reported, so an enable during that handler stays silent and
    // the check below sends the single "OnShow". If the handler leaves the bridge disabled,
    // "OnShow" waits for the next enable. A script error does not prevent this line, since
    // report() catches it.
    isInit = true;
    // The "Start" handler may have disabled the bridge.
    if (enabled())
        report("OnShow", false);
}

void UILuaBehaviour::onEnable()
{
    // The root attaches the bridge to an active window, so the first enable comes before "Start"
    // and stays silent: "OnShow" follows "Start" exactly once.
    if (isInit && LuaClient::Instance())
        report("OnShow", false);
}

void UILuaBehaviour::onDisable()
{
    if (LuaClient::Instance())
        report("OnClose", false);
}

// The functions are released before the report, so the "OnDestroy" handler runs with both maps
// already empty. The release does not depend on a script client being present.
void UILuaBehaviour::onDestroy()
{
    ClearClick();
    ClearToggle();
    if (LuaClient::Instance())
        report("OnDestroy", false);
}

void UILuaBehaviour::AddButtonClick(SceneObject* control, LuaFunction func)
{
    if (!control || !func.isSet())
        return;
    // try_emplace leaves an existing entry as it is, so the old function can still be released
    // before the new one takes its place.
    auto [it, added] = buttons.try_emplace(control->instanceId(), func);
    if (!added) {
        release(it->second);
        it->second = func;
    }
    Button& button = required<Button>(control, "button");
    // Clears all listeners, so one click calls one function however often the control is
    // registered.
    button.onClick.removeAllListeners();
    // Captures a handle instead of the raw pointer: if the control is destroyed first, get() gives
    // null and not a dangling address.
    button.onClick.addListener([control = Handle<SceneObject>(control), func] {
        playClickSound();
        func.call(control.get());
    });
}

void UILuaBehaviour::AddToggleValueChanged(SceneObject* control, LuaFunction func)
{
    if (!control || !func.isSet() || toggles.count(control->instanceId()))
        return; // the first registration wins
    toggles.emplace(control->instanceId(), func);
    Toggle& toggle = required<Toggle>(control, "toggle");
    // The new toggle value is dropped: the script receives the control and must read the state
    // from it. Listeners already on the toggle stay.
    toggle.onValueChanged.addListener([control = Handle<SceneObject>(control), func](bool) { func.call(control.get()); });
}

// The script receives the entered text, not the control. The function is not recorded in a map, so
// ClearClick and ClearToggle do not touch it.
void UILuaBehaviour::AddInputEndEdit(SceneObject* control, LuaFunction func)
{
    if (!control || !func.isSet())
        return;
    InputField& field = required<InputField>(control, "input field");
    field.onEndEdit.removeAllListeners();
    field.onEndEdit.addListener([func](std::string text) { func.call(text); });
}

void UILuaBehaviour::AddSliderValueChange(SceneObject* control, LuaFunction func)
{
    if (!control || !func.isSet())
        return;
    Slider& slider = required<Slider>(control, "slider");
    slider.onValueChanged.removeAllListeners();
    slider.onValueChanged.addListener([func](float value) { func.call(value); });
}

// The click sound plays at each repeat while the button is held, not just at the first.
void UILuaBehaviour::AddRepeatButtonEvent(SceneObject* control, LuaFunction func)
{
    if (!control || !func.isSet())
        return;
    auto& trigger = required<util::RepeatPressEventTrigger>(control, "long-press trigger");
    trigger.onLongPress.removeAllListeners();
    trigger.onLongPress.addListener([control = Handle<SceneObject>(control), func] {
        playClickSound();
        func.call(control.get());
    });
}

void UILuaBehaviour::AddClickPositionEvent(SceneObject* control, LuaFunction func)
{
    if (auto* c = dragTarget<ClickPositionHandler>(control))
        c->PositionDelegate = forward(std::move(func));
}

// The point handed over is in the space of the element's parent, as ClickPositionHandler computes
// it, not a scene world position.
void UILuaBehaviour::AddClickWorldPositionEvent(SceneObject* control, LuaFunction func)
{
    if (auto* c = dragTarget<ClickPositionHandler>(control))
        c->PositionDelegateWorld = forward(std::move(func));
}

void UILuaBehaviour::AddOnDrag(SceneObject* control, LuaFunction func)
{
    if (auto* c = dragTarget<UGUIForDrag>(control))
        c->DragChangeDelegate = forward(std::move(func));
}

void UILuaBehaviour::AddEndDrag(SceneObject* control, LuaFunction func)
{
    if (auto* c = dragTarget<UGUIForDrag>(control))
        c->EndDragDelegate = forward(std::move(func));
}

// Serves items that drag through UIItemDrag; AddEndDrag does the same for UGUIForDrag. A control
// with only the other component is logged and skipped.
void UILuaBehaviour::AddUIEndDrag(SceneObject* control, LuaFunction func)
{
    if (auto* c = dragTarget<UIItemDrag>(control))
        c->EndDragDelegate = forward(std::move(func));
}

// The integers are animated as floats, so between 0 and 10 the step function may receive 2.5; a
// script that shows whole numbers must round.
void UILuaBehaviour::AddNumberAnimation(LuaFunction step, int32_t oldValue, int32_t newValue, float duration,
                                        LuaFunction complete)
{
    auto tween = TweenManager::fromTo([step](float v) { step.call(v); }, float(oldValue), float(newValue), duration);
    // mutable is needed because the closure releases its own copy of step. The guard does so after
    // the completion call, so that call can still use the step function.
    tween->onComplete([step, complete]() mutable {
        // The step function goes even when the completion call fails.
        struct Release {
            LuaFunction& f;
            ~Release() { release(f); }
        } guard{step};
        complete.call();
    });
}

void UILuaBehaviour::RemoveClick(SceneObject* control)
{
    if (!control)
        return;
    if (auto it = buttons.find(control->instanceId()); it != buttons.end()) {
        release(it->second);
        buttons.erase(it);
    }
}

// Erasing the entry matters as much as the release: AddToggleValueChanged ignores a control whose
// id is still in the map.
void UILuaBehaviour::RemoveToggleValueChanged(SceneObject* control)
{
    if (!control)
        return;
    if (auto it = toggles.find(control->instanceId()); it != toggles.end()) {
        release(it->second);
        toggles.erase(it);
    }
}

// Every function is released before the map is cleared, as the map is the only record of which
// ones to release. A second call finds nothing to do.
void UILuaBehaviour::ClearClick()
{
    for (auto& [id, f] : buttons)
        release(f);
    buttons.clear();
}

void UILuaBehaviour::ClearToggle()
{
    for (auto& [id, f] : toggles)
        release(f);
    toggles.clear();
}

// Raises the click event itself, so the listener from AddButtonClick runs as usual, sound
// included. A null control or one without a button is ignored.
void UILuaBehaviour::SimulateButtonClick(SceneObject* control)
{
    if (Button* b = control ? control->getComponent<Button>() : nullptr)
        b->onClick.invoke();
}

} // namespace nacre
