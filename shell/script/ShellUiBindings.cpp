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
    Handle<RepeatPressEventTrigger> owner;

    UiEvent<>& event() const
    {
        RepeatPressEventTrigger* t = owner.get();
        if (!t)
            throw std::runtime_error("the long-press trigger has been destroyed");
        return t->onLongPress;
    }
    int addListener(std::function<void()> f)
    {
        if (!f)
            throw std::runtime_error("a listener function expected");
        return event().addListener(std::move(f));
    }
    bool removeListener(int id) { return event().removeListener(id); }
    void removeAllListeners() { event().removeAllListeners(); }
    void invoke() { event().invoke(); }
    double listenerCount() const { return double(event().listenerCount()); }
};

LongPressEvent longPress(RepeatPressEventTrigger& t) { return {&t}; }
// Writing the event replaces the run-time listeners with one function (nil: none).
void setLongPress(RepeatPressEventTrigger& t, std::function<void()> f)
{
    t.onLongPress.removeAllListeners();
    if (f)
        t.onLongPress.addListener(std::move(f));
}

// A scene object the script passed; a destroyed one reads as missing.
SceneObject* object(const Handle<SceneObject>& h) { return h.get(); }

template <void (UILuaBehaviour::*Add)(SceneObject*, LuaFunction)>
void registration(UILuaBehaviour& b, Handle<SceneObject> control, LuaFunction func)
{
    (b.*Add)(object(control), std::move(func));
}
template <void (UILuaBehaviour::*Op)(SceneObject*)>
void removal(UILuaBehaviour& b, Handle<SceneObject> control)
{
    (b.*Op)(object(control));
}

UIManager* uiRoot() { return UIManager::instance(); }

} // namespace

