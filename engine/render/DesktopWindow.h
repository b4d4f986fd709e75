// The desktop player's window: shows each rendered frame and reports pointer, text, focus and
// close events. Needs an X display; without one, open() fails and the player runs windowless.
#pragma once

#include "engine/core/Math.h"

#include <memory>
#include <string>
#include <vector>

namespace nacre {

class FrameBuffer;

struct WindowEvent {
    enum Kind { PointerDown, PointerUp, PointerMove, Text, GainedFocus, LostFocus, Close } kind;
    Vector2 position; // screen pixels from the bottom-left
    int button = 0;
    std::string text; // UTF-8, for Text
};

class DesktopWindow {
public:
    DesktopWindow();
    ~DesktopWindow();
    DesktopWindow(const DesktopWindow&) = delete;
    DesktopWindow& operator=(const DesktopWindow&) = delete;

    // False with the reason in *error when there is no display.
    bool open(int width, int height, const std::string& title, std::string* error);
    bool isOpen() const;
    void present(const FrameBuffer& frame);
    // Everything that happened since the last call.
    std::vector<WindowEvent> poll();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace nacre
