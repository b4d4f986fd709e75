// The script face of the script-driven UI: the UI root, the window bridge, the drag components
// and the long-press trigger, with the pointer event their event steps take.
#include "engine/lua/LuaBinder.h"
#include "engine/lua/LuaDelegate.h"
#include "engine/lua/LuaState.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/PointerEvent.h"
#include "shell/script/ShellBindings.h"
#include "shell/ui/RepeatPressEventTrigger.h"
#include "shell/ui/UGUIForDrag.h"
#include "shell/ui/UIItemDrag.h"
#include "shell/ui/UILuaBehaviour.h"
#include "shell/ui/UIManager.h"

#include <stdexcept>

namespace nacre {

namespace {

using util::RepeatPressEventTrigger;

// The long-press event of one trigger, reached through the trigger so that a script holding it
// never outlives the component unnoticed.
struct LongPressEvent {
    // The only state held, so two reads of onLongPress give two values that reach the same
    // listeners. A raw pointer would dangle once the component was destroyed; the handle reads as
    // null instead.
    Handle<RepeatPressEventTrigger> owner;

    // Looks the trigger up afresh for each call. The reference points into the component, so use
    // it at once and don't store it. The method is const because the event belongs to the trigger,
    // not to this struct.
    UiEvent<>& event() const
    {
        RepeatPressEventTrigger* t = owner.get();
        // The members below all come through here, so even listenerCount on a destroyed trigger
        // throws instead of reporting 0.
        if (!t)
            throw std::runtime_error("the long-press trigger has been destroyed");
        return t->onLongPress;
    }
    int addListener(std::function<void()> f)
    {
        // Calling an empty std::function throws std::bad_function_call, so an empty one is refused
        // here, at the script line that passed it, and not later when the event fires. The test
        // comes before event(), so a missing function is reported first even if the trigger is
        // gone as well.
        if (!f)
            throw std::runtime_error("a listener function expected");
        // The id returned is what removeListener takes; a script that drops it can only clear the
        // whole event.
        return event().addListener(std::move(f));
    }
    bool removeListener(int id) { return event().removeListener(id); }
    void removeAllListeners() { event().removeAllListeners(); }
    void invoke() { event().invoke(); }
    // Handed out as a double, the usual form of a Lua number; whole counts stay exact up to 2 to
    // the power 53.
    double listenerCount() const { return double(event().listenerCount()); }
};

// The reading half of the onLongPress property. It wraps the trigger's address in a handle and
// copies no listeners.
LongPressEvent longPress(RepeatPressEventTrigger& t) { return {&t}; }
// Writing the event replaces the run-time listeners with one function (nil: none).
void setLongPress(RepeatPressEventTrigger& t, std::function<void()> f)
{
    // Clearing comes first, so the write replaces instead of adding: with listeners A and B
    // present, writing C leaves only C, and writing nil leaves none.
    t.onLongPress.removeAllListeners();
    if (f)
        t.onLongPress.addListener(std::move(f));
}

// A scene object the script passed; a destroyed one reads as missing.
SceneObject* object(const Handle<SceneObject>& h) { return h.get(); }

// Adapts one AddXxx member to a free function the binder can take. The member is a template
// argument, so each registration gets a function of its own:
// registration<&UILuaBehaviour::AddEndDrag> turns (b, control, func) into
// b.AddEndDrag(object(control), func). A destroyed control reaches the member as a null pointer,
// so a member registered this way has to cope with null.
template <void (UILuaBehaviour::*Add)(SceneObject*, LuaFunction)>
void registration(UILuaBehaviour& b, Handle<SceneObject> control, LuaFunction func)
{
    (b.*Add)(object(control), std::move(func));
}
// The same adapter for members that take only the control. SimulateButtonClick is registered
// through it too, although it fires a click and removes nothing.
template <void (UILuaBehaviour::*Op)(SceneObject*)>
void removal(UILuaBehaviour& b, Handle<SceneObject> control)
{
    (b.*Op)(object(control));
}

// Asks UIManager again on each read and keeps no pointer here.
UIManager* uiRoot() { return UIManager::instance(); }

} // namespace

// Besides the windows, this gives scripts what they need to drive a drag by hand: make a
// PointerEvent, fill in its position and objects, then pass it to OnBeginDrag, OnDrag and
// OnEndDrag in that order. The event's dragging and clickCount can be read but not written.
void bindShellUiTypes(LuaState& state)
{
    // luaAddDelegateType takes the raw lua_State, while LuaClass takes the LuaState around it, so
    // both are needed below.
    lua_State* L = luaStateOf(state);

    // What the event steps of the drag components take when scripts call them.
    LuaClass<PointerEvent>(state, "PointerEvent", "What a pointer event tells its handler: positions and the objects involved.")
        .constructor<PointerEvent()>("An empty event, for calling a drag component's steps.")
        .property<&PointerEvent::position, &PointerEvent::position>("position", "The pointer's screen position.")
        .property<&PointerEvent::pressPosition, &PointerEvent::pressPosition>("pressPosition",
                                                                              "Where the current press began.")
        .property<&PointerEvent::delta, &PointerEvent::delta>("delta", "The movement since the previous event.")
        .property<&PointerEvent::pointerDrag, &PointerEvent::pointerDrag>("pointerDrag", "The object being dragged.")
        .property<&PointerEvent::pointerPress, &PointerEvent::pointerPress>("pointerPress", "The object that took the press.")
        .property<&PointerEvent::pointerCurrentRaycast, &PointerEvent::pointerCurrentRaycast>(
            "pointerCurrentRaycast", "The object under the pointer now.")
        .readonly<&PointerEvent::dragging>("dragging", "Whether a drag is in progress.")
        .readonly<&PointerEvent::clickCount>("clickCount", "Clicks in a row at this place.");

    // The first read of instance makes the root from the scene object "Canvas", so that object has
    // to exist by then. CreateWindow lower-cases the name: "MainPanel" asks for the bundle
    // "mainpanel". Layers count from 1, not 0.
    LuaClass<UIManager, Behaviour>(state, "UIManager", "The UI root: the canvas with three layers into which windows open.")
        .method<&UIManager::CreateWindow>(
            "CreateWindow", "name, layer",
            "Loads the window bundle name (lower-cased) with its dependencies and opens it in layer 1 to 3.")
        .method<&UIManager::pass>("pass", "Does nothing; asking for instance is what makes the root.")
        .readonly<&UIManager::getCanvas>("Canvas", "The root's canvas.")
        .readonly<&UIManager::getCanvasScaler>("CanvasScaler", "The root's canvas scaler.")
        .staticProperty<&uiRoot>("instance", "The UI root, made from the scene object \"Canvas\" on first access.");

    // Members that take a control go through the two adapters above; AddNumberAnimation,
    // ClearToggle and ClearClick take none and are bound directly. What func receives depends on
    // the event, and the positions aren't all in one space: AddClickPositionEvent gives screen
    // coordinates, AddClickWorldPositionEvent those of the control's parent. AddOnDrag likewise
    // gives the element's anchored position, but AddEndDrag the pointer's, so the two can't be
    // compared directly. RemoveClick and RemoveToggleValueChanged release one control's function,
    // while ClearClick and ClearToggle release them all.
    LuaClass<UILuaBehaviour, Behaviour>(state, "UILuaBehaviour",
                                        "A window's bridge: life-cycle events to \"uiFuncCall\" and control events to script functions.")
        .method<&registration<&UILuaBehaviour::AddClickPositionEvent>>(
            "AddClickPositionEvent", "control, func: fun(position: Vector2)", "Calls func with the press position on screen.")
        .method<&registration<&UILuaBehaviour::AddClickWorldPositionEvent>>(
            "AddClickWorldPositionEvent", "control, func: fun(position: Vector2)",
            "Calls func with the click point in the control's parent's coordinates.")
        .method<&registration<&UILuaBehaviour::AddUIEndDrag>>(
            "AddUIEndDrag", "control, func: fun(position: Vector2)", "Calls func with the pointer's position when a copy drag ends.")
        .method<&registration<&UILuaBehaviour::AddEndDrag>>(
            "AddEndDrag", "control, func: fun(position: Vector2)", "Calls func with the pointer's position when a drag ends.")
        .method<&registration<&UILuaBehaviour::AddOnDrag>>(
            "AddOnDrag", "control, func: fun(position: Vector2)",
            "Calls func with the dragged element's anchored position after each step.")
        .method<&UILuaBehaviour::AddNumberAnimation>(
            "AddNumberAnimation", "step: fun(value: integer), oldValue, newValue, duration, complete: fun()",
            "Counts from oldValue to newValue over duration, calling step with each value, then complete.")
        .method<&registration<&UILuaBehaviour::AddButtonClick>>(
            "AddButtonClick", "control, func: fun(control: SceneObject)",
            "Calls func with the button on every click, after playing \"sound_click\".")
        .method<&registration<&UILuaBehaviour::AddInputEndEdit>>(
            "AddInputEndEdit", "control, func: fun(text: string)", "Calls func with the field's text when an edit ends.")
        .method<&registration<&UILuaBehaviour::AddSliderValueChange>>(
            "AddSliderValueChange", "control, func: fun(value: number)", "Calls func with the slider's new value.")
        .method<&registration<&UILuaBehaviour::AddRepeatButtonEvent>>(
            "AddRepeatButtonEvent", "control, func: fun(control: SceneObject)",
            "Calls func with the control on every repeat of a long press, after playing \"sound_click\".")
        .method<&removal<&UILuaBehaviour::RemoveClick>>("RemoveClick", "control", "Releases the button's click function.")
        .method<&registration<&UILuaBehaviour::AddToggleValueChanged>>(
            "AddToggleValueChanged", "control, func: fun(control: SceneObject)", "Calls func with the toggle when its value changes.")
        .method<&removal<&UILuaBehaviour::RemoveToggleValueChanged>>("RemoveToggleValueChanged", "control",
                                                                     "Releases the toggle's function.")
        .method<&UILuaBehaviour::ClearToggle>("ClearToggle", "Releases every toggle function.")
        .method<&removal<&UILuaBehaviour::SimulateButtonClick>>(
            "SimulateButtonClick", "control", "Fires the button's click as a click would, interactable or not.")
        .method<&UILuaBehaviour::ClearClick>("ClearClick", "Releases every click function.");

    // A property names its member twice, once for reading and once for writing, so scripts can
    // change these fields while the component lives. The two delegates report different things:
    // DragChangeDelegate the element's anchored position after a step, EndDragDelegate the
    // pointer's screen position at the end.
    LuaClass<UGUIForDrag, Behaviour>(state, "UGUIForDrag", "Drags a UI element, or a copy of it (the agent), with the pointer.")
        .method<&UGUIForDrag::OnDrag>("OnDrag", "e", "A drag step.")
        .method<&UGUIForDrag::OnBeginDrag>("OnBeginDrag", "e", "Starts a drag.")
        .method<&UGUIForDrag::OnEndDrag>("OnEndDrag", "e", "Ends a drag.")
        .method<&UGUIForDrag::OnDrop>("OnDrop", "e", "A drop on the element; does nothing.")
        .property<&UGUIForDrag::drag, &UGUIForDrag::drag>("drag", "Whether dragging is enabled.")
        .property<&UGUIForDrag::matching, &UGUIForDrag::matching>("matching", "A tag for the scripts' own use.")
        .property<&UGUIForDrag::needAgent, &UGUIForDrag::needAgent>("needAgent",
                                                                    "Whether a copy is dragged instead of the element.")
        .property<&UGUIForDrag::EndDragDelegate, &UGUIForDrag::EndDragDelegate>(
            "EndDragDelegate", "Called with the pointer's screen position when a drag ends.")
        .property<&UGUIForDrag::DragChangeDelegate, &UGUIForDrag::DragChangeDelegate>(
            "DragChangeDelegate", "Called with the element's anchored position after every step.");
    // Gives the delegate type a name and a function signature in the script interface; a script
    // function that takes one Vector2 fits it.
    luaAddDelegateType(L, "UGUIForDrag.Vector2Delegate", "A receiver of a two-component vector.", "fun(v: Vector2)");

    // Unlike UGUIForDrag there is no needAgent switch, because a copy is what gets dragged here,
    // and there is no delegate for single steps. OnBeginDrag makes the copy and OnEndDrag removes
    // it, so a script that starts a drag must also end it or the copy stays. Here matching has a
    // meaning of its own: a drop compares the tags, while in UGUIForDrag it is left to the
    // scripts.
    LuaClass<UIItemDrag, Behaviour>(state, "UIItemDrag", "Drags a faded copy of a UI element, for dropping on another.")
        .method<&UIItemDrag::OnDrag>("OnDrag", "e", "A drag step.")
        .method<&UIItemDrag::OnBeginDrag>("OnBeginDrag", "e", "Starts a drag: makes the faded copy.")
        .method<&UIItemDrag::OnEndDrag>("OnEndDrag", "e", "Ends a drag: removes the copy.")
        .method<&UIItemDrag::OnDrop>("OnDrop", "e", "A drop of another element on this one.")
        .property<&UIItemDrag::drag, &UIItemDrag::drag>("drag", "Whether dragging is enabled.")
        .property<&UIItemDrag::matching, &UIItemDrag::matching>("matching", "A tag that drops compare.")
        .property<&UIItemDrag::EndDragDelegate, &UIItemDrag::EndDragDelegate>(
            "EndDragDelegate", "Called with the pointer's screen position when a drag ends.");
    // The signature is the one registered for UGUIForDrag, but the type is named under its own
    // component.
    luaAddDelegateType(L, "UIItemDrag.Vector2Delegate", "A receiver of a two-component vector.", "fun(v: Vector2)");

    using LP = LongPressEvent;
    // No constructor is registered, so a script gets one of these by reading onLongPress on a
    // trigger. A script may keep the value, but calls on it throw once the trigger is destroyed.
    LuaClass<LP>(state, "util.LongPressEvent", "The long-press event of a trigger, reached through the trigger.")
        .method<&LP::addListener>("AddListener", "f", "Adds a listener; returns its id.")
        .method<&LP::removeListener>("RemoveListener", "id", "Removes a listener by id.")
        .method<&LP::removeAllListeners>("RemoveAllListeners", "Removes every listener added by scripts.")
        .method<&LP::invoke>("Invoke", "Calls every listener.")
        .readonly<&LP::listenerCount>("listenerCount", "The number of listeners.");
    // Each pointer step is registered with two callables, the member itself and a lambda that
    // takes only the trigger, so a script can call it without making up an event. The delay runs
    // once per hold and the interval after that: with a delay of 0.5 and an interval of 0.1,
    // firings come about 0.5, 0.6 and 0.7 seconds into the press, until the pointer goes up or
    // leaves. To add a listener beside the present ones, use AddListener on the event, since
    // assigning to onLongPress drops the others.
    LuaClass<RepeatPressEventTrigger, Behaviour>(state, "util.RepeatPressEventTrigger",
                                                 "Fires its long-press event repeatedly while the pointer holds it down.")
        .method<&RepeatPressEventTrigger::OnPointerDown, [](RepeatPressEventTrigger& t) { t.OnPointerDown(); }>(
            "OnPointerDown", "e", "The pointer went down: the hold begins.")
        .method<&RepeatPressEventTrigger::OnPointerUp, [](RepeatPressEventTrigger& t) { t.OnPointerUp(); }>(
            "OnPointerUp", "e", "The pointer went up: the hold ends.")
        .method<&RepeatPressEventTrigger::OnPointerExit, [](RepeatPressEventTrigger& t) { t.OnPointerExit(); }>(
            "OnPointerExit", "e", "The pointer left: the hold ends.")
        .property<&RepeatPressEventTrigger::interval, &RepeatPressEventTrigger::interval>(
            "interval", "Seconds between two firings.")
        .property<&RepeatPressEventTrigger::delay, &RepeatPressEventTrigger::delay>("delay",
                                                                                   "Seconds of holding before the first.")
        .property<&longPress, &setLongPress>("onLongPress", "The event; writing a function makes it the only listener.");
}

} // namespace nacre
