// What the player does with the device, as scripts read it each frame: keys, mouse buttons and
// position, touches, typed text and the accelerometer. Platforms and the input replay feed it
// (through PlatformEvents); "down" and "up" last the frame in which they happened.
#pragma once

#include "engine/core/Math.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nacre {

// Keys by what their cap says. `Back` is the device's back button; the desktop's Escape key
// doubles as it.
enum class KeyCode : int {
    None,
    Backspace, Tab, Return, Escape, Space, Delete, Insert, Home, End, PageUp, PageDown,
    LeftArrow, RightArrow, UpArrow, DownArrow,
    Alpha0, Alpha1, Alpha2, Alpha3, Alpha4, Alpha5, Alpha6, Alpha7, Alpha8, Alpha9,
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    LeftShift, RightShift, LeftControl, RightControl, LeftAlt, RightAlt,
    Minus, Equals, LeftBracket, RightBracket, Semicolon, Quote, Comma, Period, Slash, Backslash, BackQuote,
    KeypadEnter,
    Back, Menu,
    Count
};

// Names as scripts and input scripts write them ("A", "Alpha1", "Back"), indexed by value.
std::span<const char* const> keyCodeNames();
const char* keyCodeName(KeyCode key);
std::optional<KeyCode> keyCodeFromName(std::string_view name);

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
    int fingerId = 0;          // small and stable while the finger is down
    Vector2 position;          // screen pixels from the bottom-left
    Vector2 deltaPosition;     // since the last frame
    Vector2 startPosition;     // where it came down
    TouchPhase phase = TouchPhase::Began;
};

class Input {
public:
    static constexpr int kMouseButtons = 3;
    static constexpr int kMaxTouches = 10;
    // Text typed in one frame beyond this is dropped; no person types that fast.
    static constexpr size_t kMaxInputString = 1024;

    static bool getKey(KeyCode key);
    static bool getKeyDown(KeyCode key);
    static bool getKeyUp(KeyCode key);
    static bool anyKey();
    static bool anyKeyDown();
    // Text typed this frame (UTF-8).
    static const std::string& inputString();

    // 0 left, 1 right, 2 middle; other numbers read as not pressed.
    static bool getMouseButton(int button);
    static bool getMouseButtonDown(int button);
    static bool getMouseButtonUp(int button);
    static Vector2 mousePosition();
    static Vector2 mouseScrollDelta();

    static int touchCount();
    // Null when index is outside 0..touchCount()-1.
    static const Touch* touch(int index);
    static const std::vector<Touch>& touches();
    // Touches move the mouse and press its left button as well (on by default), so code written
    // for a mouse works under a finger; the first finger down is the one that does.
    static bool simulateMouseWithTouches();
    static void setSimulateMouseWithTouches(bool on);

    // In units of gravity, device held upright: (0, -1, 0). Desktops have no sensor: the value
    // comes from app.json or the input replay.
    static Vector3 acceleration();
    static void setAcceleration(Vector3 g);

    // Feeding, for platforms and replays (through PlatformEvents).
    static void setKey(KeyCode key, bool down);
    static void setMouseButton(int button, bool down);
    static void setMousePosition(Vector2 position);
    static void addScroll(Vector2 delta);
    static void addText(std::string_view utf8);
    // Returns false when kMaxTouches fingers are down already (the new one is ignored).
    static bool touchBegan(int fingerId, Vector2 position);
    static void touchMoved(int fingerId, Vector2 position);
    static void touchEnded(int fingerId, Vector2 position, bool canceled);
    // The finger driving the simulated mouse, if any.
    static std::optional<int> primaryFinger();

    // Start of each frame's input phase (the frame loop calls it): edges and ended touches go.
    static void newFrame();
    // Everything released and forgotten; tests call it between cases.
    static void reset();
};

} // namespace nacre
