// SDL is opened at its first call rather than when nacre starts: a headless run never calls it, so
// it never maps SDL and the eighteen libraries Debian's SDL links (X11, Wayland, PulseAudio, ALSA,
// D-Bus and the rest), which cost a start about 8 ms and 3 MB. The executable defines the SDL
// functions it uses, each handing the call to the library once loaded. A call SDL gains
// elsewhere is a link error ("undefined reference to SDL_...") until it is listed here.
#include "engine/core/LateLibrary.h"

#include <SDL.h>

namespace {

// Each name listed becomes a member of sdl() that the definitions below call through. A new SDL
// function therefore needs both an entry here and a definition with SDL's exact signature.
#define NACRE_SDL_FUNCTIONS(X)                                                                                        \
    X(SDL_GetError) X(SDL_SetHint) X(SDL_InitSubSystem) X(SDL_QuitSubSystem) X(SDL_GetCurrentVideoDriver)              \
    X(SDL_GetCurrentAudioDriver) X(SDL_GetTicks) X(SDL_LogSetOutputFunction) X(SDL_PollEvent) X(SDL_PeepEvents)        \
    X(SDL_PushEvent) X(SDL_StartTextInput) X(SDL_StopTextInput) X(SDL_IsTextInputActive) X(SDL_SetTextInputRect)       \
    X(SDL_CreateWindow) X(SDL_DestroyWindow) X(SDL_GetWindowSize) X(SDL_SetWindowSize) X(SDL_GetWindowDisplayIndex)    \
    X(SDL_GetDisplayDPI) X(SDL_GetCurrentDisplayMode) X(SDL_CreateRenderer) X(SDL_RenderSetVSync) X(SDL_DestroyRenderer) X(SDL_GetRendererInfo)                           \
    X(SDL_GetRendererOutputSize) X(SDL_RenderCopy) X(SDL_RenderPresent) X(SDL_CreateTexture) X(SDL_DestroyTexture)     \
    X(SDL_UpdateTexture) X(SDL_SetTextureBlendMode) X(SDL_OpenAudioDevice) X(SDL_CloseAudioDevice)                     \
    X(SDL_PauseAudioDevice) X(SDL_LockAudioDevice) X(SDL_UnlockAudioDevice)

NACRE_LATE_LIBRARY(Library, sdl, "libSDL2-2.0.so.0", NACRE_SDL_FUNCTIONS)

template <class F, class... Args>
auto forward(F f, Args... args)
{
    // Covers the functions whose null, zero or missing result already tells the caller that
    // nothing happened. Where zero would read as success, the definition checks loaded() itself
    // and returns -1.
    return nacre::callLate(sdl(), f, args...);
}

} // namespace

