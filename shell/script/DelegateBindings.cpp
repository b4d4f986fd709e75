// Delegate constructors for the callback types of the engine and the tweening library. Members
// that take a callback accept a plain function as well; the constructors let scripts make the
// delegate ahead, keep it, and pass the same one to add and remove.
#include "engine/lua/LuaDelegate.h"
#include "engine/lua/LuaState.h"
#include "shell/script/ShellBindings.h"

namespace nacre {

void bindDelegateTypes(LuaState& state)
{
    static const char* const kTypes[] = {
        // Actions and functions of plain values.
        "Action", "ActionInt", "ActionBool", "ActionString", "ActionAsyncOperation", "FuncIntInt", "FuncBool",
        "PredicateInt", "ComparisonInt",
        // UI events, input validation, canvas and camera callbacks.
        "UiAction", "UiActionBool", "UiActionInt", "UiActionFloat", "UiActionString", "UiActionVector2",
        "InputValidator", "CanvasWillRender", "CameraCallback",
        // Application and audio clip callbacks.
        "ApplicationLogCallback", "ApplicationLowMemory", "ApplicationFocusChanged", "AudioClipReader",
        "AudioClipSetPosition",
        // The tweening library: callbacks and the getters and setters of tweened values.
        "TweenCallbackInt", "TweenGetterInt", "TweenSetterInt", "TweenGetterString", "TweenSetterString",
        "TweenGetterVector2", "TweenSetterVector2", "TweenGetterVector3", "TweenSetterVector3", "TweenGetterVector4",
        "TweenSetterVector4", "TweenGetterQuaternion", "TweenSetterQuaternion", "TweenGetterColor",
        "TweenSetterColor", "TweenGetterRect", "TweenSetterRect", "TweenGetterRectOffset", "TweenSetterRectOffset"};
    lua_State* L = luaStateOf(state);
    for (const char* type : kTypes)
        luaAddDelegateType(L, type);
}

} // namespace nacre
