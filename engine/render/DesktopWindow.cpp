/*
 * Shows frames in a fixed-size X11 window and reports its input. open() builds the connection,
 * window and image in a local Impl and stores it in m_impl only when everything is ready; until
 * then present() does nothing and poll() returns no events. present() converts a frame into the
 * Impl's pixel buffer and sends it to the server, while poll() drains the waiting X events into
 * WindowEvents with y counted from the bottom.
 */
#include "engine/render/DesktopWindow.h"

#include "engine/render/FrameBuffer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <cstring>

namespace nacre {

// Owns the X resources. The destructor copes with a partly filled Impl, which is how the early
// returns in open() clean up after themselves.
struct DesktopWindow::Impl {
    Display* display = nullptr;
    Window window = 0;
    GC gc = nullptr;
    XImage* image = nullptr;
    std::vector<char> pixels; // BGRX rows for the X server
    Atom closeAtom = 0;
    int width = 0, height = 0;

    ~Impl()
    {
        if (image) {
            // XDestroyImage would also free the data it points to, which belongs to the vector;
            // clearing the pointer prevents a double free.
            image->data = nullptr; // owned by pixels
            XDestroyImage(image);
        }
        if (gc)
            XFreeGC(display, gc);
        if (window)
            XDestroyWindow(display, window);
        // Closed last, since the calls above still need the connection.
        if (display)
            XCloseDisplay(display);
    }
};

DesktopWindow::DesktopWindow() = default;
// Defaulted here because destroying m_impl needs the complete Impl, which the header doesn't have.
DesktopWindow::~DesktopWindow() = default;

// On failure returns false with the reason in error, if given, and leaves m_impl as it was.
// Success replaces, and so closes, a window opened earlier.
bool DesktopWindow::open(int width, int height, const std::string& title, std::string* error)
{
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) {
        if (error)
            *error = "no display (DISPLAY is not set)";
        return false;
    }
    auto impl = std::make_unique<Impl>();
    impl->display = XOpenDisplay(nullptr);
    if (!impl->display) {
        if (error)
            *error = std::string("cannot open display '") + name + "'";
        return false;
    }
    int screen = DefaultScreen(impl->display);
    Visual* visual = DefaultVisual(impl->display, screen);
    int depth = DefaultDepth(impl->display, screen);
    if (depth < 24) {
        if (error)
            *error = "the display needs 24-bit colour";
        return false;
    }
    impl->width = width;
    impl->height = height;
    impl->window = XCreateSimpleWindow(impl->display, RootWindow(impl->display, screen), 0, 0, unsigned(width),
                                       unsigned(height), 0, BlackPixel(impl->display, screen),
                                       BlackPixel(impl->display, screen));
    XStoreName(impl->display, impl->window, title.c_str());
    XSelectInput(impl->display, impl->window,
                 ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                     FocusChangeMask | StructureNotifyMask);
    // Asks the window manager to send a message when the user closes the window, which poll()
    // reports as Close. Without it the connection would be cut instead.
    impl->closeAtom = XInternAtom(impl->display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(impl->display, impl->window, &impl->closeAtom, 1);
    XSizeHints hints{};
    hints.flags = PMinSize | PMaxSize;
    // Equal minimum and maximum sizes ask the window manager to forbid resizing, as the pixel
    // buffer and image are made once for this size.
    hints.min_width = hints.max_width = width;
    hints.min_height = hints.max_height = height;
    XSetWMNormalHints(impl->display, impl->window, &hints);
    impl->gc = XCreateGC(impl->display, impl->window, 0, nullptr);
    // Must be sized before XCreateImage takes its address, and must not be resized later, or the
    // image would point at freed memory.
    impl->pixels.resize(size_t(width) * size_t(height) * 4);
    impl->image = XCreateImage(impl->display, visual, unsigned(depth), ZPixmap, 0, impl->pixels.data(), unsigned(width),
                               unsigned(height), 32, 0);
    XMapWindow(impl->display, impl->window);
    XFlush(impl->display);
    // Moving the Impl leaves the vector's storage in place, so the image's data pointer stays
    // valid.
    m_impl = std::move(impl);
    return true;
}

bool DesktopWindow::isOpen() const { return m_impl != nullptr; }

void DesktopWindow::present(const FrameBuffer& frame)
{
    if (!m_impl)
        return;
    // Copies just the area both share, from the top-left. A smaller frame leaves the rest of the
    // buffer as it was.
    int w = std::min(frame.width(), m_impl->width), h = std::min(frame.height(), m_impl->height);
    const uint8_t* src = frame.pixels().data();
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = src + size_t(y) * size_t(frame.width()) * 4;
        // Source and destination rows have their own lengths, since the frame may be wider or
        // narrower than the window.
        char* d = m_impl->pixels.data() + size_t(y) * size_t(m_impl->width) * 4;
        for (int x = 0; x < w; ++x) {
            // Swaps red and blue for the server's byte order: red, stored as 255, 0, 0, becomes 0,
            // 0, 255 and a zero padding byte.
            d[x * 4 + 0] = char(s[x * 4 + 2]);
            d[x * 4 + 1] = char(s[x * 4 + 1]);
            d[x * 4 + 2] = char(s[x * 4 + 0]);
            d[x * 4 + 3] = 0;
        }
    }
    XPutImage(m_impl->display, m_impl->window, m_impl->gc, m_impl->image, 0, 0, 0, 0, unsigned(m_impl->width),
              unsigned(m_impl->height));
    // Xlib buffers requests, so without a flush the frame could wait there unseen.
    XFlush(m_impl->display);
}