extern "C" {

// Without the library every call does nothing and reports nothing (a null, a zero), except that
// the initialisation and the calls whose zero means success fail, and the error names the reason.
const char* SDL_GetError(void) { return sdl().loaded() ? sdl().SDL_GetError() : sdl().error.c_str(); }
// The failure sends SdlPlatform::open and SdlAudioDevice::open down their error paths, where
// SDL_GetError supplies the loader's reason.
int SDL_InitSubSystem(Uint32 flags) { return sdl().loaded() ? sdl().SDL_InitSubSystem(flags) : -1; }

// Without the library this gives SDL_FALSE, SDL's own answer for a hint that was not set.
SDL_bool SDL_SetHint(const char* name, const char* value) { return forward(sdl().SDL_SetHint, name, value); }
void SDL_QuitSubSystem(Uint32 flags) { forward(sdl().SDL_QuitSubSystem, flags); }
// A null is also what SDL gives before video is initialised, so callers must test it anyway:
// SdlPlatform puts an empty string or "?" in its place.
const char* SDL_GetCurrentVideoDriver(void) { return forward(sdl().SDL_GetCurrentVideoDriver); }
const char* SDL_GetCurrentAudioDriver(void) { return forward(sdl().SDL_GetCurrentAudioDriver); }
Uint32 SDL_GetTicks(void) { return forward(sdl().SDL_GetTicks); }
// Both open() functions reach this first, through routeSdlLog, so it is normally the call that
// loads the library.
void SDL_LogSetOutputFunction(SDL_LogOutputFunction callback, void* userdata)
{
    forward(sdl().SDL_LogSetOutputFunction, callback, userdata);
}

// Zero means an empty queue, which ends a polling loop.
int SDL_PollEvent(SDL_Event* event) { return forward(sdl().SDL_PollEvent, event); }
int SDL_PeepEvents(SDL_Event* events, int numevents, SDL_eventaction action, Uint32 minType, Uint32 maxType)
{
    // SDL returns a count here, so zero would pass for a queue without matching events; -1 marks
    // an error.
    return sdl().loaded() ? sdl().SDL_PeepEvents(events, numevents, action, minType, maxType) : -1;
}
// SDL uses 1 for an event that was added, 0 for one that was filtered out and a negative number
// for an error.
int SDL_PushEvent(SDL_Event* event) { return sdl().loaded() ? sdl().SDL_PushEvent(event) : -1; }
void SDL_StartTextInput(void) { forward(sdl().SDL_StartTextInput); }
void SDL_StopTextInput(void) { forward(sdl().SDL_StopTextInput); }
SDL_bool SDL_IsTextInputActive(void) { return forward(sdl().SDL_IsTextInputActive); }
void SDL_SetTextInputRect(const SDL_Rect* rect) { forward(sdl().SDL_SetTextInputRect, rect); }

// A null window is SDL's own sign of failure, so the plain forward is enough.
SDL_Window* SDL_CreateWindow(const char* title, int x, int y, int w, int h, Uint32 flags)
{
    return forward(sdl().SDL_CreateWindow, title, x, y, w, h, flags);
}
void SDL_DestroyWindow(SDL_Window* window) { forward(sdl().SDL_DestroyWindow, window); }
void SDL_GetWindowSize(SDL_Window* window, int* w, int* h) { forward(sdl().SDL_GetWindowSize, window, w, h); }
void SDL_SetWindowSize(SDL_Window* window, int w, int h) { forward(sdl().SDL_SetWindowSize, window, w, h); }
int SDL_GetWindowDisplayIndex(SDL_Window* window)
{
    // Index 0 is a real display, so only a negative number can report failure.
    return sdl().loaded() ? sdl().SDL_GetWindowDisplayIndex(window) : -1;
}
int SDL_GetDisplayDPI(int displayIndex, float* ddpi, float* hdpi, float* vdpi)
{
    // Zero would promise that the densities were filled in; on -1 SdlPlatform::measure works out
    // its own.
    return sdl().loaded() ? sdl().SDL_GetDisplayDPI(displayIndex, ddpi, hdpi, vdpi) : -1;
}
int SDL_GetCurrentDisplayMode(int displayIndex, SDL_DisplayMode* mode)
{
    // On failure *mode is left as the caller set it.
    return sdl().loaded() ? sdl().SDL_GetCurrentDisplayMode(displayIndex, mode) : -1;
}

SDL_Renderer* SDL_CreateRenderer(SDL_Window* window, int index, Uint32 flags)
{
    return forward(sdl().SDL_CreateRenderer, window, index, flags);
}
void SDL_DestroyRenderer(SDL_Renderer* renderer) { forward(sdl().SDL_DestroyRenderer, renderer); }
int SDL_GetRendererInfo(SDL_Renderer* renderer, SDL_RendererInfo* info)
{
    // SdlPlatform::describe ignores this result and relies on the zeroed structure it passed in.
    return sdl().loaded() ? sdl().SDL_GetRendererInfo(renderer, info) : -1;
}
int SDL_GetRendererOutputSize(SDL_Renderer* renderer, int* w, int* h)
{
    // On -1 the sizes stay unwritten, and SdlPlatform::measure takes the window's size instead.
    return sdl().loaded() ? sdl().SDL_GetRendererOutputSize(renderer, w, h) : -1;
}
int SDL_RenderCopy(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Rect* srcrect, const SDL_Rect* dstrect)
{
    // From here on the int results are status codes, with zero for success, so each one needs the
    // explicit -1.
    return sdl().loaded() ? sdl().SDL_RenderCopy(renderer, texture, srcrect, dstrect) : -1;
}
void SDL_RenderPresent(SDL_Renderer* renderer) { forward(sdl().SDL_RenderPresent, renderer); }
int SDL_RenderSetVSync(SDL_Renderer* renderer, int vsync)
{
    return sdl().loaded() ? sdl().SDL_RenderSetVSync(renderer, vsync) : -1;
}
SDL_Texture* SDL_CreateTexture(SDL_Renderer* renderer, Uint32 format, int access, int w, int h)
{
    // A null texture makes SdlPlatform::present skip the frame.
    return forward(sdl().SDL_CreateTexture, renderer, format, access, w, h);
}
void SDL_DestroyTexture(SDL_Texture* texture) { forward(sdl().SDL_DestroyTexture, texture); }
int SDL_UpdateTexture(SDL_Texture* texture, const SDL_Rect* rect, const void* pixels, int pitch)
{
    return sdl().loaded() ? sdl().SDL_UpdateTexture(texture, rect, pixels, pitch) : -1;
}
int SDL_SetTextureBlendMode(SDL_Texture* texture, SDL_BlendMode blendMode)
{
    return sdl().loaded() ? sdl().SDL_SetTextureBlendMode(texture, blendMode) : -1;
}

SDL_AudioDeviceID SDL_OpenAudioDevice(const char* device, int iscapture, const SDL_AudioSpec* desired,
                                      SDL_AudioSpec* obtained, int allowed_changes)
{
    // Device ids start above zero, so the zero given without the library already means that
    // nothing opened.
    return forward(sdl().SDL_OpenAudioDevice, device, iscapture, desired, obtained, allowed_changes);
}
// The device calls from here down return nothing, so without the library they simply have no
// effect.
void SDL_CloseAudioDevice(SDL_AudioDeviceID dev) { forward(sdl().SDL_CloseAudioDevice, dev); }
void SDL_PauseAudioDevice(SDL_AudioDeviceID dev, int pause_on) { forward(sdl().SDL_PauseAudioDevice, dev, pause_on); }
void SDL_LockAudioDevice(SDL_AudioDeviceID dev) { forward(sdl().SDL_LockAudioDevice, dev); }
void SDL_UnlockAudioDevice(SDL_AudioDeviceID dev) { forward(sdl().SDL_UnlockAudioDevice, dev); }

} // extern "C"
