// The test program's side of a Linux VST 3 host: a plug frame with a run
// loop that polls the registered file descriptors and fires the timers, a
// top-level parent window, synthetic input through XTest, screenshots with
// XGetImage, and fake desktop tools that record how they were called.
#pragma once

#include <cairo.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/source/fobject.h"
#include "pluginterfaces/gui/iplugview.h"
// Xlib after everything else: its macros (None, Status, Bool) would clash.
#include <X11/Xlib.h>

namespace drums::testing {

// XOpenDisplay(nullptr), retried for up to two seconds: under load Xvfb
// refuses a new connection now and then, not always with the same errno
// (EAGAIN and a reset were seen, and once a failure with neither).
Display* openDisplay();

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
// IPlugFrame and, unless told otherwise, IRunLoop: what a Linux host hands
// the view through setFrame.
class TestHost : public Steinberg::FObject, public Steinberg::IPlugFrame, public Steinberg::Linux::IRunLoop {
public:
    explicit TestHost(bool offersRunLoop_ = true) : offersRunLoop(offersRunLoop_) {}

    // The window resized along with the view (may be null).
    std::function<void(int, int)> onResize;

    // Serves the registered handlers until the time is up or done() is true.
    bool runUntil(const std::function<bool()>& done, int milliseconds);
    void runFor(int milliseconds) { runUntil([] { return false; }, milliseconds); }
    // Fires every registered timer once, now, allocating nothing itself (for
    // tests that count the allocations of a refresh). The handlers must not
    // unregister timers from their callbacks.
    void fireTimersNow();
    // Serves every registered event handler once, now, whether or not its
    // descriptor is readable, allocating nothing itself (as fireTimersNow).
    void serveEventHandlersNow();

    int activeEventHandlers() const { return static_cast<int>(handlers.size()); }
    int activeTimers() const { return static_cast<int>(timers.size()); }
    std::vector<Steinberg::Linux::TimerInterval> timerIntervals() const;
    int eventRegistrations = 0;
    int eventUnregistrations = 0;
    int timerRegistrations = 0;
    int timerUnregistrations = 0;
    int timerFirings = 0;

    Steinberg::tresult PLUGIN_API resizeView(Steinberg::IPlugView* view, Steinberg::ViewRect* newSize) override;
    Steinberg::tresult PLUGIN_API registerEventHandler(Steinberg::Linux::IEventHandler* handler,
                                                       Steinberg::Linux::FileDescriptor fd) override;
    Steinberg::tresult PLUGIN_API unregisterEventHandler(Steinberg::Linux::IEventHandler* handler) override;
    Steinberg::tresult PLUGIN_API registerTimer(Steinberg::Linux::ITimerHandler* handler,
                                                Steinberg::Linux::TimerInterval milliseconds) override;
    Steinberg::tresult PLUGIN_API unregisterTimer(Steinberg::Linux::ITimerHandler* handler) override;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    REFCOUNT_METHODS(FObject)

private:
    using Clock = std::chrono::steady_clock;
    struct Handler {
        Steinberg::IPtr<Steinberg::Linux::IEventHandler> handler;
        int fd;
    };
    struct Timer {
        Steinberg::IPtr<Steinberg::Linux::ITimerHandler> handler;
        Steinberg::Linux::TimerInterval interval;
        Clock::time_point due;
    };
    void serveReadable(int timeoutMilliseconds);
    void fireDueTimers();
    bool stillRegistered(Steinberg::Linux::IEventHandler* handler) const;
    bool stillRegistered(Steinberg::Linux::ITimerHandler* handler) const;

    bool offersRunLoop;
    std::vector<Handler> handlers;
    std::vector<Timer> timers;
};
#pragma GCC diagnostic pop

// A top-level window at the root's origin, so window pixels are root pixels.
class HostWindow {
public:
    HostWindow(Display* display, int width, int height);
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    Window id() const { return window; }
    void* parent() const;
    void resize(int width, int height);
    void move(int x, int y);
    std::vector<Window> children() const;

private:
    Display* display;
    Window window;
};

// Synthetic input on the server, at root pixels.
class Pointer {
public:
    explicit Pointer(Display* display_) : display(display_) {}
    void moveTo(int x, int y);
    void press(unsigned button = 1);
    void release(unsigned button = 1);
    void click(int x, int y, unsigned button = 1);
    void key(unsigned long keysym, bool down);

private:
    Display* display;
};

using Image = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

// The window's pixels (x, y, w, h in window pixels; that part must be on
// the screen) as an RGB24 image.
Image capture(Display* display, Window window, int x, int y, int w, int h);
Image blankImage(int width, int height);
// Copies source into target with its top-left corner at (x, y).
void paste(cairo_surface_t* target, cairo_surface_t* source, int x, int y);
// 0xRRGGBB at a pixel.
std::uint32_t pixelAt(cairo_surface_t* image, int x, int y);
// The largest difference, over all colour channels and all square blocks of
// `block` pixels, between the two images' block means.
double largestBlockDifference(cairo_surface_t* a, cairo_surface_t* b, int block);
void savePng(cairo_surface_t* image, const std::filesystem::path& path);

struct FoundWindow {
    Window id;
    int x;
    int y;
    int width;
    int height;
};
// Viewable children of the root window with this WM_NAME, bottom to top.
std::vector<FoundWindow> windowsNamed(Display* display, const char* name);

// Executable scripts standing in for zenity, kdialog and xdg-open: each logs
// its arguments and answers as told.
class FakeTools {
public:
    explicit FakeTools(const std::filesystem::path& folder);
    // `answer` is shell text run after logging, e.g. "printf '%s\n' /a/b; exit 0".
    void write(const std::string& name, const std::string& answer) const;
    // Every run of a tool, each as its argument list.
    std::vector<std::vector<std::string>> runs(const std::string& name) const;
    const std::filesystem::path& folder() const { return folder_; }

private:
    std::filesystem::path folder_;
};

}  // namespace drums::testing
