/*
 * Plays the host for an editor view on an X11 server and gives tests the means to act on it and
 * look at the result. The view registers descriptors and timers with the run loop, which calls
 * back on the test's own thread and only while runUntil is running or one of the Now methods is
 * called. The window, pointer and capture code borrow a Display that the caller opens and must
 * keep open. Images pass between the functions as cairo surfaces whose 32-bit pixels carry colour
 * in the low 24 bits. The fake tools work apart from all this, through script and log files in a
 * folder.
 */
#include "X11TestHost.h"

#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <thread>
#include <cmath>
#include <fstream>
#include <sstream>

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace drums::testing {

using Steinberg::kInvalidArgument;
using Steinberg::kResultFalse;
using Steinberg::kResultOk;
using Steinberg::tresult;
namespace Linux = Steinberg::Linux;

Display* openDisplay()
{
    // The 40th failure returns null at once, so at most 39 pauses of 50 ms pass, 1.95 s plus the
    // time of the attempts; callers must check for null.
    for (int attempt = 1;; ++attempt) {
        Display* display = XOpenDisplay(nullptr);
        if (display != nullptr || attempt == 40) return display;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

tresult PLUGIN_API TestHost::queryInterface(const Steinberg::TUID iid, void** obj)
{
    if (offersRunLoop && Steinberg::FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid)) {
        // The caller receives its own reference and must release it. With offersRunLoop false, the
        // request falls through to the lookups below.
        addRef();
        *obj = static_cast<Linux::IRunLoop*>(this);
        return kResultOk;
    }
    QUERY_INTERFACE(iid, obj, Steinberg::IPlugFrame::iid, Steinberg::IPlugFrame)
    return FObject::queryInterface(iid, obj);
}

tresult PLUGIN_API TestHost::resizeView(Steinberg::IPlugView* view, Steinberg::ViewRect* newSize)
{
    // The surrounding window takes the new size first, so it already has room when the view is
    // told.
    if (onResize) onResize(newSize->getWidth(), newSize->getHeight());
    return view->onSize(newSize);
}

tresult PLUGIN_API TestHost::registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd)
{
    if (handler == nullptr || fd < 0) return kInvalidArgument;
    // The entry holds a reference that keeps the handler alive until it is unregistered.
    // Duplicates are accepted, so one handler can watch several descriptors.
    handlers.push_back({Steinberg::IPtr<Linux::IEventHandler>(handler), fd});
    ++eventRegistrations;
    return kResultOk;
}

tresult PLUGIN_API TestHost::unregisterEventHandler(Linux::IEventHandler* handler)
{
    const auto found =
        std::find_if(handlers.begin(), handlers.end(), [handler](const Handler& h) { return h.handler == handler; });
    if (found == handlers.end()) return kResultFalse;
    // Only the first match goes, so a handler registered twice needs two calls. This may drop the
    // last reference to the handler.
    handlers.erase(found);
    ++eventUnregistrations;
    return kResultOk;
}

tresult PLUGIN_API TestHost::registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds)
{
    // A zero interval would be due on each pass, leaving runUntil polling with no wait.
    if (handler == nullptr || milliseconds == 0) return kInvalidArgument;
    timers.push_back({Steinberg::IPtr<Linux::ITimerHandler>(handler), milliseconds,
                      Clock::now() + std::chrono::milliseconds(milliseconds)});
    ++timerRegistrations;
    return kResultOk;
}

tresult PLUGIN_API TestHost::unregisterTimer(Linux::ITimerHandler* handler)
{
    const auto found =
        std::find_if(timers.begin(), timers.end(), [handler](const Timer& t) { return t.handler == handler; });
    if (found == timers.end()) return kResultFalse;
    timers.erase(found);
    ++timerUnregistrations;
    return kResultOk;
}

std::vector<Linux::TimerInterval> TestHost::timerIntervals() const
{
    std::vector<Linux::TimerInterval> intervals;
    for (const Timer& t : timers) intervals.push_back(t.interval);
    return intervals;
}

bool TestHost::stillRegistered(Linux::IEventHandler* handler) const
{
    return std::any_of(handlers.begin(), handlers.end(), [handler](const Handler& h) { return h.handler == handler; });
}

bool TestHost::stillRegistered(Linux::ITimerHandler* handler) const
{
    return std::any_of(timers.begin(), timers.end(), [handler](const Timer& t) { return t.handler == handler; });
}

bool TestHost::runUntil(const std::function<bool()>& done, int milliseconds)
{
    // done() is tested before the clock, so a condition already met returns true even with 0
    // milliseconds, and one met by the last callbacks still counts after the deadline.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (!done()) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline) return false;
        // The 10 ms cap gets done() asked again even when no descriptor or timer wakes the loop. A
        // timer due in 3 ms shortens the wait to 3.
        Clock::time_point wake = std::min(deadline, now + std::chrono::milliseconds(10));
        for (const Timer& t : timers) wake = std::min(wake, t.due);
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count();
        // An overdue timer makes the wait negative, which poll would take as waiting without
        // limit, hence the floor of 0.
        serveReadable(static_cast<int>(std::max<long long>(0, wait)));
        fireDueTimers();
    }
    return true;
}

