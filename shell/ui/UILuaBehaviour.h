// Connects one window to the scripts: reports its life cycle (first run, shown, hidden,
// destroyed) through the global script function "uiFuncCall", and binds script functions to the
// controls inside it and to number animations.
#pragma once

#include "engine/core/Component.h"
#include "engine/lua/LuaFunction.h"

#include <cstdint>
#include <string_view>
#include <unordered_map>

namespace nacre {

class SceneObject;

class UILuaBehaviour : public Behaviour {
public:
    // The sound every forwarded click and long press plays first.
    static constexpr const char* kClickSound = "sound_click";

    // Button and toggle handlers by control object (its instance id). The other registrations
    // keep their function only inside the handler they attach.
    std::unordered_map<uint64_t, LuaFunction> buttons;
    std::unordered_map<uint64_t, LuaFunction> toggles;
    bool isInit = false;

    // A missing control or an empty function (absent or released) is ignored; a control without
    // the needed component is an error (buttons and toggles have stored the function by then).
    void AddButtonClick(SceneObject* control, LuaFunction func);
    void AddToggleValueChanged(SceneObject* control, LuaFunction func);
    void AddInputEndEdit(SceneObject* control, LuaFunction func);
    void AddSliderValueChange(SceneObject* control, LuaFunction func);
    void AddRepeatButtonEvent(SceneObject* control, LuaFunction func);
    // A control without the needed component logs "the game object can;t drag " and changes nothing.
    void AddClickPositionEvent(SceneObject* control, LuaFunction func);
    void AddClickWorldPositionEvent(SceneObject* control, LuaFunction func);
    void AddOnDrag(SceneObject* control, LuaFunction func);
    void AddEndDrag(SceneObject* control, LuaFunction func);
    void AddUIEndDrag(SceneObject* control, LuaFunction func);
    // Tweens from the old to the new value, handing every value to `step`; at the end calls
    // `complete` with nothing and releases `step`. Not tied to the window.
    void AddNumberAnimation(LuaFunction step, int32_t oldValue, int32_t newValue, float duration, LuaFunction complete);

    // Release the stored functions; the listeners stay on their controls and are refused from then on.
    void RemoveClick(SceneObject* control);
    void RemoveToggleValueChanged(SceneObject* control);
    void ClearClick();
    void ClearToggle();
    // Fires the button's click event as a click would, interactable or not.
    void SimulateButtonClick(SceneObject* control);

    void start() override;
    void onEnable() override;
    void onDisable() override;
    void onDestroy() override;

private:
    // "uiFuncCall" with the event and the window object ("Start") or its name (the rest).
    void report(std::string_view event, bool withObject);
};

} // namespace nacre
