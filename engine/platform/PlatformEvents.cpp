/*
 * Hands each pointer, key and text event to Input first and to EventSystem second, so a UI handler
 * that asks Input already sees the new state. Composition text goes to EventSystem alone. Focus,
 * pause, quit and size changes go on to Application and Screen. Nothing is stored here: which
 * finger leads, and whether the game has focus, is asked of Input and Application at each call.
 */
#include "engine/platform/PlatformEvents.h"

#include "engine/core/Application.h"
#include "engine/ui/EventSystem.h"

namespace nacre {

namespace {

// Keys an input field acts on; the others only change the key state.
bool editsText(KeyCode k)
{
    switch (k) {
    case KeyCode::Backspace:
    case KeyCode::Delete:
    case KeyCode::Return:
    case KeyCode::KeypadEnter:
    case KeyCode::Escape:
    case KeyCode::LeftArrow:
    case KeyCode::RightArrow:
    case KeyCode::Home:
    case KeyCode::End: return true;
    default: return false;
    }
}

} // namespace

void PlatformEvents::mouseMove(Vector2 p)
{
    Input::setMousePosition(p);
    EventSystem::get().pointerMove(p);
}

void PlatformEvents::mouseButton(PointerButton button, bool down, Vector2 p)
{
    Input::setMousePosition(p);
    Input::setMouseButton(int(button), down);
    if (down)
        EventSystem::get().pointerDown(p, button);
    else
        EventSystem::get().pointerUp(p, button);
}

void PlatformEvents::scroll(Vector2 p, Vector2 delta)
{
    Input::addScroll(delta);
    EventSystem::get().scroll(p, delta);
}

void PlatformEvents::touch(int finger, TouchPhase phase, Vector2 p)
{
    // Taken before the switch, because ending the touch can change which finger is primary, and
    // its release must still reach the UI.
    bool primary = Input::primaryFinger() == finger;
    switch (phase) {
    case TouchPhase::Began:
        // A touch that Input refuses goes no further, so the UI gets no press for it.
        if (!Input::touchBegan(finger, p))
            return;
        // Asked again, since this very touch may just have become the primary one.
        primary = Input::primaryFinger() == finger;
        break;
    case TouchPhase::Moved:
    case TouchPhase::Stationary: Input::touchMoved(finger, p); break;
    case TouchPhase::Ended:
    case TouchPhase::Canceled: Input::touchEnded(finger, p, phase == TouchPhase::Canceled); break;
    }
    if (!primary)
        return;
    // One pointer for the UI, as on a phone: the first finger.
    bool mouse = Input::simulateMouseWithTouches();
    if (mouse)
        Input::setMousePosition(p);
    EventSystem& events = EventSystem::get();
    switch (phase) {
    case TouchPhase::Began:
        if (mouse)
            Input::setMouseButton(0, true);
        events.pointerDown(p);
        break;
    case TouchPhase::Moved:
    case TouchPhase::Stationary: events.pointerMove(p); break;
    case TouchPhase::Ended:
    case TouchPhase::Canceled:
        if (mouse)
            Input::setMouseButton(0, false);
        events.pointerUp(p);
        break;
    }
}

void PlatformEvents::key(KeyCode key, bool down, bool repeat)
{
    // A repeat must not look like a new press to code that reads key states.
    if (!repeat)
        Input::setKey(key, down);
    // Only presses reach the input field; its releases change the key state alone.
    if (down && editsText(key))
        EventSystem::get().key(key);
}

void PlatformEvents::text(const std::string& utf8)
{
    Input::addText(utf8);
    EventSystem::get().textInput(utf8);
}

void PlatformEvents::composition(const std::string& utf8) { EventSystem::get().composition(utf8); }

void PlatformEvents::focus(bool focused)
{
    if (focused != Application::isFocused())
        Application::raiseFocus(focused);
}

void PlatformEvents::pause(bool paused)
{
    if (paused != Application::isPaused())
        Application::raisePause(paused);
}

void PlatformEvents::quit() { Application::quit(); }

void PlatformEvents::resize(int width, int height, float dpi)
{
    Screen::setResolution(width, height);
    // An unknown density, zero or less, keeps the previous one.
    if (dpi > 0)
        Screen::setDpi(dpi);
}

} // namespace nacre
