// The editor's window on Linux: an X11 child window in the host's parent,
// painted with cairo into a pixmap that is copied to the window, and driven
// by the host's run loop (an event handler on the X connection and the 50 ms
// refresh timer). Each window has its own display connection; everything
// runs on the host's user-interface thread, without a thread or event loop of
// the plug-in's own. Menus and dialogs: X11Menu, X11Dialogs.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Editor/CairoCanvas.h"
#include "Editor/Editor.h"
#include "Editor/PlatformWindow.h"
#include "Editor/X11Dialogs.h"
#include "base/source/fobject.h"
#include "pluginterfaces/gui/iplugview.h"
// Xlib after everything else: its macros (None, Status, Bool) would clash.
#include "Editor/X11Menu.h"
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo-xlib.h>

namespace drums {

namespace {

using Steinberg::IPtr;
using Steinberg::kResultOk;
using Steinberg::Linux::IRunLoop;

constexpr Steinberg::Linux::TimerInterval refreshPeriodMilliseconds = 50;
// X has no double click: a second press this soon and this near is one.
constexpr unsigned long doubleClickMilliseconds = 400;
constexpr int doubleClickDistance = 4;
constexpr long windowEvents = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                              LeaveWindowMask | StructureNotifyMask;
constexpr long grabEvents = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;

// The fallback message panel, in layout units.
constexpr CanvasRect messagePanelRect{300, 360, 440, 170};
constexpr CanvasRect messageOkRect{640, 490, 84, 26};
constexpr Argb messageShade = 0xB40F1418;
constexpr Argb messageOkFace = 0xFF263136;

// The host's plug frame is the view base's protected member; a derived
// accessor reads it without the editor core having to publish it.
struct FrameOf : Editor {
    static Steinberg::IPlugFrame* of(Editor& editor) { return editor.*(&FrameOf::plugFrame); }
};

IPtr<IRunLoop> runLoopOf(Editor& editor)
{
    Steinberg::IPlugFrame* frame = FrameOf::of(editor);
    void* loop = nullptr;
    if (frame == nullptr || frame->queryInterface(IRunLoop::iid, &loop) != kResultOk || loop == nullptr)
        return nullptr;
    return Steinberg::owned(static_cast<IRunLoop*>(loop));
}

// Xlib's default error handlers end the process, and so do the handlers of
// some toolkits. A host may hand over a dead parent, or destroy the parent
// (and this window with it) while requests on the window are on their way,
// and the server may close the connection itself (xkill on the window), so
// every call into the window's connection runs under a trap: request errors
// of the trapped connections are counted instead, their I/O errors are left
// to the connection's own exit handler (X11Window::connectionBroke), and
// other connections' errors go on to the handlers that were installed before.
// Traps nest (a modal menu runs inside the dispatch of the press that opened
// it); the handlers are installed by the outermost one and put back when it
// ends, after the server has answered everything sent meanwhile, so no error
// of ours arrives later.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display_) : display(display_), errorsBefore(errors)
    {
        if (trapped().empty()) {
            previous = XSetErrorHandler(&ErrorTrap::handle);
            previousIo = XSetIOErrorHandler(&ErrorTrap::handleIo);
        }
        trapped().push_back(display);
    }
    ~ErrorTrap()
    {
        if (display != nullptr) syncIfWaiting();
        trapped().pop_back();
        if (trapped().empty()) {
            XSetErrorHandler(previous);
            XSetIOErrorHandler(previousIo);
        }
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // Waits until the server has answered everything sent so far; true when
    // a request of a trapped connection failed since this trap was set.
    bool failedAfterSync()
    {
        XSync(display, False);
        return errors != errorsBefore;
    }

    // Only when requests are still unanswered: a sync reads whatever events
    // came meanwhile into Xlib's queue, where the run loop cannot see them.
    void syncIfWaiting()
    {
        if (LastKnownRequestProcessed(display) + 1 != NextRequest(display)) XSync(display, False);
    }

    // The connection's last requests may be the ones that find it broken.
    void closeDisplay()
    {
        XCloseDisplay(display);
        display = nullptr;
    }

private:
    static bool isTrapped(Display* display)
    {
        return std::find(trapped().begin(), trapped().end(), display) != trapped().end();
    }

    static int handle(Display* display, XErrorEvent* event)
    {
        if (isTrapped(display)) {
            ++errors;
            return 0;
        }
        return previous != nullptr ? previous(display, event) : 0;
    }

    static int handleIo(Display* display)
    {
        if (isTrapped(display)) return 0;
        return previousIo != nullptr ? previousIo(display) : 0;
    }

    static std::vector<Display*>& trapped()
    {
        static std::vector<Display*> displays;
        return displays;
    }

    Display* display;
    unsigned long errorsBefore;
    static inline unsigned long errors = 0;
    static inline XErrorHandler previous = nullptr;
    static inline XIOErrorHandler previousIo = nullptr;
};

// Glyphs as cairo draws them into an image surface by default (unhinted
// outlines, grey anti-aliasing, metrics on whole pixels), pinned so that no
// desktop font setting changes them: the window shows the picture of the
// editor's PNG rendering.
void useImageGlyphs(cairo_t* cr)
{
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
}

class X11Window;

// The run loop's callbacks. The host may hold them past the window's end;
// detached, they do nothing.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class ConnectionHandler : public Steinberg::FObject, public Steinberg::Linux::IEventHandler {
public:
    explicit ConnectionHandler(X11Window* window_) : window(window_) {}
    void detach() { window = nullptr; }
    void PLUGIN_API onFDIsSet(Steinberg::Linux::FileDescriptor fd) override;

