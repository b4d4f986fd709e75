// Delegate constructors for the engine's callback types (the tweening library's are beside its
// registration, engine/lua/bind/TweenBindings.cpp). Members
// that take a callback accept a plain function as well; the constructors let scripts make the
// delegate ahead, keep it, and pass the same one to add and remove.
#include "engine/lua/LuaDelegate.h"
#include "engine/lua/LuaState.h"
#include "shell/script/ShellBindings.h"

namespace nacre {

void bindDelegateTypes(LuaState& state)
{
    struct Type {
        const char* name;
        const char* callback;
        const char* text;
    };
    static const Type kTypes[] = {
        // Actions and functions of plain values.
        {"Action", "fun()", "An action taking nothing."},
        {"ActionInt", "fun(value: integer)", "An action taking an integer."},
        {"ActionBool", "fun(value: boolean)", "An action taking a flag."},
        {"ActionString", "fun(text: string)", "An action taking a text."},
        {"ActionAsyncOperation", "fun(operation: AsyncOperation)", "An action taking an asynchronous operation."},
        {"FuncIntInt", "fun(value: integer): integer", "A function from an integer to an integer."},
        {"FuncBool", "fun(): boolean", "A function returning a flag."},
        {"PredicateInt", "fun(value: integer): boolean", "A test of an integer."},
        {"ComparisonInt", "fun(a: integer, b: integer): integer", "An order of two integers: negative, zero or positive."},
        // UI events, input validation, canvas and camera callbacks.
        {"UiAction", "fun()", "A UI event's listener taking nothing."},
        {"UiActionBool", "fun(value: boolean)", "A UI event's listener taking a flag."},
        {"UiActionInt", "fun(value: integer)", "A UI event's listener taking an integer."},
        {"UiActionFloat", "fun(value: number)", "A UI event's listener taking a number."},
        {"UiActionString", "fun(text: string)", "A UI event's listener taking a text."},
        {"UiActionVector2", "fun(value: Vector2)", "A UI event's listener taking a vector."},
        {"InputValidator", "fun(text: string, index: integer, char: integer): integer",
         "Checks a character typed into an input field; returns the character to insert."},
        {"CanvasWillRender", "fun()", "Called before the canvases render."},
        {"CameraCallback", "fun(camera: any)", "Called with a camera around its rendering."},
        // Application and audio clip callbacks.
        {"ApplicationLogCallback", "fun(message: string, stackTrace: string, type: integer)", "Receives a log message."},
        {"ApplicationLowMemory", "fun()", "Called when memory runs low."},
        {"ApplicationFocusChanged", "fun(focused: boolean)", "Called when the application gains or loses focus."},
        {"AudioClipReader", "fun(data: number[])", "Fills a generated audio clip's samples."},
        {"AudioClipSetPosition", "fun(position: integer)", "Told the new read position of a generated audio clip."},
    };
    lua_State* L = luaStateOf(state);
    for (const Type& type : kTypes)
        luaAddDelegateType(L, type.name, type.text, type.callback);
}

} // namespace nacre
