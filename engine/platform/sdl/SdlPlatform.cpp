/*
 * Shows the software renderer's frames in an SDL window and turns SDL's events into PlatformEvents
 * calls. open() builds the window and renderer, and measure() records the window's size in points
 * and in pixels, at the start and after each size change. pollEvents() uses those sizes to convert
 * positions, then has updateTextInput() follow the field being edited. present() copies a frame
 * into a texture that is kept between frames and stretches it over the window.
 */
#include "engine/platform/sdl/SdlPlatform.h"

#include "engine/audio/AudioMixer.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/QualitySettings.h"
#include "engine/platform/PlatformEvents.h"
#include "engine/platform/sdl/SdlAudioDevice.h"
#include "engine/platform/sdl/SdlLog.h"
#include "engine/render/FrameBuffer.h"
#include "engine/ui/EventSystem.h"

#include <SDL.h>

#include <cstdlib>

namespace nacre {

namespace {

// Letters, digits and function keys are mapped by their distance from the first of their range, so
// KeyCode must keep each range consecutive and in SDL's order: SDLK_c is 2 past SDLK_a and gives
// KeyCode::A + 2. A key without a match gives None, which pollEvents drops.
KeyCode keyOf(SDL_Keycode k)
{
    if (k >= SDLK_a && k <= SDLK_z)
        return KeyCode(int(KeyCode::A) + (k - SDLK_a));
    if (k >= SDLK_0 && k <= SDLK_9)
        return KeyCode(int(KeyCode::Alpha0) + (k - SDLK_0));
    if (k >= SDLK_F1 && k <= SDLK_F12)
        return KeyCode(int(KeyCode::F1) + (k - SDLK_F1));
    switch (k) {
    case SDLK_BACKSPACE: return KeyCode::Backspace;
    case SDLK_TAB: return KeyCode::Tab;
    case SDLK_RETURN: return KeyCode::Return;
    case SDLK_KP_ENTER: return KeyCode::KeypadEnter;
    case SDLK_ESCAPE: return KeyCode::Escape;
    case SDLK_SPACE: return KeyCode::Space;
    case SDLK_DELETE: return KeyCode::Delete;
    case SDLK_INSERT: return KeyCode::Insert;
    case SDLK_HOME: return KeyCode::Home;
    case SDLK_END: return KeyCode::End;
    case SDLK_PAGEUP: return KeyCode::PageUp;
    case SDLK_PAGEDOWN: return KeyCode::PageDown;
    case SDLK_LEFT: return KeyCode::LeftArrow;
    case SDLK_RIGHT: return KeyCode::RightArrow;
    case SDLK_UP: return KeyCode::UpArrow;
    case SDLK_DOWN: return KeyCode::DownArrow;
    case SDLK_LSHIFT: return KeyCode::LeftShift;
    case SDLK_RSHIFT: return KeyCode::RightShift;
    case SDLK_LCTRL: return KeyCode::LeftControl;
    case SDLK_RCTRL: return KeyCode::RightControl;
    case SDLK_LALT: return KeyCode::LeftAlt;
    case SDLK_RALT: return KeyCode::RightAlt;
    case SDLK_MINUS: return KeyCode::Minus;
    case SDLK_EQUALS: return KeyCode::Equals;
    case SDLK_LEFTBRACKET: return KeyCode::LeftBracket;
    case SDLK_RIGHTBRACKET: return KeyCode::RightBracket;
    case SDLK_SEMICOLON: return KeyCode::Semicolon;
    case SDLK_QUOTE: return KeyCode::Quote;
    case SDLK_COMMA: return KeyCode::Comma;
    case SDLK_PERIOD: return KeyCode::Period;
    case SDLK_SLASH: return KeyCode::Slash;
    case SDLK_BACKSLASH: return KeyCode::Backslash;
    case SDLK_BACKQUOTE: return KeyCode::BackQuote;
    case SDLK_AC_BACK: return KeyCode::Back;
    case SDLK_MENU:
    case SDLK_APPLICATION: return KeyCode::Menu;
    default: return KeyCode::None;
    }
}

// Whatever is neither right nor middle becomes Left, so the caller must filter out the extra
// buttons first.
PointerButton buttonOf(uint8_t b)
{
    return b == SDL_BUTTON_RIGHT ? PointerButton::Right : b == SDL_BUTTON_MIDDLE ? PointerButton::Middle : PointerButton::Left;
}

} // namespace

std::unique_ptr<SdlPlatform> SdlPlatform::open(const Settings& settings, std::string* error)
{
    auto fail = [&](const std::string& why) -> std::unique_ptr<SdlPlatform> {
        if (error)
            *error = why;
        return nullptr;
    };
    // Comes before the other SDL calls, so that their messages already reach the engine log.
    routeSdlLog();
    // Fingers and the mouse stay apart: PlatformEvents decides what a finger does to the pointer.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    // The opposite direction: a mouse must not produce finger events either.
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    SDL_SetHint(SDL_HINT_IME_SHOW_UI, "1");
    // The frame is the software renderer's: scaling it must not blur its pixels.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    // SDL would fall back to its drawing-nowhere drivers; a run without a display is headless,
    // unless a driver was chosen on purpose (SDL_VIDEODRIVER, as the tests do).
    const bool chosen = std::getenv("SDL_VIDEODRIVER") != nullptr;
    // Tested before video starts, so a machine without a display does not pay for the attempt.
    if (!chosen && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        return fail("no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return fail(std::string("no display (") + SDL_GetError() + ")");
    const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    if (!chosen && (driver == "offscreen" || driver == "dummy")) {
        // No SdlPlatform exists yet, so the subsystem is released by hand. From the next step on,
        // the destructor does it on every failing path.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return fail("no display (SDL found only its '" + driver + "' driver)");
    }
    std::unique_ptr<SdlPlatform> p(new SdlPlatform());
    // The size is in window points. With high density allowed, the drawable can have more pixels
    // than that, which is why measure() keeps both sizes.
    p->m_window = SDL_CreateWindow(settings.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   std::max(settings.width, 1), std::max(settings.height, 1),
                                   SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!p->m_window)
        return fail(std::string("cannot open a window (") + SDL_GetError() + ")");
    // Tries whatever renderer SDL prefers and asks for the software one only when that fails.
    p->m_renderer = SDL_CreateRenderer(p->m_window, -1, 0);
    if (!p->m_renderer)
        p->m_renderer = SDL_CreateRenderer(p->m_window, -1, SDL_RENDERER_SOFTWARE);
    if (!p->m_renderer)
        return fail(std::string("cannot draw into the window (") + SDL_GetError() + ")");
    // Typing is off until an input field asks for it, so keys do not open an input method.
    SDL_StopTextInput();
    // Reports the first size and density, so Screen matches the real window before the caller gets
    // the platform.
    p->measure();
    return p;
}

// Goes in the reverse order of creation: the texture belongs to the renderer, and the renderer to
// the window. The tests cover a platform whose open() stopped halfway.
SdlPlatform::~SdlPlatform()
{
    if (m_texture)
        SDL_DestroyTexture(m_texture);
    if (m_renderer)
        SDL_DestroyRenderer(m_renderer);
    if (m_window)
        SDL_DestroyWindow(m_window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

std::string SdlPlatform::describe() const
{
    // Starts zeroed, so a failed query leaves a null name and "?" is printed.
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(m_renderer, &info);
    const char* video = SDL_GetCurrentVideoDriver();
    return std::string("SDL window (") + (video ? video : "?") + ", " + (info.name ? info.name : "?") + ")";
}

std::unique_ptr<AudioDevice> SdlPlatform::openAudio(int rate, std::string* error)
{
    return SdlAudioDevice::open(rate, error);
}

void SdlPlatform::measure()
{
    SDL_GetWindowSize(m_window, &m_windowWidth, &m_windowHeight);
    // When the renderer cannot tell its output size, one point counts as one pixel.
    if (SDL_GetRendererOutputSize(m_renderer, &m_pixelWidth, &m_pixelHeight) != 0) {
        m_pixelWidth = m_windowWidth;
        m_pixelHeight = m_windowHeight;
    }
    // Sizes of at least 1 keep the divisions in fromWindow() and updateTextInput() from dividing
    // by zero.
    m_windowWidth = std::max(m_windowWidth, 1);
    m_windowHeight = std::max(m_windowHeight, 1);
    m_pixelWidth = std::max(m_pixelWidth, 1);
    m_pixelHeight = std::max(m_pixelHeight, 1);
    float dpi = 0;
    // Without a usable density, 96 dpi is scaled by pixels per point: a window 800 points wide
    // with 1600 pixels gives 192.
    if (SDL_GetDisplayDPI(SDL_GetWindowDisplayIndex(m_window), &dpi, nullptr, nullptr) != 0 || dpi <= 0)
        dpi = 96.0f * float(m_pixelWidth) / float(m_windowWidth);
    PlatformEvents::resize(m_pixelWidth, m_pixelHeight, dpi);
    SDL_DisplayMode mode{};
    // A rate of 0 means that SDL does not know it, so the previous rate stays.
    if (SDL_GetCurrentDisplayMode(SDL_GetWindowDisplayIndex(m_window), &mode) == 0 && mode.refresh_rate > 0)
        Screen::setRefreshRate(mode.refresh_rate);
}

// Window points, from the top-left, to screen pixels from the bottom-left.
Vector2 SdlPlatform::fromWindow(float x, float y) const
{
    // For an 800x600 window with 1600x1200 pixels both factors are 2, so the point (10, 0) at the
    // top becomes (20, 1199).
    float sx = float(m_pixelWidth) / float(m_windowWidth), sy = float(m_pixelHeight) / float(m_windowHeight);
    return {x * sx, float(m_pixelHeight - 1) - y * sy};
}

// Maps SDL's arbitrary finger ids to slots 0 to 9. A known finger keeps its slot; a new one takes
// the lowest free slot, and only if `create` is set. The result is -1 for an unknown finger or
// when all ten slots are taken.
int SdlPlatform::fingerId(int64_t sdlFinger, bool create)
{
    for (int i = 0; i < 10; ++i)
        if (m_fingerUsed[i] && m_fingers[i] == sdlFinger)
            return i;
    if (!create)
        return -1;
    for (int i = 0; i < 10; ++i)
        if (!m_fingerUsed[i]) {
            m_fingerUsed[i] = true;
            m_fingers[i] = sdlFinger;
            return i;
        }
    return -1;
}

void SdlPlatform::pollEvents()
{
    // Holds the latest mouse position so that a run of motions costs one delivery. It is flushed
    // before any other event is handled, which keeps the order: motions to (5, 5) and (9, 9)
    // followed by a press arrive as one move to (9, 9), then the press.
    std::optional<Vector2> move;
    auto flushMove = [&] {
        if (move)
            PlatformEvents::mouseMove(*move);
        move.reset();
    };
    int handled = 0, polled = 0;
    SDL_Event e;
    // Motions count only towards the polled limit, other events towards both. The limits are
    // tested before SDL_PollEvent, so an event is never taken from the queue and then lost; the
    // rest wait for the next frame.
    while (handled < kMaxEventsPerFrame && polled < kMaxPolledPerFrame && SDL_PollEvent(&e)) {
        ++polled;
        if (e.type == SDL_MOUSEMOTION) {
            if (e.motion.which != SDL_TOUCH_MOUSEID)
                move = fromWindow(float(e.motion.x), float(e.motion.y));
            continue;
        }
        flushMove();
        ++handled;
        switch (e.type) {
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            // Side buttons have numbers above the right button's, and buttonOf() would turn them
            // into left clicks.
            if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button > SDL_BUTTON_RIGHT)
                break;
            PlatformEvents::mouseButton(buttonOf(e.button.button), e.type == SDL_MOUSEBUTTONDOWN,
                                        fromWindow(float(e.button.x), float(e.button.y)));
            break;
        case SDL_MOUSEWHEEL: {
            float dy = e.wheel.preciseY, dx = e.wheel.preciseX;
            // SDL reports a reversed wheel with opposite signs; negating them restores the usual
            // direction.
            if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
                dx = -dx;
                dy = -dy;
            }
            // The pending motion was flushed above, so Input already holds the pointer's current
            // place.
            PlatformEvents::scroll(Input::mousePosition(), {dx, dy});
            break;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            bool down = e.type == SDL_FINGERDOWN;
            // Only a finger going down may claim a slot; a motion or lift of a finger without one
            // is dropped.
            int id = fingerId(e.tfinger.fingerId, down);
            if (id < 0)
                break;
            // SDL gives finger positions as fractions of the window from the top-left: y 0.25 in
            // 1200 pixels becomes 900 from the bottom.
            Vector2 p{e.tfinger.x * float(m_pixelWidth), (1.0f - e.tfinger.y) * float(m_pixelHeight)};
            TouchPhase phase = down ? TouchPhase::Began : e.type == SDL_FINGERUP ? TouchPhase::Ended : TouchPhase::Moved;
            PlatformEvents::touch(id, phase, p);
            // Freed after the touch has been delivered, so the next finger down can take this
            // slot.
            if (e.type == SDL_FINGERUP)
                m_fingerUsed[id] = false;
            break;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            bool down = e.type == SDL_KEYDOWN;
            KeyCode k = keyOf(e.key.keysym.sym);
            if (k == KeyCode::None)
                break;
            PlatformEvents::key(k, down, e.key.repeat != 0);
            // Escape is sent twice, first as itself, which an input field acts on, then as Back,
            // which only changes the key state.
            if (k == KeyCode::Escape) // the desktop's back button
                PlatformEvents::key(KeyCode::Back, down, e.key.repeat != 0);
            break;
        }
        case SDL_TEXTINPUT: PlatformEvents::text(e.text.text); break;
        case SDL_TEXTEDITING: PlatformEvents::composition(e.edit.text); break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
            case SDL_WINDOWEVENT_FOCUS_GAINED: PlatformEvents::focus(true); break;
            case SDL_WINDOWEVENT_FOCUS_LOST: PlatformEvents::focus(false); break;
            case SDL_WINDOWEVENT_MINIMIZED: PlatformEvents::pause(true); break;
            case SDL_WINDOWEVENT_RESTORED: PlatformEvents::pause(false); break;
            // Later positions in this same loop are already converted with the new sizes.
            case SDL_WINDOWEVENT_SIZE_CHANGED: measure(); break;
            case SDL_WINDOWEVENT_CLOSE: PlatformEvents::quit(); break;
            default: break;
            }
            break;
        // The system's background notices mean the same as minimising; PlatformEvents::pause
        // ignores a state that is already set.
        case SDL_APP_WILLENTERBACKGROUND: PlatformEvents::pause(true); break;
        case SDL_APP_DIDENTERFOREGROUND: PlatformEvents::pause(false); break;
        case SDL_QUIT: PlatformEvents::quit(); break;
        case SDL_AUDIODEVICEREMOVED:
            // Recording devices are ignored, and so is a removal while the mixer plays through
            // something other than an SDL device.
            if (!e.adevice.iscapture && dynamic_cast<SdlAudioDevice*>(&AudioMixer::get().device())) {
                Log::warning("The sound output was removed; sounds play silently from now on.");
                AudioMixer::get().setDevice(nullptr);
            }
            break;
        default: break;
        }
    }
    // Delivers a motion that no other event followed.
    flushMove();
    // Runs after the events, since a click among them may have selected or left an input field.
    updateTextInput();
}

// The input method opens where an input field is being edited, and only then.
void SdlPlatform::updateTextInput()
{
    const std::optional<Rect>& area = EventSystem::get().textInputArea();
    if (!area) {
        // m_textInput remembers what SDL was last told, so starting and stopping happen only on a
        // change.
        if (m_textInput)
            SDL_StopTextInput();
        m_textInput = false;
        m_textArea.reset();
        return;
    }
    if (!m_textInput)
        SDL_StartTextInput();
    m_textInput = true;
    // An unchanged area needs no new call, though this runs every frame.
    if (m_textArea == area)
        return;
    m_textArea = area;
    // The reverse of fromWindow(): pixels from the bottom-left become points from the top-left.
    // With 1200 pixels over 600 points, an area whose top edge is at 300 starts at (1200 - 300) *
    // 0.5 = 450.
    float sx = float(m_windowWidth) / float(m_pixelWidth), sy = float(m_windowHeight) / float(m_pixelHeight);
    SDL_Rect r{int(area->x * sx), int((float(m_pixelHeight) - area->yMax()) * sy), int(area->width * sx),
               int(area->height * sy)};
    SDL_SetTextInputRect(&r);
}

void SdlPlatform::present(const FrameBuffer& frame)
{
    // The texture is rebuilt only when the frame's size changes.
    if (!m_texture || m_textureWidth != frame.width() || m_textureHeight != frame.height()) {
        if (m_texture)
            SDL_DestroyTexture(m_texture);
        m_texture = SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, frame.width(),
                                      frame.height());
        // The frame is skipped, and the null texture makes the next one try again.
        if (!m_texture)
            return;
        // The frame replaces the window's contents whatever its alpha values are.
        SDL_SetTextureBlendMode(m_texture, SDL_BLENDMODE_NONE);
        m_textureWidth = frame.width();
        m_textureHeight = frame.height();
    }
    // With a sync count the present waits for the display's refresh; the frame loop paces the rest.
    if (bool sync = QualitySettings::vSyncCount() > 0; sync != m_vSync) {
        SDL_RenderSetVSync(m_renderer, sync ? 1 : 0);
        m_vSync = sync;
    }
    // The pitch is the bytes in one row, four for each pixel: 3200 for a frame 800 wide.
    SDL_UpdateTexture(m_texture, nullptr, frame.pixels().data(), frame.width() * 4);
    // Without rectangles the whole frame fills the whole output, so a frame of another size is
    // stretched.
    SDL_RenderCopy(m_renderer, m_texture, nullptr, nullptr);
    SDL_RenderPresent(m_renderer);
}

} // namespace nacre