    OBJ_METHODS(ConnectionHandler, FObject)
    DEFINE_INTERFACES
        DEF_INTERFACE(Steinberg::Linux::IEventHandler)
    END_DEFINE_INTERFACES(FObject)
    REFCOUNT_METHODS(FObject)

private:
    X11Window* window;
};

class RefreshHandler : public Steinberg::FObject, public Steinberg::Linux::ITimerHandler {
public:
    explicit RefreshHandler(X11Window* window_) : window(window_) {}
    void detach() { window = nullptr; }
    void PLUGIN_API onTimer() override;

    OBJ_METHODS(RefreshHandler, FObject)
    DEFINE_INTERFACES
        DEF_INTERFACE(Steinberg::Linux::ITimerHandler)
    END_DEFINE_INTERFACES(FObject)
    REFCOUNT_METHODS(FObject)

private:
    X11Window* window;
};
#pragma GCC diagnostic pop

class X11Window final : public PlatformWindow {
public:
    X11Window(Editor& editor_, IPtr<IRunLoop> runLoop_)
    : editor(editor_), runLoop(std::move(runLoop_)), connectionHandler(Steinberg::owned(new ConnectionHandler(this))),
      refreshHandler(Steinberg::owned(new RefreshHandler(this)))
    {
    }
    ~X11Window() override;
    X11Window(const X11Window&) = delete;
    X11Window& operator=(const X11Window&) = delete;

    bool create(Window parent, int width, int height);

    void resize(int width, int height) override;
    void invalidate() override { dirty = true; }
    void capturePointer() override;
    void releasePointer() override;
    void requestLeaveNotice() override { leaveRequested = true; }
    bool shiftDown() override { return (lastState & ShiftMask) != 0; }
    void startRefreshTimer() override;
    void stopRefreshTimer() override;
    int popupMenu(const std::vector<MenuEntry>& entries, int x, int y) override;
    void warning(const std::string& text, const std::string& caption) override;
    FileDialogResult fileDialog(const FileDialogRequest& request) override;
    bool applicationDataFolder(std::filesystem::path& folder) override { return x11::userDataFolder(folder); }
    bool showFolder(const std::filesystem::path& folder) override { return x11::openInFileManager(folder); }
    const char* dataFolderMissingText() const override { return "Cannot locate your home folder."; }
    const char* folderNotShownText() const override { return "Cannot open the preset folder in the file manager."; }

    Editor& owner() { return editor; }
    // The X connection has data.
    void dispatchEvents();
    // The refresh timer fired.
    void refresh();

private:
    struct Message {
        std::string text;
        std::string caption;
    };

    static void connectionBroke(Display* display, void* window);
    void goDark();
    void handle(XEvent& event);
    void handleWhileModal(XEvent& event);
    void pumpWhileModal();
    void note(unsigned int state, Time time);
    void buttonPressed(const XButtonEvent& event);
    void leftPress(const XButtonEvent& event);
    void moved(XEvent& event);
    void crossedOut(const XCrossingEvent& event);
    bool viewable();
    void grabLost();
    void sized(int newWidth, int newHeight);
    void paintIfDirty();
    void repaint();
    bool ensureBuffer();
    void releaseBuffer();
    void paintMessage(Canvas& canvas);
    bool onMessageOk(int x, int y) const;
    void showMessagePanel(const std::string& text, const std::string& caption);
    Window toplevel() const;
    x11::ToolWait toolWait();
    x11::MenuTheme menuTheme() const;