std::vector<WindowEvent> DesktopWindow::poll()
{
    std::vector<WindowEvent> out;
    if (!m_impl)
        return out;
    // X counts y downwards from the top. In a window 720 high, row 0 becomes 719 and row 719
    // becomes 0.
    auto pos = [&](int x, int y) { return Vector2{float(x), float(m_impl->height - 1 - y)}; };
    // XNextEvent blocks on an empty queue, so it is called only while events are pending.
    while (XPending(m_impl->display)) {
        XEvent e;
        XNextEvent(m_impl->display, &e);
        switch (e.type) {
        case ButtonPress:
            // X numbers buttons from 1 and reports wheel steps as buttons 4 and up, which are
            // dropped here. Buttons 1 to 3 become 0 to 2.
            if (e.xbutton.button <= 3)
                out.push_back({WindowEvent::PointerDown, pos(e.xbutton.x, e.xbutton.y), int(e.xbutton.button) - 1, {}});
            break;
        case ButtonRelease:
            if (e.xbutton.button <= 3)
                out.push_back({WindowEvent::PointerUp, pos(e.xbutton.x, e.xbutton.y), int(e.xbutton.button) - 1, {}});
            break;
        case MotionNotify: out.push_back({WindowEvent::PointerMove, pos(e.xmotion.x, e.xmotion.y), 0, {}}); break;
        case KeyPress: {
            char buf[32];
            KeySym sym;
            int n = XLookupString(&e.xkey, buf, sizeof buf, &sym, nullptr);
            // Keys such as Shift yield no characters and are skipped, while Enter and Backspace
            // arrive as control characters. The buffer isn't null-terminated, so the length is
            // passed along.
            if (n > 0)
                out.push_back({WindowEvent::Text, {}, 0, std::string(buf, size_t(n))});
            break;
        }
        case FocusIn: out.push_back({WindowEvent::GainedFocus, {}, 0, {}}); break;
        case FocusOut: out.push_back({WindowEvent::LostFocus, {}, 0, {}}); break;
        case ClientMessage:
            // Other client messages may arrive too, so the first data word is compared with the
            // close atom.
            if (Atom(e.xclient.data.l[0]) == m_impl->closeAtom)
                out.push_back({WindowEvent::Close, {}, 0, {}});
            break;
        default: break;
        }
    }
    return out;
}

} // namespace nacre
