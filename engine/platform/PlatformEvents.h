// The one way the system's input and application events reach the engine: a window, the input
// replay and a device port all deliver here, so a click from any of them takes the same path to
// the input state scripts read, the UI event system and the application's notifications.
#pragma once

#include "engine/core/Input.h"
#include "engine/core/Math.h"
#include "engine/ui/PointerEvent.h"

#include <string>

namespace nacre {

class PlatformEvents {
public:
    // Positions are screen pixels from the bottom-left.
    static void mouseMove(Vector2 position);
    static void mouseButton(PointerButton button, bool down, Vector2 position);
    static void scroll(Vector2 position, Vector2 delta);
    // Fingers by the platform's own small ids. The first finger down also drives the UI pointer
    // and, while Input::simulateMouseWithTouches holds, the mouse.
    static void touch(int finger, TouchPhase phase, Vector2 position);
    // `repeat`: the system repeats a held key; text editing takes repeats, the key state does not.
    static void key(KeyCode key, bool down, bool repeat = false);
    static void text(const std::string& utf8);
    static void composition(const std::string& utf8);

    // Focus and pause are reported only when they change; quit asks the frame loop to stop after
    // this frame and run the quit sequence.
    static void focus(bool focused);
    static void pause(bool paused);
    static void quit();
    // The drawable's size in pixels and the display's density.
    static void resize(int width, int height, float dpi);
};

} // namespace nacre