    Editor& editor;
    IPtr<IRunLoop> runLoop;
    IPtr<ConnectionHandler> connectionHandler;
    IPtr<RefreshHandler> refreshHandler;
    bool connectionRegistered = false;
    bool timerRegistered = false;

    Display* display = nullptr;
    Window window = 0;
    // false once the server destroyed it, with the host's parent or with the
    // connection
    bool windowAlive = false;
    bool connectionBroken = false;
    Visual* visual = nullptr;
    int depth = 0;
    GC gc = nullptr;
    int width = 0;
    int height = 0;
    Pixmap buffer = 0;
    cairo_surface_t* surface = nullptr;
    // Where the editor is drawn before it is shown on the pixmap in one
    // paint: text drawn straight onto a cairo-xlib surface leaves cairo's
    // per-connection glyph data behind when the connection closes (cairo
    // 1.16), a leak per editor opened and closed.
    cairo_surface_t* image = nullptr;
    int bufferWidth = 0;
    int bufferHeight = 0;
    bool dirty = false;

    bool grabbed = false;
    bool leaveRequested = false;
    unsigned int lastState = 0;
    Time lastTime = CurrentTime;
    // The press that a second one may turn into a double click.
    bool awaitingSecondPress = false;
    Time firstPressTime = 0;
    int firstPressX = 0;
    int firstPressY = 0;

    std::optional<Message> message;  // the fallback message panel while it shows
};

// The run loop is the host's: nothing may throw back into it. Handling that
// runs out of memory drops the rest of that batch of events or that refresh.
// The host may close the view from inside an edit that a callback makes: the
// scope parks the window until the callback is over, so that no frame of the
// window's own is left on the stack when it goes.
void serveCallback(X11Window* window, void (X11Window::*work)())
{
    if (window == nullptr) return;
    const Editor::PressScope scope(window->owner());
    try {
        (window->*work)();
    } catch (...) {
    }
}

void ConnectionHandler::onFDIsSet(Steinberg::Linux::FileDescriptor /*fd*/)
{
    serveCallback(window, &X11Window::dispatchEvents);
}

void RefreshHandler::onTimer() { serveCallback(window, &X11Window::refresh); }

// A server busy with its queue of new connections may refuse one for a
// moment (EAGAIN, or a reset; Xvfb under load does): worth a few short
// retries.
Display* openDisplay()
{
    constexpr int attempts = 5;
    for (int attempt = 1;; ++attempt) {
        errno = 0;
        Display* display = XOpenDisplay(nullptr);
        if (display != nullptr || (errno != EAGAIN && errno != ECONNRESET) || attempt == attempts) return display;
        std::this_thread::sleep_for(std::chrono::milliseconds(5 * attempt));
    }
}

bool X11Window::create(Window parent, int width_, int height_)
{
    display = openDisplay();
    if (display == nullptr) return false;
    XSetIOErrorExitHandler(display, &X11Window::connectionBroke, this);
    width = std::max(1, width_);
    height = std::max(1, height_);
    ErrorTrap trap(display);
    XSetWindowAttributes attributes{};
    attributes.background_pixmap = None;  // never erased: the repaint covers it all
    attributes.bit_gravity = NorthWestGravity;
    attributes.event_mask = windowEvents;
    window = XCreateWindow(display, parent, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                           CopyFromParent, InputOutput, CopyFromParent, CWBackPixmap | CWBitGravity | CWEventMask,
                           &attributes);
    XStoreName(display, window, "Veltrane 1.4");
    XMapWindow(display, window);
    XWindowAttributes created{};
    if (trap.failedAfterSync() || XGetWindowAttributes(display, window, &created) == 0) return false;
    visual = created.visual;
    depth = created.depth;
    windowAlive = true;
    XGCValues values{};
    values.graphics_exposures = False;
    gc = XCreateGC(display, window, GCGraphicsExposures, &values);
    connectionRegistered =
        runLoop->registerEventHandler(connectionHandler, ConnectionNumber(display)) == kResultOk;
    return connectionRegistered;
}

X11Window::~X11Window()
{
    stopRefreshTimer();
    if (connectionRegistered) runLoop->unregisterEventHandler(connectionHandler);
    connectionHandler->detach();
    refreshHandler->detach();
    // xdg-open children that ended while the window was open.
    x11::reapFinishedTools();
    if (display == nullptr) return;
    ErrorTrap trap(display);
    releaseBuffer();
    if (gc != nullptr) XFreeGC(display, gc);
    if (grabbed) XUngrabPointer(display, CurrentTime);
    if (window != 0) XDestroyWindow(display, window);
    trap.closeDisplay();
}

// Xlib's default exit handler would end the host. The window's calls into a
// broken connection return without effect, and the loops that wait on it
// stop; the dispatch then lets go of it (goDark). No answer will come any
// more, so every request sent counts as answered: cairo waits for the answer
// to its last shared-memory upload (when it paints, and when its surface is
// flushed or destroyed) by reading events until that request is reached,
// which on a broken connection would never end.
void X11Window::connectionBroke(Display* display, void* window)
{
    auto* connection = reinterpret_cast<_XPrivDisplay>(display);
    connection->last_request_read = connection->request;
    auto* self = static_cast<X11Window*>(window);
    self->connectionBroken = true;
    self->windowAlive = false;
}

// A broken connection's descriptor stays readable: registered, it would keep
// the host's loop spinning. A drag ends, since no release can come. Once is
// enough: the refresh ticks that follow find the descriptor gone.
void X11Window::goDark()
{
    if (!connectionRegistered) return;
    runLoop->unregisterEventHandler(connectionHandler);
    connectionRegistered = false;
    grabbed = false;
    if (editor.window.get() == this) editor.captureLost();
}

// Events that the closing sync of the trap reads into Xlib's queue are taken
// in another round: nothing on the socket would wake the run loop for them.
void X11Window::dispatchEvents()
{
    if (!connectionBroken) {
        ErrorTrap trap(display);
        do {
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                handle(event);
            }
            paintIfDirty();
            trap.syncIfWaiting();
        } while (XQLength(display) > 0);
    }
    if (connectionBroken) goDark();
}