// Handlers may unregister one another from their callbacks: work on a copy.
void TestHost::serveReadable(int timeoutMilliseconds)
{
    // The copied entries hold references, so a handler unregistered by an earlier callback still
    // exists when stillRegistered compares its address.
    const std::vector<Handler> current = handlers;
    std::vector<pollfd> fds;
    for (const Handler& h : current) fds.push_back({h.fd, POLLIN, 0});
    // With no descriptors this merely sleeps for the timeout. Timeouts and errors both return
    // here, and the caller goes on to its timers.
    if (poll(fds.data(), fds.size(), timeoutMilliseconds) <= 0) return;
    for (std::size_t i = 0; i < current.size(); ++i)
        if ((fds[i].revents & POLLIN) != 0 && stillRegistered(current[i].handler.get()))
            current[i].handler->onFDIsSet(current[i].fd);
}

void TestHost::fireDueTimers()
{
    const Clock::time_point now = Clock::now();
    std::vector<Steinberg::IPtr<Linux::ITimerHandler>> due;
    for (Timer& t : timers)
        if (t.due <= now) {
            // Counting from now, not from the old due time, drops missed ticks: a 16 ms timer
            // served 50 ms late fires once and is next due 16 ms later. It is set before any
            // callback runs, because callbacks may change the vector.
            t.due = now + std::chrono::milliseconds(t.interval);
            due.push_back(t.handler);
        }
    for (const auto& handler : due)
        if (stillRegistered(handler.get())) {
            ++timerFirings;
            handler->onTimer();
        }
}

void TestHost::fireTimersNow()
{
    // Walks the live vector, so callbacks must not register timers either. Due times stay as they
    // were, and the normal schedule continues.
    for (const Timer& timer : timers) {
        ++timerFirings;
        timer.handler->onTimer();
    }
}

void TestHost::serveEventHandlersNow()
{
    // Callbacks must not add or remove event handlers, since this walks the live vector.
    for (const Handler& h : handlers) h.handler->onFDIsSet(h.fd);
}

HostWindow::HostWindow(Display* display_, int width, int height) : display(display_)
{
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(display, DefaultScreen(display));
    window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(width),
                           static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent, CWBackPixel,
                           &attributes);
    XStoreName(display, window, "Veltrane test host");
    XMapRaised(display, window);
    // Waits until the server has handled the requests, so that another connection can use the
    // window id straight away.
    XSync(display, False);
}

HostWindow::~HostWindow()
{
    XDestroyWindow(display, window);
    XSync(display, False);
}

void* HostWindow::parent() const
{
    // The pointer carries the window id itself as a number and must not be dereferenced.
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(window));
}

void HostWindow::resize(int width, int height)
{
    XResizeWindow(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(display, False);
}

void HostWindow::move(int x, int y)
{
    XMoveWindow(display, window, x, y);
    XSync(display, False);
}

std::vector<Window> HostWindow::children() const
{
    Window root = 0;
    Window parent = 0;
    Window* list = nullptr;
    unsigned int count = 0;
    std::vector<Window> found;
    // Failure and a window without children both give an empty result.
    if (XQueryTree(display, window, &root, &parent, &list, &count) == 0) return found;
    found.assign(list, list + count);
    if (list != nullptr) XFree(list);
    return found;
}

void Pointer::moveTo(int x, int y)
{
    // The last argument is a delay in milliseconds; CurrentTime is 0, so the event is not held
    // back. The flush sends it but does not wait for its effect.
    XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
    XFlush(display);
}

void Pointer::press(unsigned button)
{
    XTestFakeButtonEvent(display, button, True, CurrentTime);
    XFlush(display);
}

void Pointer::release(unsigned button)
{
    XTestFakeButtonEvent(display, button, False, CurrentTime);
    XFlush(display);
}

void Pointer::click(int x, int y, unsigned button)
{
    // Button events carry no position and land wherever the pointer is, so the move must come
    // first.
    moveTo(x, y);
    press(button);
    release(button);
}

void Pointer::key(unsigned long keysym, bool down)
{
    // XTest takes keycodes, so the keysym is mapped to its key alone; a shifted character needs
    // Shift pressed by a separate call.
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, keysym), down ? True : False, CurrentTime);
    XFlush(display);
}

Image blankImage(int width, int height)
{
    // cairo clears new image surfaces, so the image starts out black.
    return Image(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height), cairo_surface_destroy);
}

