// Delegate constructors for the callback types of the engine and the tweening library. Members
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
        {"ActionAsyncOperation", "fun(operation: any)", "An action taking an asynchronous operation."},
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
        // The tweening library: callbacks and the getters and setters of tweened values.
        {"TweenCallbackInt", "fun(value: integer)", "A tween's callback taking an integer."},
        {"TweenGetterInt", "fun(): integer", "Reads a tweened integer."},
        {"TweenSetterInt", "fun(value: integer)", "Writes a tweened integer."},
        {"TweenGetterString", "fun(): string", "Reads a tweened text."},
        {"TweenSetterString", "fun(value: string)", "Writes a tweened text."},
        {"TweenGetterVector2", "fun(): Vector2", "Reads a tweened two-component vector."},
        {"TweenSetterVector2", "fun(value: Vector2)", "Writes a tweened two-component vector."},
        {"TweenGetterVector3", "fun(): Vector3", "Reads a tweened three-component vector."},
        {"TweenSetterVector3", "fun(value: Vector3)", "Writes a tweened three-component vector."},
        {"TweenGetterVector4", "fun(): table", "Reads a tweened four-component vector."},
        {"TweenSetterVector4", "fun(value: table)", "Writes a tweened four-component vector."},
        {"TweenGetterQuaternion", "fun(): table", "Reads a tweened rotation."},
        {"TweenSetterQuaternion", "fun(value: table)", "Writes a tweened rotation."},
        {"TweenGetterColor", "fun(): Color", "Reads a tweened colour."},
        {"TweenSetterColor", "fun(value: Color)", "Writes a tweened colour."},
        {"TweenGetterRect", "fun(): table", "Reads a tweened rectangle."},
        {"TweenSetterRect", "fun(value: table)", "Writes a tweened rectangle."},
        {"TweenGetterRectOffset", "fun(): table", "Reads a tweened rectangle offset."},
        {"TweenSetterRectOffset", "fun(value: table)", "Writes a tweened rectangle offset."},
    };
    lua_State* L = luaStateOf(state);
    for (const Type& type : kTypes)
        luaAddDelegateType(L, type.name, type.text, type.callback);
}

} // namespace nacre