// Xlib may have queued events while it waited for a reply, with nothing left
// on the socket to wake the run loop: the tick takes them too.
void X11Window::refresh()
{
    ErrorTrap trap(display);
    dispatchEvents();
    if (editor.window.get() == this) editor.timerTick();
    x11::reapFinishedTools();
    paintIfDirty();
}

void X11Window::handle(XEvent& event)
{
    if (event.xany.window != window) return;
    // A window that the editor has let go of (closed inside one of its own
    // callbacks, see Editor::closedWindows) only keeps its picture until it goes.
    if (editor.window.get() != this && event.type != Expose && event.type != ConfigureNotify &&
        event.type != DestroyNotify)
        return;
    switch (event.type) {
    case Expose:
        dirty = true;
        break;
    case ConfigureNotify:
        sized(event.xconfigure.width, event.xconfigure.height);
        break;
    case ButtonPress:
        note(event.xbutton.state, event.xbutton.time);
        buttonPressed(event.xbutton);
        break;
    case ButtonRelease:
        note(event.xbutton.state, event.xbutton.time);
        if (event.xbutton.button == Button1) editor.pointerReleased();
        break;
    case MotionNotify:
        moved(event);
        break;
    case LeaveNotify:
        note(event.xcrossing.state, event.xcrossing.time);
        crossedOut(event.xcrossing);
        break;
    case UnmapNotify:
        grabLost();
        break;
    case DestroyNotify:
        windowAlive = false;
        window = 0;
        break;
    default:
        break;
    }
}

// While a menu, dialog or message is up, the window only keeps its picture.
void X11Window::handleWhileModal(XEvent& event)
{
    if (event.type == Expose || event.type == ConfigureNotify || event.type == DestroyNotify) handle(event);
    paintIfDirty();
}

void X11Window::pumpWhileModal()
{
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        handleWhileModal(event);
    }
}

void X11Window::note(unsigned int state, Time time)
{
    lastState = state;
    lastTime = time;
}

void X11Window::buttonPressed(const XButtonEvent& event)
{
    const bool shift = (event.state & ShiftMask) != 0;
    switch (event.button) {
    case Button1:
        leftPress(event);
        break;
    case Button4:
        editor.wheelTurned(event.x, event.y, Editor::wheelNotch, shift);
        break;
    case Button5:
        editor.wheelTurned(event.x, event.y, -Editor::wheelNotch, shift);
        break;
    default:
        break;
    }
}

