/*
 * Changes the process-wide application and screen state, and passes focus and pause changes on to
 * the world.
 */
#include "engine/core/Application.h"

#include "engine/core/World.h"

namespace nacre {

void Application::quit()
{
    s_quitRequested = true;
}

void Application::raiseFocus(bool focus)
{
    // Set before the broadcast, so handlers that ask isFocused() see the new state.
    s_focused = focus;
    World::get().broadcastFocus(focus);
}

void Application::raisePause(bool paused)
{
    s_paused = paused;
    World::get().broadcastPause(paused);
}

// Paths, identifier and version keep their values.
void Application::reset()
{
    s_targetFrameRate = -1;
    s_quitRequested = false;
    s_quitSent = false;
    s_focused = true;
    s_paused = false;
}

void Screen::reset()
{
    s_fullScreen = false;
    s_sleepTimeout = SystemSetting;
    s_width = 1280;
    s_height = 720;
    s_dpi = 96;
    s_refreshRate = 60;
}

} // namespace nacre
