// Input in script: keys by key code, mouse buttons and position, touches with their phases,
// typed text and the accelerometer. A key is a `KeyCode` value or its name; a name that does not
// exist is a script error naming it, whether written `KeyCode.Nope` or `Input.GetKey("Nope")`.
#include "engine/core/Input.h"
#include "engine/lua/EngineBindings.h"
#include "engine/lua/LuaBinder.h"
#include "engine/lua/LuaState.h"

#include <stdexcept>

namespace nacre {

namespace {

// Checks a code before it reaches Input and returns it unchanged, so that it can wrap the argument
// in place. A script can hand over any number as a KeyCode, hence the test at run time.
KeyCode keyOf(KeyCode k)
{
    // Valid codes run from 1 to Count - 1. Zero is refused as well as negative values, and so is
    // Count itself, which marks the end and is no key.
    if (int(k) <= 0 || int(k) >= int(KeyCode::Count))
        throw std::invalid_argument("no key code " + std::to_string(int(k)));
    return k;
}

// The counterpart of keyOf for keys given by name. Throwing keeps a misspelt name from looking
// like a key that is simply not held.
KeyCode keyNamed(const std::string& name)
{
    auto k = keyCodeFromName(name);
    if (!k)
        throw std::invalid_argument("no key code named '" + name + "'");
    return *k;
}

// KeyCode.Nope raises instead of reading nil, which would turn a typo into a key never pressed.
int keyCodeIndex(lua_State* L)
{
    // Lua calls __index with the table at 1 and the missing key at 2. lua_tostring gives null for
    // a key that is neither a string nor a number, such as a boolean, and the message then shows
    // "?".
    const char* name = lua_tostring(L, 2);
    // luaL_error does not return; the return statement only satisfies the function's signature.
    return luaL_error(L, "KeyCode.%s: no such key code", name ? name : "?");
}

// Turns the null that Input::touch gives for an index without a touch into an error that states
// the count. With two touches, 0 and 1 are valid and 2 throws "no touch 2 (touchCount is 2)".
const Touch& touchAt(int index)
{
    const Touch* t = Input::touch(index);
    if (!t)
        throw std::out_of_range("no touch " + std::to_string(index) + " (touchCount is " +
                                std::to_string(Input::touchCount()) + ")");
    return *t;
}

} // namespace

void bindInputTypes(LuaState& state)
{
    {
        // The builder needs a name because its values are added in a loop. The block ends its life
        // before the metatable is attached below.
        LuaEnum<KeyCode> keys(state, "KeyCode", "Keys by what their cap says; Back is the device's back button (the desktop's Escape).");
        auto names = keyCodeNames();
        // The position in the list is the numeric value of the code, so the names must stay in the
        // order of the enum. Entry 0 is skipped, in line with keyOf, which refuses 0.
        for (size_t i = 1; i < names.size(); ++i)
            keys.value(names[i], KeyCode(i));
    }
    // Gives the KeyCode table a metatable whose __index raises. Lua consults __index only for
    // absent keys, so reading an existing code costs no call.
    lua_State* L = state.L();
    lua_getglobal(L, "KeyCode");
    // Room for no array entries and one named field, the __index.
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, keyCodeIndex);
    // Pops the function, which leaves the metatable on top and the KeyCode table below it, as
    // lua_setmetatable expects.
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    // lua_setmetatable has popped the metatable; this removes the KeyCode table, so the stack ends
    // at the height it started from.
    lua_pop(L, 1);

    LuaEnum<TouchPhase>(state, "TouchPhase", "Where a touch is in its life.")
        .value("Began", TouchPhase::Began, "Came down this frame.")
        .value("Moved", TouchPhase::Moved, "Moved this frame.")
        .value("Stationary", TouchPhase::Stationary, "Down and still.")
        .value("Ended", TouchPhase::Ended, "Lifted this frame.")
        .value("Canceled", TouchPhase::Canceled, "Taken away by the system this frame.");

    // Scripts receive touches from GetTouch and touches, and can only read them.
    LuaClass<Touch>(state, "Touch", "One finger on the screen, as of this frame.")
        .readonly<&Touch::fingerId>("fingerId", "A small number, the same while the finger stays down.")
        .readonly<&Touch::position>("position", "Screen pixels from the bottom-left.")
        .readonly<&Touch::deltaPosition>("deltaPosition", "How far it moved since the last frame.")
        .readonly<&Touch::startPosition>("startPosition", "Where it came down.")
        .readonly<&Touch::phase>("phase", "A TouchPhase.");

    // An empty tag type for the static Input table; no object of it is made.
    struct InputLib {};
    // Each of the three key functions has two forms, one for a KeyCode and one for a name, and
    // both check their argument before asking Input. A new key function should go through keyOf
    // and keyNamed in the same way, or a bad key would pass unnoticed. GetTouch goes through
    // touchAt, so a bad index is an error and not nil.
    LuaClass<InputLib>(state, "Input", "What the player does: keys, mouse, touches, typed text, the accelerometer.")
        .function<[](KeyCode k) { return Input::getKey(keyOf(k)); }, [](const std::string& n) { return Input::getKey(keyNamed(n)); }>(
            "GetKey", "key", "Whether the key is held (a KeyCode or its name).")
        .function<[](KeyCode k) { return Input::getKeyDown(keyOf(k)); },
                  [](const std::string& n) { return Input::getKeyDown(keyNamed(n)); }>(
            "GetKeyDown", "key", "Whether the key went down this frame.")
        .function<[](KeyCode k) { return Input::getKeyUp(keyOf(k)); }, [](const std::string& n) { return Input::getKeyUp(keyNamed(n)); }>(
            "GetKeyUp", "key", "Whether the key was let go this frame.")
        .function<&Input::getMouseButton>("GetMouseButton", "button", "Whether the button is held: 0 left, 1 right, 2 middle.")
        .function<&Input::getMouseButtonDown>("GetMouseButtonDown", "button", "Whether the button went down this frame.")
        .function<&Input::getMouseButtonUp>("GetMouseButtonUp", "button", "Whether the button was let go this frame.")
        .function<&touchAt>("GetTouch", "index", "The touch at 0..touchCount-1; another index is an error.")
        .staticProperty<&Input::anyKey>("anyKey", "Whether any key or mouse button is held.")
        .staticProperty<&Input::anyKeyDown>("anyKeyDown", "Whether any key or mouse button went down this frame.")
        .staticProperty<&Input::inputString>("inputString", "The text typed this frame.")
        .staticProperty<&Input::mousePosition>("mousePosition", "The mouse in screen pixels from the bottom-left.")
        .staticProperty<&Input::mouseScrollDelta>("mouseScrollDelta", "How far the wheel turned this frame.")
        .staticProperty<&Input::touchCount>("touchCount", "Fingers on the screen this frame, those lifted this frame included.")
        .staticProperty<[] { return Input::touches(); }>("touches", "Every touch of this frame.")
        .staticProperty<&Input::simulateMouseWithTouches, &Input::setSimulateMouseWithTouches>(
            "simulateMouseWithTouches", "Whether the first finger also moves and presses the mouse.")
        .staticProperty<&Input::acceleration>("acceleration", "The accelerometer in units of gravity; held upright (0, -1, 0).");
}

} // namespace nacre