void bindShellUiTypes(LuaState& state)
{
    lua_State* L = luaStateOf(state);

    // What the event steps of the drag components take when scripts call them.
    LuaClass<PointerEvent>(state, "PointerEvent")
        .constructor<PointerEvent()>()
        .property<&PointerEvent::position, &PointerEvent::position>("position")
        .property<&PointerEvent::pressPosition, &PointerEvent::pressPosition>("pressPosition")
        .property<&PointerEvent::delta, &PointerEvent::delta>("delta")
        .property<&PointerEvent::pointerDrag, &PointerEvent::pointerDrag>("pointerDrag")
        .property<&PointerEvent::pointerPress, &PointerEvent::pointerPress>("pointerPress")
        .property<&PointerEvent::pointerCurrentRaycast, &PointerEvent::pointerCurrentRaycast>("pointerCurrentRaycast")
        .readonly<&PointerEvent::dragging>("dragging")
        .readonly<&PointerEvent::clickCount>("clickCount");

    LuaClass<UIManager, Behaviour>(state, "UIManager")
        .method<&UIManager::CreateWindow>("CreateWindow")
        .method<&UIManager::pass>("pass")
        .readonly<&UIManager::getCanvas>("Canvas")
        .readonly<&UIManager::getCanvasScaler>("CanvasScaler")
        .staticProperty<&uiRoot>("instance");

    LuaClass<UILuaBehaviour, Behaviour>(state, "UILuaBehaviour")
        .method<&registration<&UILuaBehaviour::AddClickPositionEvent>>("AddClickPositionEvent")
        .method<&registration<&UILuaBehaviour::AddClickWorldPositionEvent>>("AddClickWorldPositionEvent")
        .method<&registration<&UILuaBehaviour::AddUIEndDrag>>("AddUIEndDrag")
        .method<&registration<&UILuaBehaviour::AddEndDrag>>("AddEndDrag")
        .method<&registration<&UILuaBehaviour::AddOnDrag>>("AddOnDrag")
        .method<&UILuaBehaviour::AddNumberAnimation>("AddNumberAnimation")
        .method<&registration<&UILuaBehaviour::AddButtonClick>>("AddButtonClick")
        .method<&registration<&UILuaBehaviour::AddInputEndEdit>>("AddInputEndEdit")
        .method<&registration<&UILuaBehaviour::AddSliderValueChange>>("AddSliderValueChange")
        .method<&registration<&UILuaBehaviour::AddRepeatButtonEvent>>("AddRepeatButtonEvent")
        .method<&removal<&UILuaBehaviour::RemoveClick>>("RemoveClick")
        .method<&registration<&UILuaBehaviour::AddToggleValueChanged>>("AddToggleValueChanged")
        .method<&removal<&UILuaBehaviour::RemoveToggleValueChanged>>("RemoveToggleValueChanged")
        .method<&UILuaBehaviour::ClearToggle>("ClearToggle")
        .method<&removal<&UILuaBehaviour::SimulateButtonClick>>("SimulateButtonClick")
        .method<&UILuaBehaviour::ClearClick>("ClearClick");

    LuaClass<UGUIForDrag, Behaviour>(state, "UGUIForDrag")
        .method<&UGUIForDrag::OnDrag>("OnDrag")
        .method<&UGUIForDrag::OnBeginDrag>("OnBeginDrag")
        .method<&UGUIForDrag::OnEndDrag>("OnEndDrag")
        .method<&UGUIForDrag::OnDrop>("OnDrop")
        .property<&UGUIForDrag::drag, &UGUIForDrag::drag>("drag")
        .property<&UGUIForDrag::matching, &UGUIForDrag::matching>("matching")
        .property<&UGUIForDrag::needAgent, &UGUIForDrag::needAgent>("needAgent")
        .property<&UGUIForDrag::EndDragDelegate, &UGUIForDrag::EndDragDelegate>("EndDragDelegate")
        .property<&UGUIForDrag::DragChangeDelegate, &UGUIForDrag::DragChangeDelegate>("DragChangeDelegate");
    luaAddDelegateType(L, "UGUIForDrag.Vector2Delegate");

    LuaClass<UIItemDrag, Behaviour>(state, "UIItemDrag")
        .method<&UIItemDrag::OnDrag>("OnDrag")
        .method<&UIItemDrag::OnBeginDrag>("OnBeginDrag")
        .method<&UIItemDrag::OnEndDrag>("OnEndDrag")
        .method<&UIItemDrag::OnDrop>("OnDrop")
        .property<&UIItemDrag::drag, &UIItemDrag::drag>("drag")
        .property<&UIItemDrag::matching, &UIItemDrag::matching>("matching")
        .property<&UIItemDrag::EndDragDelegate, &UIItemDrag::EndDragDelegate>("EndDragDelegate");
    luaAddDelegateType(L, "UIItemDrag.Vector2Delegate");

    using LP = LongPressEvent;
    LuaClass<LP>(state, "util.LongPressEvent")
        .method<&LP::addListener>("AddListener")
        .method<&LP::removeListener>("RemoveListener")
        .method<&LP::removeAllListeners>("RemoveAllListeners")
        .method<&LP::invoke>("Invoke")
        .readonly<&LP::listenerCount>("listenerCount");
    LuaClass<RepeatPressEventTrigger, Behaviour>(state, "util.RepeatPressEventTrigger")
        .method<&RepeatPressEventTrigger::OnPointerDown, [](RepeatPressEventTrigger& t) { t.OnPointerDown(); }>("OnPointerDown")
        .method<&RepeatPressEventTrigger::OnPointerUp, [](RepeatPressEventTrigger& t) { t.OnPointerUp(); }>("OnPointerUp")
        .method<&RepeatPressEventTrigger::OnPointerExit, [](RepeatPressEventTrigger& t) { t.OnPointerExit(); }>("OnPointerExit")
        .property<&RepeatPressEventTrigger::interval, &RepeatPressEventTrigger::interval>("interval")
        .property<&RepeatPressEventTrigger::delay, &RepeatPressEventTrigger::delay>("delay")
        .property<&longPress, &setLongPress>("onLongPress");
}

} // namespace nacre