void X11Window::leftPress(const XButtonEvent& event)
{
    // Server times are 32-bit milliseconds that wrap.
    const auto sinceFirst = static_cast<std::uint32_t>(event.time - firstPressTime);
    const bool second = awaitingSecondPress && sinceFirst <= doubleClickMilliseconds &&
                        std::abs(event.x - firstPressX) <= doubleClickDistance &&
                        std::abs(event.y - firstPressY) <= doubleClickDistance;
    if (second) {
        awaitingSecondPress = false;
        editor.doubleClicked(event.x, event.y);
        return;
    }
    awaitingSecondPress = true;
    firstPressTime = event.time;
    firstPressX = event.x;
    firstPressY = event.y;
    editor.pointerPressed(event.x, event.y);
}

// Only the latest of a run of queued moves counts.
void X11Window::moved(XEvent& event)
{
    while (XPending(display) > 0) {
        XEvent next;
        XPeekEvent(display, &next);
        if (next.type != MotionNotify || next.xmotion.window != window) break;
        XNextEvent(display, &event);
    }
    note(event.xmotion.state, event.xmotion.time);
    editor.pointerMoved(event.xmotion.x, event.xmotion.y);
}

// A grab elsewhere (a menu) leaves the pointer where it is. The end of this
// window's own grab with the pointer outside is a leave, asked for or not:
// the drag froze the hover state that it clears.
void X11Window::crossedOut(const XCrossingEvent& event)
{
    if (event.mode == NotifyGrab) return;
    // A host hiding its frame unmaps an ancestor: this window only learns,
    // by this leave, that it is no longer viewable and its grab is gone.
    if (grabbed && (event.mode == NotifyUngrab || !viewable())) grabLost();
    if (!leaveRequested && event.mode != NotifyUngrab) return;
    leaveRequested = false;
    editor.pointerLeft();
}

bool X11Window::viewable()
{
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

// The server ends the pointer grab of a window that stops being viewable.
void X11Window::grabLost()
{
    if (!grabbed) return;
    grabbed = false;
    editor.captureLost();
}

void X11Window::sized(int newWidth, int newHeight)
{
    if (newWidth == width && newHeight == height) return;
    width = newWidth;
    height = newHeight;
    dirty = true;
}

void X11Window::resize(int newWidth, int newHeight)
{
    ErrorTrap trap(display);
    width = std::max(1, newWidth);
    height = std::max(1, newHeight);
    if (windowAlive) XResizeWindow(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    repaint();
}

void X11Window::paintIfDirty()
{
    if (dirty) repaint();
}

// Drawn into the pixmap and copied to the window in one request: no flicker.
// The window stays dirty until the copy, so a paint cut short (memory ran
// out) is tried again at the next refresh.
void X11Window::repaint()
{
    if (!windowAlive || !ensureBuffer()) {
        dirty = false;
        return;
    }
    {
        const CairoContext cr(cairo_create(image));
        useImageGlyphs(cr.get());
        CairoCanvas canvas(cr.get());
        editor.paint(canvas, width, height);
        if (message) paintMessage(canvas);
    }
    x11::showImage(image, surface);
    XCopyArea(display, buffer, window, gc, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), 0, 0);
    XFlush(display);
    dirty = false;
}

bool X11Window::ensureBuffer()
{
    if (buffer != 0 && bufferWidth == width && bufferHeight == height) return true;
    releaseBuffer();
    buffer = XCreatePixmap(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height),
                           static_cast<unsigned>(depth));
    surface = cairo_xlib_surface_create(display, buffer, visual, width, height);
    image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    bufferWidth = width;
    bufferHeight = height;
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS && cairo_surface_status(image) == CAIRO_STATUS_SUCCESS)
        return true;
    releaseBuffer();  // tried again at the next repaint
    return false;
}

void X11Window::releaseBuffer()
{
    if (surface != nullptr) cairo_surface_destroy(surface);
    if (image != nullptr) cairo_surface_destroy(image);
    if (buffer != 0) XFreePixmap(display, buffer);
    surface = nullptr;
    image = nullptr;
    buffer = 0;
}

void X11Window::capturePointer()
{
    grabbed = XGrabPointer(display, window, False, grabEvents, GrabModeAsync, GrabModeAsync, None, None, lastTime) ==
              GrabSuccess;
}

void X11Window::releasePointer()
{
    XUngrabPointer(display, CurrentTime);
    XFlush(display);
    grabbed = false;
}

void X11Window::startRefreshTimer()
{
    if (!timerRegistered)
        timerRegistered = runLoop->registerTimer(refreshHandler, refreshPeriodMilliseconds) == kResultOk;
}

void X11Window::stopRefreshTimer()
{
    if (timerRegistered) runLoop->unregisterTimer(refreshHandler);
    timerRegistered = false;
}