Image capture(Display* display, Window window, int x, int y, int w, int h)
{
    Image image = blankImage(w, h);
    XImage* shot = XGetImage(display, window, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes,
                             ZPixmap);
    // A failed grab yields the black image at the requested size, not null.
    if (shot == nullptr) return image;
    // Direct pixel access needs a flush before it and mark_dirty after it, or cairo may work from
    // stale contents.
    cairo_surface_flush(image.get());
    unsigned char* data = cairo_image_surface_get_data(image.get());
    const int stride = cairo_image_surface_get_stride(image.get());
    for (int row = 0; row < h; ++row) {
        // The stride is in bytes, so the row is located before the cast. Pixel values are stored
        // unconverted, which relies on a visual laid out as 0xRRGGBB.
        auto* out = reinterpret_cast<std::uint32_t*>(data + row * stride);
        for (int column = 0; column < w; ++column)
            out[column] = static_cast<std::uint32_t>(XGetPixel(shot, column, row)) & 0xFFFFFFu;
    }
    XDestroyImage(shot);
    cairo_surface_mark_dirty(image.get());
    return image;
}

void paste(cairo_surface_t* target, cairo_surface_t* source, int x, int y)
{
    cairo_t* cr = cairo_create(target);
    // The offset puts the source's top-left pixel at (x, y); the rectangle then limits the fill to
    // its size.
    cairo_set_source_surface(cr, source, x, y);
    cairo_rectangle(cr, x, y, cairo_image_surface_get_width(source), cairo_image_surface_get_height(source));
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(target);
}

std::uint32_t pixelAt(cairo_surface_t* image, int x, int y)
{
    cairo_surface_flush(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    // With a stride of 400, pixel (5, 2) lies at byte 2 * 400 + 5 * 4 = 820. Coordinates are not
    // checked, so they must lie inside the image.
    return reinterpret_cast<const std::uint32_t*>(data + y * stride)[x] & 0xFFFFFFu;
}

double largestBlockDifference(cairo_surface_t* a, cairo_surface_t* b, int block)
{
    const int width = std::min(cairo_image_surface_get_width(a), cairo_image_surface_get_width(b));
    const int height = std::min(cairo_image_surface_get_height(a), cairo_image_surface_get_height(b));
    double largest = 0;
    // Only whole blocks within the shared area count: at width 100 and block 16, the last 4
    // columns are ignored. The block size must be positive; if no block fits, the result is 0.
    for (int top = 0; top + block <= height; top += block)
        for (int left = 0; left + block <= width; left += block)
            for (int shift : {0, 8, 16}) {
                double sumA = 0;
                double sumB = 0;
                for (int y = top; y < top + block; ++y)
                    for (int x = left; x < left + block; ++x) {
                        sumA += (pixelAt(a, x, y) >> shift) & 0xFF;
                        sumB += (pixelAt(b, x, y) >> shift) & 0xFF;
                    }
                // Opposite differences inside a block cancel out, and small ones are diluted: a
                // single pixel off by 160 in a 4 by 4 block gives 160 / 16 = 10.
                largest = std::max(largest, std::fabs(sumA - sumB) / (block * block));
            }
    return largest;
}

void savePng(cairo_surface_t* image, const std::filesystem::path& path)
{
    cairo_surface_write_to_png(image, path.c_str());
}

std::vector<FoundWindow> windowsNamed(Display* display, const char* name)
{
    std::vector<FoundWindow> found;
    Window root = 0;
    Window parent = 0;
    Window* list = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &list, &count) == 0) return found;
    for (unsigned int i = 0; i < count; ++i) {
        char* windowName = nullptr;
        XWindowAttributes attributes{};
        // The comparison is finished before the name is freed below.
        const bool named = XFetchName(display, list[i], &windowName) != 0 && windowName != nullptr &&
                           std::string(windowName) == name;
        if (windowName != nullptr) XFree(windowName);
        if (named && XGetWindowAttributes(display, list[i], &attributes) != 0 &&
            attributes.map_state == IsViewable)
            found.push_back({list[i], attributes.x, attributes.y, attributes.width, attributes.height});
    }
    if (list != nullptr) XFree(list);
    return found;
}

FakeTools::FakeTools(const std::filesystem::path& folder) : folder_(folder)
{
    std::filesystem::create_directories(folder_);
}

void FakeTools::write(const std::string& name, const std::string& answer) const
{
    const std::filesystem::path script = folder_ / name;
    const std::filesystem::path log = folder_ / (name + ".log");
    {
        // The inner scope closes the script before it is made executable, as Linux refuses to run
        // a file still open for writing. Rewriting a tool leaves its log alone, so earlier runs
        // stay listed.
        std::ofstream out(script, std::ios::trunc);
        out << "#!/bin/sh\n"
            << "{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done; printf '%s\\n' '--end--'; } >> '" << log.string()
            << "'\n"
            << answer << "\n";
    }
    chmod(script.c_str(), 0755);
}

std::vector<std::vector<std::string>> FakeTools::runs(const std::string& name) const
{
    std::vector<std::vector<std::string>> all;
    std::ifstream in(folder_ / (name + ".log"));
    std::vector<std::string> current;
    for (std::string line; std::getline(in, line);) {
        // A run without arguments gives an empty list, and lines with no end marker yet are left
        // out. An argument containing a newline comes back as several.
        if (line == "--end--") {
            all.push_back(current);
            current.clear();
        } else {
            current.push_back(line);
        }
    }
    return all;
}

}  // namespace drums::testing