x11::MenuTheme X11Window::menuTheme() const
{
    return {editor.panelColor, editor.textColor, editor.mutedColor, Editor::hoveredButtonColor, editor.trackColor,
            editor.accentColor};
}

int X11Window::popupMenu(const std::vector<MenuEntry>& entries, int x, int y)
{
    if (!windowAlive) return 0;
    int rootX = 0;
    int rootY = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rootX, &rootY, &child);
    const int chosen = x11::runPopupMenu(display, entries, rootX, rootY, menuTheme(), editor.scale,
                                         [this](XEvent& event) { handleWhileModal(event); });
    awaitingSecondPress = false;
    return chosen;
}

// Dialogs stay above the host's window that holds the editor.
Window X11Window::toplevel() const
{
    Window current = window;
    while (windowAlive && current != 0) {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, current, &root, &parent, &children, &count) == 0) return 0;
        if (children != nullptr) XFree(children);
        if (parent == root) return current;
        current = parent;
    }
    return 0;
}

x11::ToolWait X11Window::toolWait()
{
    return {ConnectionNumber(display), [this] { pumpWhileModal(); }};
}

FileDialogResult X11Window::fileDialog(const FileDialogRequest& request)
{
    const FileDialogResult result = x11::runFileDialog(request, toplevel(), toolWait());
    awaitingSecondPress = false;
    return result;
}

void X11Window::warning(const std::string& text, const std::string& caption)
{
    if (!x11::runWarning(text, caption, toplevel(), toolWait())) showMessagePanel(text, caption);
    awaitingSecondPress = false;
}

// Without a desktop dialog tool the message is drawn over the editor until
// its OK button is clicked.
void X11Window::showMessagePanel(const std::string& text, const std::string& caption)
{
    if (!windowAlive) return;
    message = Message{text, caption};
    repaint();
    while (message && windowAlive) {
        XEvent event;
        if (!x11::waitForEvent(display, event)) break;
        if (event.type == ButtonPress && event.xbutton.window == window && event.xbutton.button == Button1 &&
            onMessageOk(event.xbutton.x, event.xbutton.y))
            message.reset();
        handleWhileModal(event);
    }
    message.reset();
    repaint();
}

// In layout units as the panel is drawn: stretched to the window.
bool X11Window::onMessageOk(int x, int y) const
{
    const double fx = static_cast<double>(x) * Editor::layoutWidth / width;
    const double fy = static_cast<double>(y) * Editor::layoutHeight / height;
    const CanvasRect& r = messageOkRect;
    return fx >= r.x && fx <= r.x + r.w && fy >= r.y && fy <= r.y + r.h;
}

void X11Window::paintMessage(Canvas& canvas)
{
    canvas.setScale(static_cast<double>(width) / Editor::layoutWidth,
                    static_cast<double>(height) / Editor::layoutHeight);
    const CanvasRect& box = messagePanelRect;
    canvas.fillRect({0, 0, Editor::layoutWidth, Editor::layoutHeight}, messageShade);
    canvas.fillRect(box, editor.panelColor);
    canvas.fillRect({box.x, box.y, 3, box.h}, editor.warmColor);
    canvas.drawText(message->caption, {box.x + 16, box.y + 8, box.w - 32, 21}, 13, editor.textColor, true,
                    TextAlign::Left);
    canvas.drawText(message->text, {box.x + 16, box.y + 44, box.w - 32, 60}, 11, editor.textColor, false,
                    TextAlign::Left);
    canvas.fillRect(messageOkRect, messageOkFace);
    canvas.drawText("OK", messageOkRect, 11, editor.accentColor, true, TextAlign::Center);
}

}  // namespace

bool platformTypeSupported(Steinberg::FIDString type)
{
    return type != nullptr && std::strcmp(type, Steinberg::kPlatformTypeX11EmbedWindowID) == 0;
}

// Without the host's run loop the window could not be served without a
// thread of its own: then there is no window.
std::unique_ptr<PlatformWindow> openPlatformWindow(Editor& editor, void* parent, Steinberg::FIDString type,
                                                   int width, int height)
{
    if (parent == nullptr || !platformTypeSupported(type)) return nullptr;
    IPtr<IRunLoop> runLoop = runLoopOf(editor);
    if (!runLoop) return nullptr;
    auto window = std::make_unique<X11Window>(editor, runLoop);
    if (!window->create(static_cast<Window>(reinterpret_cast<std::uintptr_t>(parent)), width, height)) return nullptr;
    return window;
}

}  // namespace drums
