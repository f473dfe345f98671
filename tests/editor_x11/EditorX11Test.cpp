// The editor in its real X11 window under a test host: attach and remove with
// the host's run loop, input by XTest reaching the controller as host edits,
// the self-drawn pop-up menus, the desktop's dialog tools, screenshots against
// the cairo rendering, and leaks of windows, connections and registrations.
// Needs an X server in DISPLAY (Xvfb).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../editor/ClosingHandler.h"
#include "../plugin/FailingAllocation.h"
#include "Editor/CairoCanvas.h"
#include "Editor/Editor.h"
#include "Plugin/Controller.h"
#include "UserPresets/PresetFiles.h"
#include "factory_kits/FactoryKits.h"
#include "host/HostObjects.h"
#include "host/Module.h"
#include "host/Plugin.h"
#include "parameters/Parameters.h"
#include "pluginterfaces/gui/iplugview.h"
#include "X11TestHost.h"
// Xlib after everything else: its macros (None, Status, Bool) would clash.
#include "Editor/X11Menu.h"
#include <X11/keysym.h>

namespace drums::testing {
namespace {

using Steinberg::FIDString;
using Steinberg::IPlugView;
using Steinberg::IPtr;
using Steinberg::kPlatformTypeX11EmbedWindowID;
using Steinberg::kResultFalse;
using Steinberg::kResultOk;
using Steinberg::kResultTrue;
using Steinberg::owned;
using Kind = host::ComponentHandler::Kind;
using Call = host::ComponentHandler::Call;

constexpr const char* editorWindowName = "Veltrane 1.4";
const std::filesystem::path artefacts{VELTRANE_ARTEFACT_DIR};

int openFileDescriptors()
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

// The editor drawn by the core straight into an image: what the window must show.
Image reference(Editor& editor, int width, int height)
{
    Image image = blankImage(width, height);
    cairo_t* cr = cairo_create(image.get());
    {
        CairoCanvas canvas(cr);
        editor.paint(canvas, width, height);
    }
    cairo_destroy(cr);
    cairo_surface_flush(image.get());
    return image;
}

// Waits (on the driver thread) until at least `count` windows of that name
// are up, then a little more, so that a menu has taken the pointer.
std::vector<FoundWindow> waitForWindows(Display* display, const char* name, std::size_t count)
{
    for (int attempt = 0; attempt < 500; ++attempt) {
        if (windowsNamed(display, name).size() >= count) {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            return windowsNamed(display, name);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

// The face of the drawn message's OK button, at root pixel (650, 495).
constexpr std::uint32_t messageOkFace = 0x263136;

// The screen's top-left part once the editor's own message panel is drawn
// (or a few seconds have passed).
Image waitForMessagePanel(Display* display)
{
    Image shot = capture(display, DefaultRootWindow(display), 0, 0, 1040, 920);
    for (int attempt = 0; attempt < 100 && pixelAt(shot.get(), 650, 495) != messageOkFace; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        shot = capture(display, DefaultRootWindow(display), 0, 0, 1040, 920);
    }
    return shot;
}

// Root pixel in the middle of a menu entry; separators above it count.
std::pair<int, int> entryCentre(const FoundWindow& menu, int index, int separatorsAbove, double scale)
{
    const double top = x11::menuPadding + (index - separatorsAbove) * x11::menuItemHeight +
                       separatorsAbove * x11::menuSeparatorHeight;
    return {menu.x + static_cast<int>(40 * scale), menu.y + static_cast<int>((top + x11::menuItemHeight / 2) * scale)};
}

// Whether the check mark is drawn in the room left of an entry's text: the
// menu's face and highlight are dark, the mark is the accent colour.
bool tickShown(Display* own, const FoundWindow& menu, int index)
{
    const int top = static_cast<int>(x11::menuPadding + index * x11::menuItemHeight);
    const Image shot = capture(own, DefaultRootWindow(own), menu.x + 6, menu.y + top + 5, 14, 12);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 14; ++x)
            if (((pixelAt(shot.get(), x, y) >> 8) & 0xFF) > 0x90) return true;
    return false;
}

// Points at a root menu entry and waits for the submenu that opens on hover;
// nothing when it does not open.
std::optional<FoundWindow> hoverSubmenu(Display* own, Pointer& input, const FoundWindow& root, int index)
{
    const auto [x, y] = entryCentre(root, index, 0, 1.0);
    input.moveTo(x, y);
    const auto both = waitForWindows(own, x11::menuWindowName, 2);
    if (both.size() != 2) return std::nullopt;
    return both[0].id == root.id ? both[1] : both[0];
}

// Points at a menu entry, gives the menu time to highlight it, then clicks.
void chooseAt(Pointer& input, std::pair<int, int> entry)
{
    input.moveTo(entry.first, entry.second);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    input.click(entry.first, entry.second);
}

class EditorX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        display = openDisplay();
        ASSERT_NE(display, nullptr) << "this test needs an X server in DISPLAY (e.g. Xvfb)";
        folder = std::filesystem::temp_directory_path() / ("veltrane-x11-" + std::to_string(getpid()));
        std::filesystem::remove_all(folder);
        tools.emplace(folder / "bin");
        // Only the fakes can be found: no real dialog may block a test.
        tools->write("zenity", "exit 1");
        tools->write("xdg-open", "exit 0");
        Pointer(display).moveTo(1919, 1199);  // away from every window
        savedPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
        setenv("PATH", tools->folder().c_str(), 1);
        setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);

        handler = host::ComponentHandler::make();
        controller = owned(new Controller);
        ASSERT_EQ(controller->initialize(nullptr), kResultOk);
        controller->setComponentHandler(handler);
        IPlugView* created = controller->createView("editor");
        view = created != nullptr ? owned(created) : owned(static_cast<IPlugView*>(new Editor(controller.get())));
        editor = static_cast<Editor*>(view.get());

        host = owned(new TestHost);
        parent = std::make_unique<HostWindow>(display, Editor::layoutWidth, Editor::layoutHeight);
        host->onResize = [this](int w, int h) { parent->resize(w, h); };
        view->setFrame(host);
    }

    void TearDown() override
    {
        if (attachedNow) view->removed();
        if (view) view->setFrame(nullptr);
        view = nullptr;
        if (controller) {
            controller->setComponentHandler(nullptr);
            controller->terminate();
        }
        controller = nullptr;
        parent.reset();
        setenv("PATH", savedPath.c_str(), 1);
        unsetenv("XDG_DATA_HOME");
        std::filesystem::remove_all(folder);
        if (display != nullptr) XCloseDisplay(display);
    }

    bool attach()
    {
        attachedNow = view->attached(parent->parent(), kPlatformTypeX11EmbedWindowID) == kResultTrue;
        settle(150);
        return attachedNow;
    }

    void detach()
    {
        view->removed();
        attachedNow = false;
    }

    void settle(int milliseconds = 120) { host->runFor(milliseconds); }

    Window editorWindow() const
    {
        const std::vector<Window> children = parent->children();
        return children.size() == 1 ? children[0] : 0;
    }

    // Window (and root) pixel of a layout point.
    int px(double units) const { return static_cast<int>(units * editor->scale); }

    void click(double x, double y)
    {
        pointer().click(px(x), px(y));
        settle();
    }

    // Runs a script on a thread of the test's own, with its own display
    // connection, while this thread serves the run loop in which a menu or
    // a message blocks as a modal loop does. Whatever the script leaves
    // open is closed with Escape.
    void whileModal(const std::function<void(Display*, Pointer&)>& script)
    {
        std::atomic<bool> finished{false};
        std::thread driver([&] {
            Display* own = openDisplay();
            Pointer input(own);
            script(own, input);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (!windowsNamed(own, x11::menuWindowName).empty()) {
                input.key(XK_Escape, true);
                input.key(XK_Escape, false);
            }
            XCloseDisplay(own);
            finished = true;
        });
        host->runUntil([&] { return finished.load(); }, 20000);
        driver.join();
        settle();
    }

    Pointer pointer() const { return Pointer(display); }

    std::vector<Call> callsFor(Kind kind, ParamId id) const
    {
        std::vector<Call> found;
        for (const Call& call : handler->callsOf(kind))
            if (call.id == id) found.push_back(call);
        return found;
    }

    // One begin, one perform to `value`, one end of `id` since the last clear.
    void expectSingleEdit(ParamId id, double value)
    {
        ASSERT_EQ(callsFor(Kind::BeginEdit, id).size(), 1u);
        const auto performed = callsFor(Kind::PerformEdit, id);
        ASSERT_EQ(performed.size(), 1u);
        EXPECT_NEAR(performed[0].value, value, 1e-9);
        EXPECT_EQ(callsFor(Kind::EndEdit, id).size(), 1u);
        EXPECT_NEAR(controller->getParamNormalized(id), value, 1e-9);
    }

    // The whole editor window, put together from screen-sized tiles (a
    // window larger than the screen is moved under it tile by tile).
    Image screenshot(int width, int height)
    {
        const int screenWidth = DisplayWidth(display, DefaultScreen(display));
        const int screenHeight = DisplayHeight(display, DefaultScreen(display));
        Image whole = blankImage(width, height);
        for (int top = 0; top < height; top += screenHeight)
            for (int left = 0; left < width; left += screenWidth) {
                parent->move(-left, -top);
                settle(150);
                Image tile = capture(display, editorWindow(), left, top, std::min(screenWidth, width - left),
                                     std::min(screenHeight, height - top));
                paste(whole.get(), tile.get(), left, top);
            }
        parent->move(0, 0);
        settle();
        return whole;
    }

    std::filesystem::path presetsFolder() const { return folder / "data" / "Orrel Audio" / "Veltrane 1.4" / "Presets"; }

    Display* display = nullptr;
    std::filesystem::path folder;
    std::optional<FakeTools> tools;
    std::string savedPath;
    IPtr<host::ComponentHandler> handler;
    IPtr<Controller> controller;
    IPtr<IPlugView> view;
    Editor* editor = nullptr;
    IPtr<TestHost> host;
    std::unique_ptr<HostWindow> parent;
    bool attachedNow = false;
};

TEST_F(EditorX11, OffersOnlyX11EmbedWindows)
{
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
    for (FIDString type : {static_cast<FIDString>(nullptr), Steinberg::kPlatformTypeHWND,
                           Steinberg::kPlatformTypeNSView, static_cast<FIDString>("x11embedwindowid")})
        EXPECT_EQ(view->isPlatformTypeSupported(type), kResultFalse) << (type ? type : "null");
}

TEST_F(EditorX11, AttachAndRemoveCyclesLeaveNoWindowConnectionOrRegistration)
{
    const int descriptorsBefore = openFileDescriptors();
    for (int cycle = 1; cycle <= 3; ++cycle) {
        ASSERT_TRUE(attach());
        const Window window = editorWindow();
        ASSERT_NE(window, 0u) << "one child window in the host's parent";
        char* name = nullptr;
        ASSERT_NE(XFetchName(display, window, &name), 0);
        EXPECT_STREQ(name, editorWindowName);
        XFree(name);
        XWindowAttributes attributes{};
        ASSERT_NE(XGetWindowAttributes(display, window, &attributes), 0);
        EXPECT_EQ(attributes.width, Editor::layoutWidth);
        EXPECT_EQ(attributes.height, Editor::layoutHeight);
        EXPECT_EQ(attributes.map_state, IsViewable);

        EXPECT_EQ(host->activeEventHandlers(), 1) << "the X connection's descriptor";
        EXPECT_EQ(host->timerIntervals(), std::vector<Steinberg::Linux::TimerInterval>{50});
        EXPECT_EQ(openFileDescriptors(), descriptorsBefore + 1) << "the window's own display connection";
        const int firings = host->timerFirings;
        settle(200);
        EXPECT_GE(host->timerFirings - firings, 2) << "the refresh timer runs on the host's loop";

        detach();
        settle();
        EXPECT_TRUE(parent->children().empty()) << "cycle " << cycle;
        EXPECT_EQ(host->activeEventHandlers(), 0);
        EXPECT_EQ(host->activeTimers(), 0);
        EXPECT_EQ(openFileDescriptors(), descriptorsBefore);
    }
    EXPECT_EQ(host->eventRegistrations, 3);
    EXPECT_EQ(host->eventUnregistrations, 3);
    EXPECT_EQ(host->timerRegistrations, 3);
    EXPECT_EQ(host->timerUnregistrations, 3);
}

// Every open of the editor draws text (the window and a menu). Drawn straight
// on an X surface, it left about 5 KB of cairo's glyph data behind with each
// closed connection. What the test's own host keeps comes to well under 1 KB
// per cycle.
TEST_F(EditorX11, AttachAndRemoveCyclesLeaveNoMemoryBehind)
{
    const auto openAndClose = [&] {
        ASSERT_TRUE(attach());
        pointer().click(100, 284);  // the SOUND menu opens inside the run loop
        whileModal([](Display* own, Pointer&) { waitForWindows(own, x11::menuWindowName, 1); });
        detach();
        settle(20);
    };
    for (int warmUp = 0; warmUp < 2; ++warmUp) openAndClose();  // fonts and caches come once
    const std::size_t before = mallinfo2().uordblks;
    constexpr int cycles = 10;
    for (int cycle = 0; cycle < cycles; ++cycle) openAndClose();
    const auto grown = static_cast<long>(mallinfo2().uordblks) - static_cast<long>(before);
    EXPECT_LT(grown, cycles * 2048L) << "bytes still allocated after " << cycles << " opens and closes";
}

TEST_F(EditorX11, AttachFailsWithoutTheHostsRunLoopOrParent)
{
    const int descriptorsBefore = openFileDescriptors();
    IPtr<TestHost> plainFrame = owned(new TestHost(false));
    view->setFrame(plainFrame);
    EXPECT_EQ(view->attached(parent->parent(), kPlatformTypeX11EmbedWindowID), kResultFalse);
    EXPECT_TRUE(parent->children().empty());
    EXPECT_EQ(plainFrame->eventRegistrations + plainFrame->timerRegistrations, 0);

    view->setFrame(host);
    // A window id that no longer exists: the server's error must not end
    // the host's process.
    Window gone = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(display, gone);
    XSync(display, False);
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(static_cast<std::uintptr_t>(gone)),
                             kPlatformTypeX11EmbedWindowID),
              kResultFalse);
    EXPECT_EQ(view->attached(nullptr, kPlatformTypeX11EmbedWindowID), kResultFalse);
    EXPECT_EQ(view->attached(parent->parent(), Steinberg::kPlatformTypeHWND), kResultFalse);
    EXPECT_EQ(host->activeEventHandlers() + host->activeTimers(), 0);
    EXPECT_EQ(openFileDescriptors(), descriptorsBefore);

    // And a good attach still works afterwards.
    ASSERT_TRUE(attach());
    EXPECT_NE(editorWindow(), 0u);
}

int hostErrors = 0;
int countHostError(Display*, XErrorEvent*)
{
    ++hostErrors;
    return 0;
}

TEST_F(EditorX11, AHostThatDestroysItsWindowBeforeRemovingTheViewSurvives)
{
    hostErrors = 0;
    const XErrorHandler before = XSetErrorHandler(&countHostError);
    ASSERT_TRUE(attach());
    parent.reset();  // the editor's window goes with it
    // Requests on the window before its destruction has been read from the
    // connection fail on the server; the default Xlib handler would end the
    // process when their errors arrive.
    Steinberg::ViewRect larger(0, 0, 1100, 960);
    EXPECT_EQ(view->onSize(&larger), kResultOk);
    settle(200);  // refresh ticks meanwhile
    detach();
    EXPECT_EQ(host->activeEventHandlers() + host->activeTimers(), 0);
    EXPECT_EQ(host->eventUnregistrations, 1);
    // The editor's errors stayed its own, and the host's handler is back.
    EXPECT_EQ(hostErrors, 0);
    EXPECT_EQ(XSetErrorHandler(before), &countHostError);
}

TEST_F(EditorX11, ScreenshotsMatchTheCairoRenderingAtScalesOneAndTwo)
{
    ASSERT_TRUE(attach());
    for (int scale : {1, 2}) {
        if (scale == 2) {
            ASSERT_EQ(editor->setContentScaleFactor(2.0f), kResultOk);
            settle(200);
        }
        const int width = Editor::layoutWidth * scale;
        const int height = Editor::layoutHeight * scale;
        XWindowAttributes attributes{};
        ASSERT_NE(XGetWindowAttributes(display, editorWindow(), &attributes), 0);
        ASSERT_EQ(attributes.width, width) << "scale " << scale;
        ASSERT_EQ(attributes.height, height);

        // No hover while the window moves under a still pointer.
        editor->hoverIndex = -1;
        editor->hoverButton = 0;
        const Image shot = screenshot(width, height);
        const Image expected = reference(*editor, width, height);
        const std::string name = "editor-x11-scale" + std::to_string(scale);
        savePng(shot.get(), artefacts / (name + ".png"));
        savePng(expected.get(), artefacts / (name + "-reference.png"));

        struct Spot {
            double x, y;
            std::uint32_t colour;
            const char* what;
        };
        const Spot spots[] = {
            {5, 5, 0x0F1418, "background"},        {600, 60, 0x181F24, "kit display"},
            {1000, 93, 0x412E24, "STOP ALL face"},  {25, 125, 0x2D4539, "selected pad face"},
            {23, 300, 0x94EDAE, "card stripe"},     {280, 286, 0x12181C, "TUNE knob face"},
            {50, 295, 0x263136, "SOUND box"},       {500, 893.5, 0x303E43, "footer rule"},
        };
        for (const Spot& s : spots)
            EXPECT_EQ(pixelAt(shot.get(), static_cast<int>(s.x * scale), static_cast<int>(s.y * scale)), s.colour)
                << s.what << " at scale " << scale;
        // cairo's X and image back ends may round an anti-aliased edge
        // differently; every 8-unit block must agree on average.
        EXPECT_LE(largestBlockDifference(shot.get(), expected.get(), 8 * scale), 2.0) << "scale " << scale;
    }
}

// A paint from either of the host's callbacks (the refresh timer, or the
// connection's events) that runs out of memory, at each of its allocations in
// turn: no exception may reach the host's run loop, nothing of the paint may
// stay allocated, and with memory back the next refreshes show the change
// that the failed one was drawing.
TEST_F(EditorX11, APaintCutShortByMemoryLeaksNothingAndIsRedone)
{
    struct Callback {
        const char* name;
        bool seesChangesItself;  // the refresh polls the controller; the events do not
        void (TestHost::*serve)();
    };
    ASSERT_TRUE(attach());
    const int left = px(940), top = px(20), side = px(62);  // the OUTPUT knob
    for (const Callback& callback : {Callback{"refresh", true, &TestHost::fireTimersNow},
                                     Callback{"events", false, &TestHost::serveEventHandlersNow}}) {
        long failures = 0;
        for (long failing = 0;; ++failing) {
            ASSERT_LT(failing, 10000);
            controller->setParamNormalized(Output, failing % 2 == 0 ? 0.1 : 0.9);  // a change to draw
            if (!callback.seesChangesItself) editor->timerTick();
            const long before = liveAllocations;
            const bool failed = refusedAllocation(failing, [&] {
                EXPECT_NO_THROW((host.get()->*callback.serve)()) << callback.name << ", allocation " << failing;
            });
            EXPECT_EQ(liveAllocations, before)
                << callback.name << ", allocation " << failing << " left memory behind";

            settle(100);
            const Image shown = capture(display, editorWindow(), left, top, side, side);
            const Image whole = reference(*editor, px(Editor::layoutWidth), px(Editor::layoutHeight));
            const Image expected = blankImage(side, side);
            paste(expected.get(), whole.get(), -left, -top);
            EXPECT_LE(largestBlockDifference(shown.get(), expected.get(), 8), 2.0)
                << callback.name << ", allocation " << failing;
            if (!failed) break;
            ++failures;
        }
        EXPECT_GT(failures, 0) << callback.name << ": the paint allocated nothing, so no failure was tried";
    }
}

TEST_F(EditorX11, PadsSelectAndPlay)
{
    ASSERT_TRUE(attach());
    click(22 + 300 + 48, 137);
    EXPECT_EQ(editor->selectedPart, 3);
    EXPECT_TRUE(handler->calls().empty()) << "selecting a pad edits nothing";

    click(22 + 500 + 48, 177);
    expectSingleEdit(AuditionBase + 5, 1.0);
}

TEST_F(EditorX11, DraggingAKnobEditsInOneGestureAndShiftMakesItFine)
{
    ASSERT_TRUE(attach());
    const ParamId tune = paramId(0, Tune);
    struct Case {
        bool shift;
        int pixelsUp;
        double change;
    };
    for (const Case& c : {Case{false, 50, 0.2}, Case{true, 100, 0.05}}) {
        handler->clear();
        const double start = controller->getParamNormalized(tune);
        Pointer input = pointer();
        input.moveTo(280, 286);
        if (c.shift) input.key(XK_Shift_L, true);
        settle();
        input.press();
        settle();
        for (int step = 1; step <= 5; ++step) {
            input.moveTo(280, 286 - c.pixelsUp * step / 5);
            settle(30);
        }
        input.release();
        if (c.shift) input.key(XK_Shift_L, false);
        settle();
        ASSERT_EQ(callsFor(Kind::BeginEdit, tune).size(), 1u) << "shift " << c.shift;
        EXPECT_EQ(callsFor(Kind::EndEdit, tune).size(), 1u);
        const auto performed = callsFor(Kind::PerformEdit, tune);
        ASSERT_FALSE(performed.empty());
        EXPECT_NEAR(performed.back().value, start + c.change, 1e-9) << "shift " << c.shift;
        EXPECT_EQ(handler->calls().front().kind, Kind::BeginEdit);
        EXPECT_EQ(handler->calls().back().kind, Kind::EndEdit);
    }
}

TEST_F(EditorX11, DraggingOutsideTheWindowHoldsThePointer)
{
    ASSERT_TRUE(attach());
    const ParamId tune = paramId(0, Tune);
    Pointer input = pointer();
    input.moveTo(280, 286);
    settle();
    input.press();
    settle();
    input.moveTo(1500, 1150);  // far outside the 1040 x 920 window
    settle();
    const auto performed = callsFor(Kind::PerformEdit, tune);
    ASSERT_FALSE(performed.empty()) << "moves outside still reach the dragged knob";
    EXPECT_EQ(performed.back().value, 0.0);
    input.release();
    settle();
    EXPECT_EQ(callsFor(Kind::EndEdit, tune).size(), 1u);
    EXPECT_EQ(editor->dragIndex, -1);
}

// The host hides its frame (unmaps the parent) while a knob is held: the
// server ends the editor's grab and the release lands elsewhere. The gesture
// ends then, once, whether the pointer was over the editor or outside it, and
// later moves and presses start nothing from the old drag.
TEST_F(EditorX11, HidingTheFrameDuringADragEndsTheGesture)
{
    ASSERT_TRUE(attach());
    const ParamId tune = paramId(0, Tune), decay = paramId(0, Decay);
    struct Case {
        const char* where;
        int x, y;
    };
    for (const Case& c : {Case{"over the editor", 280, 270}, Case{"outside it", 1500, 1150}}) {
        handler->clear();
        Pointer input = pointer();
        input.moveTo(280, 286);
        settle();
        input.press();
        settle();
        input.moveTo(c.x, c.y);
        settle();
        ASSERT_GE(editor->dragIndex, 0) << c.where;
        XUnmapWindow(display, parent->id());
        XSync(display, False);
        settle();
        EXPECT_EQ(callsFor(Kind::EndEdit, tune).size(), 1u) << c.where << ": the gesture outlives the frame";
        input.release();  // reaches no editor window
        settle();
        XMapWindow(display, parent->id());
        XSync(display, False);
        settle(200);
        input.moveTo(300, 230);  // no button held
        settle();
        EXPECT_EQ(editor->dragIndex, -1) << c.where;
        const std::size_t performed = callsFor(Kind::PerformEdit, tune).size();
        input.moveTo(310, 180);
        settle();
        EXPECT_EQ(callsFor(Kind::PerformEdit, tune).size(), performed) << c.where << ": a move without the button edits";
        input.moveTo(380, 286);  // DECAY
        settle();
        input.click(380, 286);
        settle(600);  // apart from the next case's first press
        EXPECT_EQ(callsFor(Kind::BeginEdit, tune).size(), 1u) << c.where;
        EXPECT_EQ(callsFor(Kind::EndEdit, tune).size(), 1u) << c.where;
        EXPECT_EQ(callsFor(Kind::BeginEdit, decay).size(), 1u) << c.where;
        EXPECT_EQ(callsFor(Kind::EndEdit, decay).size(), 1u) << c.where;
    }
}

TEST_F(EditorX11, OnlyAQuickNearbySecondClickResetsToTheDefault)
{
    ASSERT_TRUE(attach());
    const ParamId tune = paramId(0, Tune);
    struct Case {
        int pauseMilliseconds;
        int dx;
        bool resets;
    };
    for (const Case& c : {Case{0, 2, true}, Case{600, 2, false}, Case{0, 10, false}}) {
        controller->setParamNormalized(tune, 0.9);
        settle(600);  // well apart from the case before
        handler->clear();
        Pointer input = pointer();
        input.click(280, 286);
        if (c.pauseMilliseconds > 0) settle(c.pauseMilliseconds);
        input.click(280 + c.dx, 287);
        settle();
        const auto performed = callsFor(Kind::PerformEdit, tune);
        const std::string name = "pause " + std::to_string(c.pauseMilliseconds) + ", dx " + std::to_string(c.dx);
        if (c.resets) {
            ASSERT_EQ(performed.size(), 1u) << name;
            EXPECT_NEAR(performed[0].value, defaults()[tune], 1e-9);
            EXPECT_NEAR(controller->getParamNormalized(tune), 0.5, 1e-9) << "the KICK TUNE default";
        } else {
            EXPECT_TRUE(performed.empty()) << name << ": two presses, no reset";
            EXPECT_EQ(callsFor(Kind::BeginEdit, tune).size(), 2u) << name;
        }
        EXPECT_EQ(callsFor(Kind::BeginEdit, tune).size(), callsFor(Kind::EndEdit, tune).size()) << name;
    }

    // A third quick press after a double click is a press again.
    handler->clear();
    settle(600);
    Pointer input = pointer();
    input.click(280, 286);
    input.click(280, 286);
    input.click(280, 286);
    settle();
    EXPECT_EQ(callsFor(Kind::PerformEdit, tune).size(), 1u);
    EXPECT_EQ(callsFor(Kind::BeginEdit, tune).size(), 3u) << "press, reset, press";
}

TEST_F(EditorX11, WheelStepsAChoiceByOneEntryAndAKnobFinelyWithShift)
{
    ASSERT_TRUE(attach());
    const ParamId filterMode = paramId(0, FilterMode);
    const double step = 1.0 / specs[filterMode].steps;
    controller->setParamNormalized(filterMode, 2 * step);
    Pointer input = pointer();
    input.moveTo(350, 829);
    settle();
    input.press(5);
    input.release(5);
    settle();
    expectSingleEdit(filterMode, step);

    handler->clear();
    const double output = controller->getParamNormalized(Output);
    input.moveTo(971, 49);
    input.key(XK_Shift_L, true);
    settle();
    input.press(4);
    input.release(4);
    input.key(XK_Shift_L, false);
    settle();
    expectSingleEdit(Output, output + 0.001);
}

TEST_F(EditorX11, LeavingTheWindowClearsTheHover)
{
    ASSERT_TRUE(attach());
    Pointer input = pointer();
    // Left from a button, then from a knob (KICK's TUNE).
    input.moveTo(670, 84);
    settle();
    EXPECT_EQ(editor->hoverButton, Editor::SaveAsZone);
    input.moveTo(1500, 1100);
    settle();
    EXPECT_EQ(editor->hoverButton, Editor::NoZone);
    input.moveTo(280, 286);
    settle();
    ASSERT_EQ(editor->hoverIndex, editor->hit(280, 286));
    ASSERT_NE(editor->hoverIndex, -1);
    input.moveTo(1500, 1100);
    settle();
    EXPECT_EQ(editor->hoverIndex, -1);
}

TEST_F(EditorX11, ChoiceMenuChoosesAValueAndEscapeOrAnOutsideClickCancels)
{
    ASSERT_TRUE(attach());
    const ParamId sound = paramId(0, Sound);
    controller->setParamNormalized(sound, 0.0);

    // Cancelled twice: by Escape and by a click beside the menu.
    for (bool escape : {true, false}) {
        handler->clear();
        pointer().click(100, 284);  // the menu opens inside the run loop
        whileModal([escape](Display* own, Pointer& input) {
            ASSERT_EQ(waitForWindows(own, x11::menuWindowName, 1).size(), 1u) << "the menu opens";
            if (escape) {
                input.key(XK_Escape, true);
                input.key(XK_Escape, false);
            } else {
                input.click(900, 700);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_TRUE(windowsNamed(own, x11::menuWindowName).empty()) << "closed by " << (escape ? "Escape" : "click");
        });
        EXPECT_TRUE(handler->calls().empty()) << (escape ? "Escape" : "outside click") << " chooses nothing";
        EXPECT_EQ(controller->getParamNormalized(sound), 0.0);
    }

    handler->clear();
    pointer().click(100, 284);
    whileModal([](Display* own, Pointer& input) {
        const auto menus = waitForWindows(own, x11::menuWindowName, 1);
        ASSERT_EQ(menus.size(), 1u);
        EXPECT_EQ(menus[0].x, 42) << "at the box's bottom-left corner";
        EXPECT_EQ(menus[0].y, 298);
        chooseAt(input, entryCentre(menus[0], 2, 0, 1.0));  // "FM KNOCK"
    });
    expectSingleEdit(sound, 2.0 / 3.0);
}

TEST_F(EditorX11, KitMenuOpensItsFactorySubmenuAndLoadsTheChosenKit)
{
    ASSERT_TRUE(attach());
    const int current = controller->presetIndex();
    ASSERT_GE(current, 0) << "the test needs a factory kit to be current";
    pointer().click(600, 47);
    whileModal([current](Display* own, Pointer& input) {
        const auto root = waitForWindows(own, x11::menuWindowName, 1);
        ASSERT_EQ(root.size(), 1u);
        const auto opened = hoverSubmenu(own, input, root[0], 0);  // "FACTORY PRESETS"
        ASSERT_TRUE(opened) << "the submenu opens on hover";
        const FoundWindow& submenu = *opened;
        EXPECT_GE(submenu.x, root[0].x + root[0].width - 4) << "to the right of its entry";
        savePng(capture(own, DefaultRootWindow(own), 0, 0, 1040, 920).get(), artefacts / "editor-x11-kit-menu.png");
        for (int kit = 0; kit < static_cast<int>(presets().size()); ++kit)
            EXPECT_EQ(tickShown(own, submenu, kit), kit == current) << "check mark of kit " << kit;
        chooseAt(input, entryCentre(submenu, 4, 0, 1.0));
    });
    EXPECT_EQ(controller->presetIndex(), 4);
    EXPECT_TRUE(windowsNamed(display, x11::menuWindowName).empty());
}

TEST_F(EditorX11, AGrayedItemCannotBeChosen)
{
    ASSERT_TRUE(attach());
    const int kit = controller->presetIndex();
    pointer().click(600, 47);
    whileModal([](Display* own, Pointer& input) {
        const auto root = waitForWindows(own, x11::menuWindowName, 1);
        ASSERT_EQ(root.size(), 1u);
        const auto opened = hoverSubmenu(own, input, root[0], 1);  // "USER PRESETS"
        ASSERT_TRUE(opened);
        const FoundWindow& submenu = *opened;
        chooseAt(input, entryCentre(submenu, 0, 0, 1.0));  // "No presets yet - use SAVE AS..."
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_EQ(windowsNamed(own, x11::menuWindowName).size(), 2u) << "the menu stays open";
    });
    EXPECT_EQ(controller->presetIndex(), kit);
    EXPECT_TRUE(tools->runs("zenity").empty()) << "nothing was carried out";
    EXPECT_TRUE(windowsNamed(display, x11::menuWindowName).empty()) << "Escape closed it";
}

TEST_F(EditorX11, MenusFollowTheContentScale)
{
    ASSERT_TRUE(attach());
    ASSERT_EQ(editor->setContentScaleFactor(2.0f), kResultOk);
    settle(200);
    const ParamId sound = paramId(0, Sound);
    pointer().click(200, 568);  // the SOUND box at scale 2
    whileModal([](Display* own, Pointer& input) {
        const auto menus = waitForWindows(own, x11::menuWindowName, 1);
        ASSERT_EQ(menus.size(), 1u);
        EXPECT_EQ(menus[0].x, 84);
        EXPECT_EQ(menus[0].y, 596);
        EXPECT_EQ(menus[0].height, static_cast<int>(std::ceil((2 * x11::menuPadding + 4 * x11::menuItemHeight) * 2)));
        chooseAt(input, entryCentre(menus[0], 1, 0, 2.0));  // "DEEP ANALOG"
    });
    expectSingleEdit(sound, 1.0 / 3.0);
}

// Drawn at a menu's scale, glyph advances round to device pixels rather than
// to layout units, so a label can be wider there than at scale 1; its menu
// still shows it whole.
TEST_F(EditorX11, MenusAreWideEnoughForTheirLabelsAtEveryScale)
{
    const std::string name = "Illinois Hill Mill Jill";  // narrow letters: the rounding adds up
    std::filesystem::create_directories(presetsFolder());
    std::string error;
    ASSERT_TRUE(writePresetFile(presetsFolder() / (name + ".drumkit"), UserPreset{name, defaults()}, error)) << error;
    const auto drawnWidth = [&name](double scale) {
        const CairoSurface scratch(cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1));
        const CairoContext cr(cairo_create(scratch.get()));
        cairo_scale(cr.get(), scale, scale);
        // drawText keeps a sixth of the em free at each end.
        return CairoCanvas::textWidth(cr.get(), name, x11::menuFontSize, false) + x11::menuFontSize / 3;
    };
    ASSERT_TRUE(attach());
    for (const double scale : {1.0, 1.5, 2.0, 3.0}) {
        ASSERT_EQ(editor->setContentScaleFactor(static_cast<float>(scale)), kResultOk);
        settle(200);
        pointer().click(static_cast<int>(600 * scale), static_cast<int>(47 * scale));  // the kit name
        whileModal([&](Display* own, Pointer& input) {
            const auto root = waitForWindows(own, x11::menuWindowName, 1);
            ASSERT_EQ(root.size(), 1u);
            const auto [x, y] = entryCentre(root[0], 1, 0, scale);  // USER PRESETS
            input.moveTo(x, y);
            const auto both = waitForWindows(own, x11::menuWindowName, 2);
            ASSERT_EQ(both.size(), 2u);
            const FoundWindow& user = both[0].id == root[0].id ? both[1] : both[0];
            const double textRoom = user.width / scale - x11::menuTextLeft - x11::menuTextRight;
            EXPECT_GE(textRoom, drawnWidth(scale)) << "scale " << scale;
        });
    }
}

// A kit file's name may hold any bytes; what is not UTF-8 shows as U+FFFD,
// since cairo would draw nothing more after it.
TEST_F(EditorX11, MenuLabelsShowDoubledAmpersandsOnceAndOnlyUtf8)
{
    struct Case {
        const char* text;
        const char* shown;
    };
    for (const Case& c : {Case{"Rock && Roll", "Rock & Roll"}, Case{"&Save", "Save"}, Case{"A&&&B", "A&B"},
                          Case{"end&", "end"}, Case{"plain", "plain"}, Case{"Kit \xC3\xA9t\xC3\xA9", "Kit \xC3\xA9t\xC3\xA9"},
                          Case{"bad\xFF", "bad\xEF\xBF\xBD"}, Case{"cut \xE2\x9C", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},
                          Case{"long \xC0\xAF", "long \xEF\xBF\xBD\xEF\xBF\xBD"}})
        EXPECT_EQ(x11::menuLabel(c.text), c.shown) << c.text;
}

// A folder of many kits makes a user menu taller than the screen: it is cut
// to the screen and its wheel brings the last kit into reach.
TEST_F(EditorX11, AUserMenuTallerThanTheScreenScrollsToItsLastKit)
{
    constexpr int kitCount = 100;
    const int screenHeight = DisplayHeight(display, DefaultScreen(display));
    ASSERT_GT(kitCount * x11::menuItemHeight, screenHeight) << "the test needs a list taller than the screen";
    std::filesystem::create_directories(presetsFolder());
    for (int k = 0; k < kitCount; ++k) {
        const std::string name = "Kit " + std::string(k < 10 ? "0" : "") + std::to_string(k);
        std::string error;
        ASSERT_TRUE(writePresetFile(presetsFolder() / (name + ".drumkit"), UserPreset{name, defaults()}, error))
            << error;
    }
    ASSERT_TRUE(attach());
    pointer().click(600, 47);
    whileModal([screenHeight](Display* own, Pointer& input) {
        const auto root = waitForWindows(own, x11::menuWindowName, 1);
        ASSERT_EQ(root.size(), 1u);
        const auto opened = hoverSubmenu(own, input, root[0], 1);  // "USER PRESETS"
        ASSERT_TRUE(opened);
        const FoundWindow& submenu = *opened;
        EXPECT_GE(submenu.y, 0);
        EXPECT_LE(submenu.y + submenu.height, screenHeight) << "the menu is cut to the screen";
        const int x = submenu.x + 40;
        input.moveTo(x, submenu.y + submenu.height / 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (int notch = 0; notch < kitCount; ++notch) input.click(x, submenu.y + submenu.height / 2, Button5);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        const double lastEntryCentre = x11::menuPadding + x11::menuItemHeight / 2;
        chooseAt(input, {x, submenu.y + submenu.height - static_cast<int>(lastEntryCentre)});
    });
    EXPECT_EQ(controller->userPreset.name, "Kit 99") << "the wheel scrolled to the end of the list";
}

// With the kit menu at the screen's right edge a submenu has no room on its
// right: it opens on the left, and the rest of the menu stays in reach.
TEST_F(EditorX11, ASubmenuWithoutRoomOnTheRightOpensOnTheLeft)
{
    const int screenWidth = DisplayWidth(display, DefaultScreen(display));
    const int hostX = screenWidth - 478 - 150;  // the kit menu opens at layout x 478
    parent->move(hostX, 0);
    ASSERT_TRUE(attach());
    pointer().click(hostX + 600, 47);
    whileModal([screenWidth](Display* own, Pointer& input) {
        const auto root = waitForWindows(own, x11::menuWindowName, 1);
        ASSERT_EQ(root.size(), 1u);
        ASSERT_GT(root[0].x + root[0].width + 100, screenWidth) << "the test needs a menu near the right edge";
        const auto opened = hoverSubmenu(own, input, root[0], 0);  // "FACTORY PRESETS"
        ASSERT_TRUE(opened);
        const FoundWindow& submenu = *opened;
        EXPECT_LE(submenu.x + submenu.width, root[0].x + 4) << "to the left of the menu";
        chooseAt(input, entryCentre(root[0], 3, 1, 1.0));  // "Save as..."
    });
    EXPECT_EQ(tools->runs("zenity").size(), 1u) << "Save as... was chosen, not a factory kit behind it";
}

TEST_F(EditorX11, SaveAndLoadGoThroughZenityWithAnArgumentList)
{
    ASSERT_TRUE(attach());
    const std::filesystem::path saved = presetsFolder() / "Night Shift.drumkit";
    tools->write("zenity", "printf '%s\\n' '" + saved.string() + "'; exit 0");
    click(670, 84);  // SAVE AS...
    ASSERT_TRUE(std::filesystem::exists(saved));
    EXPECT_EQ(controller->userPreset.name, "Night Shift");

    auto runs = tools->runs("zenity");
    ASSERT_EQ(runs.size(), 1u);
    const std::vector<std::string>& save = runs[0];
    const auto has = [](const std::vector<std::string>& arguments, const std::string& wanted) {
        return std::find(arguments.begin(), arguments.end(), wanted) != arguments.end();
    };
    EXPECT_TRUE(has(save, "--file-selection"));
    EXPECT_TRUE(has(save, "--save"));
    EXPECT_TRUE(has(save, "--confirm-overwrite"));
    EXPECT_TRUE(has(save, "--title=Save Veltrane 1.4 preset - choose a name"));
    EXPECT_TRUE(has(save, "--file-filter=Veltrane 1.4 presets (*.drumkit) | *.drumkit"));
    const std::string suggested = "--filename=" + (presetsFolder() / "01 - ").string();
    EXPECT_TRUE(std::any_of(save.begin(), save.end(), [&](const std::string& a) {
        return a.rfind(suggested, 0) == 0 && a.size() > 9 && a.substr(a.size() - 8) == ".drumkit";
    })) << "the factory kit's name as the suggested file";

    // A name typed without an extension gets the default one.
    tools->write("zenity", "printf '%s\\n' '" + (presetsFolder() / "Bare").string() + "'; exit 0");
    click(670, 84);
    EXPECT_TRUE(std::filesystem::exists(presetsFolder() / "Bare.drumkit"));

    // Loading takes the chosen file; the file name is the kit's name.
    controller->loadPreset(3);
    tools->write("zenity", "printf '%s\\n' '" + saved.string() + "'; exit 0");
    click(766, 84);  // LOAD...
    EXPECT_EQ(controller->userPreset.name, "Night Shift");
    runs = tools->runs("zenity");
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_FALSE(has(runs[2], "--save"));
    EXPECT_TRUE(has(runs[2], "--title=Load Veltrane 1.4 preset"));
    EXPECT_TRUE(has(runs[2], "--filename=" + presetsFolder().string() + "/"));
}

TEST_F(EditorX11, ACancelShowsNothingAndAFailingToolShowsTheDialogMessage)
{
    ASSERT_TRUE(attach());
    tools->write("zenity", "exit 1");
    click(766, 84);
    EXPECT_EQ(tools->runs("zenity").size(), 1u) << "a cancel shows no message";

    tools->write("zenity", "exit 5");
    click(766, 84);
    const auto runs = tools->runs("zenity");
    ASSERT_EQ(runs.size(), 3u) << "the failed dialog, then its message";
    const std::vector<std::string> warning{"--warning", "--no-markup", "--title=Veltrane 1.4 - Presets",
                                           "--text=The file dialog could not be opened."};
    EXPECT_TRUE(std::equal(warning.begin(), warning.end(), runs[2].begin())) << runs[2][0];
    EXPECT_TRUE(controller->userPreset.name.empty());
}

TEST_F(EditorX11, AFolderThatCannotBeShownIsReportedInLinuxWords)
{
    ASSERT_TRUE(attach());
    std::filesystem::remove(tools->folder() / "xdg-open");
    click(844, 84);  // FOLDER
    const auto runs = tools->runs("zenity");
    ASSERT_EQ(runs.size(), 1u);
    const std::vector<std::string> warning{"--warning", "--no-markup", "--title=Veltrane 1.4 - Presets",
                                           "--text=Cannot open the preset folder in the file manager."};
    EXPECT_TRUE(std::equal(warning.begin(), warning.end(), runs[0].begin())) << runs[0][0];
}

// The host may close the view from inside an edit the editor makes while it
// handles an event: the window must outlive the event's handling, and the
// editor must neither use its missing window nor end a gesture twice.
TEST_F(EditorX11, TheHostClosingTheViewInsideAnEditIsSurvived)
{
    struct Case {
        const char* what;
        Kind closingKind;
        std::function<void(Pointer&)> gesture;
    };
    const int tuneX = px(280), tuneY = px(286);
    const auto dragTune = [&](Pointer& input) {
        input.moveTo(tuneX, tuneY);
        settle(100);
        input.press();
        settle(100);
        input.moveTo(tuneX, tuneY - 40);
        settle(100);
        input.release();
    };
    const Case cases[] = {
        {"press on PLAY", Kind::PerformEdit, [&](Pointer& input) { input.click(px(70), px(177)); }},
        {"wheel", Kind::PerformEdit,
         [&](Pointer& input) {
             input.moveTo(tuneX, tuneY);
             settle(100);
             input.click(tuneX, tuneY, 4);
         }},
        {"drag", Kind::PerformEdit, dragTune},
        {"end of a drag", Kind::EndEdit, dragTune},
    };
    const auto closing = owned(new ClosingHandler);
    controller->setComponentHandler(closing);
    for (const Case& c : cases) {
        ASSERT_TRUE(attach()) << c.what;
        bool closed = false;
        closing->clear();
        closing->closingKind = c.closingKind;
        closing->close = [&] {
            detach();
            closed = true;
        };
        Pointer input(display);
        c.gesture(input);
        settle(250);
        EXPECT_TRUE(closed) << c.what;
        EXPECT_EQ(host->activeEventHandlers(), 0) << c.what << ": the closed window is still registered";
        EXPECT_EQ(closing->callsOf(Kind::BeginEdit).size(), closing->callsOf(Kind::EndEdit).size())
            << c.what << ": every gesture ends once";
        pointer().moveTo(1919, 1199);
        settle(50);
    }
}

// A toolkit's I/O error handler (GTK's ends the process), counting instead.
int hostIoErrors = 0;
int countHostIoError(Display* /*display*/)
{
    ++hostIoErrors;
    return 0;
}

// The server may close the editor's own connection (xkill on its window). The
// host must keep running and never hear of it, the dead descriptor must stop
// waking the host's loop, a drag must end, and the view must still close and
// leave nothing open.
TEST_F(EditorX11, AConnectionClosedByTheServerLeavesTheHostRunning)
{
    struct HostHandler {
        HostHandler() : previous(XSetIOErrorHandler(&countHostIoError)) {}
        ~HostHandler() { XSetIOErrorHandler(previous); }
        XIOErrorHandler previous;
    } hostHandler;
    const auto kill = [](Display* own, Window window) {
        XKillClient(own, window);
        XSync(own, False);
    };
    const ParamId tune = paramId(0, Tune);
    struct Case {
        const char* when;
        std::function<void(Window)> killDuring;
    };
    const Case cases[] = {
        {"idle",
         [&](Window window) {
             kill(display, window);
             settle();
         }},
        {"a drag",
         [&](Window window) {
             Pointer input = pointer();
             input.moveTo(280, 286);
             settle();
             input.press();
             settle();
             ASSERT_EQ(callsFor(Kind::BeginEdit, tune).size(), 1u) << "the drag began";
             kill(display, window);
             settle();
             input.release();
             settle();
         }},
        {"a menu",
         [&](Window window) {
             pointer().click(100, 284);  // SOUND: the menu opens inside the run loop
             whileModal([&](Display* own, Pointer&) {
                 ASSERT_EQ(waitForWindows(own, x11::menuWindowName, 1).size(), 1u);
                 kill(own, window);
             });
         }},
        {"the drawn message",
         [&](Window window) {
             std::filesystem::remove(tools->folder() / "zenity");
             std::filesystem::remove(tools->folder() / "xdg-open");
             pointer().click(844, 84);  // FOLDER: nothing can show it, nor say so
             whileModal([&](Display* own, Pointer&) {
                 ASSERT_EQ(pixelAt(waitForMessagePanel(own).get(), 650, 495), messageOkFace) << "the message is up";
                 kill(own, window);
             });
         }},
    };
    const int descriptorsBefore = openFileDescriptors();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        hostIoErrors = 0;
        handler->clear();
        ASSERT_TRUE(attach());
        c.killDuring(editorWindow());
        settle();
        EXPECT_EQ(hostIoErrors, 0) << "the host's handler heard of the editor's connection";
        EXPECT_EQ(host->activeEventHandlers(), 0) << "the dead descriptor is still registered";
        EXPECT_EQ(handler->callsOf(Kind::BeginEdit).size(), handler->callsOf(Kind::EndEdit).size())
            << "every gesture ends";
        detach();
        settle();
        EXPECT_EQ(host->activeTimers(), 0);
        EXPECT_EQ(openFileDescriptors(), descriptorsBefore) << "the connection is closed";
    }
}

// A host's own descriptors (an audio device, a pipe to a helper of its own)
// must not stay open in a dialog, nor in a file manager that xdg-open leaves
// running: a tool gets its standard streams and nothing else.
TEST_F(EditorX11, DesktopToolsGetNoneOfTheHostsDescriptors)
{
    const std::filesystem::path device = folder / "host-device";
    std::ofstream(device) << "x";
    const int hostFd = open(device.c_str(), O_RDONLY);  // inheritable, as many a host's are
    ASSERT_GE(hostFd, 0);
    ASSERT_TRUE(attach());
    const std::filesystem::path seen = folder / "seen";
    const std::string probe = "for f in /proc/$$/fd/*; do /usr/bin/readlink \"$f\"; done | /bin/grep -c '" + device.string() +
                              "' > '" + seen.string() + "'; exit 1";
    struct Case {
        const char* tool;
        double buttonX;
    };
    for (const Case& c : {Case{"zenity", 766}, Case{"xdg-open", 844}}) {  // LOAD..., FOLDER
        std::filesystem::remove(seen);
        tools->write(c.tool, probe);
        click(c.buttonX, 84);
        host->runUntil([&] { return std::filesystem::exists(seen); }, 5000);
        std::ifstream in(seen);
        int count = -1;
        in >> count;
        EXPECT_EQ(count, 0) << c.tool << " had the host's file open";
    }
    close(hostFd);
}

// The tools read their arguments and print the chosen path in their
// locale's character set, while the editor's text and kit file names are
// UTF-8: under LC_ALL=C zenity prints "Kick ?.drumkit" for a kit whose name
// has an accented letter, and refuses a message with one. Whatever the
// host's locale, a tool gets a UTF-8 character type and keeps the host's
// other categories.
TEST_F(EditorX11, DesktopToolsGetAUtf8CharacterTypeAndTheHostsOtherCategories)
{
    ASSERT_TRUE(attach());
    const std::filesystem::path seen = folder / "seen";
    tools->write("zenity", "{ /usr/bin/locale charmap; /usr/bin/locale -k decimal_point; } > '" + seen.string() +
                               "'; exit 1");
    struct Case {
        const char* lcAll;  // null: unset
        const char* lang;
        const char* lcNumeric;
        const char* decimalPoint;
    };
    const Case cases[] = {
        {"C", nullptr, nullptr, "."},
        {nullptr, "C", nullptr, "."},
        {nullptr, nullptr, nullptr, "."},
        {nullptr, "C", "de_DE.UTF-8", ","},
        {"C", nullptr, "de_DE.UTF-8", "."},
        {nullptr, "de_DE.UTF-8", nullptr, ","},
    };
    const char* const names[] = {"LC_ALL", "LANG", "LC_NUMERIC", "LC_CTYPE"};
    std::vector<std::optional<std::string>> saved;
    for (const char* name : names)
        saved.push_back(std::getenv(name) != nullptr ? std::optional<std::string>(std::getenv(name)) : std::nullopt);
    const auto put = [](const char* name, const char* value) {
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    };
    for (const Case& c : cases) {
        put("LC_ALL", c.lcAll);
        put("LANG", c.lang);
        put("LC_NUMERIC", c.lcNumeric);
        put("LC_CTYPE", nullptr);
        std::filesystem::remove(seen);
        click(766, 84);  // LOAD...
        std::ifstream in(seen);
        std::string charmap;
        std::string decimalPoint;
        std::getline(in, charmap);
        std::getline(in, decimalPoint);
        const std::string what = std::string("LC_ALL=") + (c.lcAll ? c.lcAll : "-") + " LANG=" + (c.lang ? c.lang : "-") +
                                 " LC_NUMERIC=" + (c.lcNumeric ? c.lcNumeric : "-");
        EXPECT_EQ(charmap, "UTF-8") << what;
        EXPECT_EQ(decimalPoint, "decimal_point=\"" + std::string(c.decimalPoint) + "\"") << what;
    }
    for (std::size_t i = 0; i < std::size(names); ++i) put(names[i], saved[i] ? saved[i]->c_str() : nullptr);
}

// Whether a process is there and has not ended (a zombie has).
bool running(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string fields;
    std::getline(stat, fields);
    const std::size_t name = fields.rfind(')');
    return name != std::string::npos && name + 2 < fields.size() && fields[name + 2] != 'Z';
}

// A tool may leave a process of its own behind (a helper daemon it starts)
// that keeps the answer pipe open: the answer is whole once the tool ended.
TEST_F(EditorX11, ADialogsAnswerCountsOnceTheToolEndsThoughItsChildHoldsTheOutput)
{
    ASSERT_TRUE(attach());
    const std::filesystem::path saved = presetsFolder() / "Left Behind.drumkit";
    const std::filesystem::path lingering = folder / "lingering.pid";
    tools->write("zenity", "/bin/sleep 10 & echo $! > '" + lingering.string() + "'; printf '%s\\n' '" + saved.string() +
                               "'; exit 0");
    click(670, 84);  // SAVE AS...
    pid_t child = 0;
    std::ifstream(lingering) >> child;
    ASSERT_GT(child, 0);
    const bool stillThere = running(child);
    kill(child, SIGKILL);
    EXPECT_TRUE(stillThere) << "the save waited for the tool's child to end";
    EXPECT_TRUE(std::filesystem::exists(saved));
    EXPECT_EQ(controller->userPreset.name, "Left Behind");
}

TEST_F(EditorX11, KdialogServesWhenZenityIsMissingOrCannotRun)
{
    ASSERT_TRUE(attach());
    tools->write("kdialog", "exit 1");
    struct Case {
        const char* what;
        std::function<void()> breakZenity;
    };
    const Case cases[] = {
        {"cannot run", [&] { tools->write("zenity", "echo 'zenity: error while loading shared libraries' >&2; exit 127"); }},
        {"refuses an option",
         [&] { tools->write("zenity", "echo 'This option is not available.' >&2; exit 255"); }},
        {"missing", [&] { std::filesystem::remove(tools->folder() / "zenity"); }},
    };
    std::size_t served = 0;
    for (const Case& c : cases) {
        c.breakZenity();
        click(766, 84);  // LOAD...
        const auto runs = tools->runs("kdialog");
        ASSERT_EQ(runs.size(), ++served) << c.what;
        const std::vector<std::string>& run = runs.back();
        ASSERT_GE(run.size(), 5u);
        EXPECT_EQ(run[0], "--title");
        EXPECT_EQ(run[1], "Load Veltrane 1.4 preset");
        EXPECT_EQ(run[run.size() - 3], "--getopenfilename");
        EXPECT_EQ(run[run.size() - 2], presetsFolder().string() + "/");
        EXPECT_EQ(run.back(), "*.drumkit|Veltrane 1.4 presets (*.drumkit)");
    }
}

// kdialog's save dialog has no overwrite option, and zenity's asks about the
// name as typed, not about the one that the default extension makes of it:
// then the editor asks itself before a save replaces a kit; "No" keeps the
// file as it was.
TEST_F(EditorX11, ASaveAsksBeforeReplacingAKitWhereTheDialogDoesNot)
{
    ASSERT_TRUE(attach());
    const std::filesystem::path taken = presetsFolder() / "Taken.drumkit";
    std::filesystem::create_directories(presetsFolder());
    const auto bytesOf = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    struct Case {
        const char* tool;
        const char* question;  // the tool's option for a yes-or-no question
        std::filesystem::path typed;
    };
    // zenity first: for kdialog it is then taken away.
    const Case cases[] = {
        {"zenity", "--question", presetsFolder() / "Taken"},
        {"kdialog", "--warningyesno", taken},
    };
    controller->loadPreset(5);
    for (const Case& c : cases) {
        if (std::string(c.tool) == "kdialog") std::filesystem::remove(tools->folder() / "zenity");
        std::string error;
        ASSERT_TRUE(writePresetFile(taken, UserPreset{"Taken", defaults()}, error)) << error;
        const std::string before = bytesOf(taken);
        for (const auto& [answer, replaced] : {std::pair{1, false}, std::pair{0, true}}) {
            tools->write(c.tool, "case \"$*\" in *" + std::string(c.question) + "*) exit " + std::to_string(answer) +
                                     ";; esac; printf '%s\\n' '" + c.typed.string() + "'; exit 0");
            click(670, 84);  // SAVE AS...
            const auto runs = tools->runs(c.tool);
            ASSERT_FALSE(runs.empty()) << c.tool;
            EXPECT_NE(std::find(runs.back().begin(), runs.back().end(), c.question), runs.back().end())
                << c.tool << ": the last run is the question";
            EXPECT_EQ(bytesOf(taken) != before, replaced) << c.tool << ", answer " << answer;
        }
    }
}

TEST_F(EditorX11, FolderOpensWithXdgOpenAndTheChildIsReaped)
{
    ASSERT_TRUE(attach());
    click(844, 84);  // FOLDER
    settle(300);     // the refresh ticks reap it
    const auto runs = tools->runs("xdg-open");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], std::vector<std::string>{presetsFolder().string()});
    EXPECT_TRUE(std::filesystem::is_directory(presetsFolder()));
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "no child left to reap";
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(EditorX11, WithoutAnyDesktopToolTheMessageIsDrawnInTheEditor)
{
    ASSERT_TRUE(attach());
    std::filesystem::remove(tools->folder() / "zenity");
    std::filesystem::remove(tools->folder() / "xdg-open");
    pointer().moveTo(844, 84);
    settle();
    const Image before = capture(display, editorWindow(), 0, 0, 1040, 920);
    pointer().click(844, 84);  // FOLDER: xdg-open cannot start, and no tool can say so
    whileModal([](Display* own, Pointer& input) {
        const Image shot = waitForMessagePanel(own);
        savePng(shot.get(), artefacts / "editor-x11-message.png");
        EXPECT_EQ(pixelAt(shot.get(), 650, 495), messageOkFace) << "the OK button";
        EXPECT_EQ(pixelAt(shot.get(), 301, 450), 0xFFA75Cu) << "the panel's stripe";
        input.click(682, 503);
    });
    const Image after = capture(display, editorWindow(), 0, 0, 1040, 920);
    EXPECT_EQ(pixelAt(after.get(), 650, 495), pixelAt(before.get(), 650, 495)) << "the panel is gone after OK";
    EXPECT_LE(largestBlockDifference(before.get(), after.get(), 8), 1.0);
}

TEST_F(EditorX11, PresetFolderFollowsTheXdgDataHome)
{
    ASSERT_TRUE(attach());
    const std::filesystem::path home = folder / "home";
    struct Case {
        const char* xdg;  // null: unset
        std::filesystem::path data;
    };
    const std::string xdg = (folder / "xdg").string();
    const Case cases[] = {
        {xdg.c_str(), folder / "xdg"},
        {"relative/data", home / ".local" / "share"},
        {nullptr, home / ".local" / "share"},
    };
    setenv("HOME", home.c_str(), 1);
    for (const Case& c : cases) {
        if (c.xdg != nullptr)
            setenv("XDG_DATA_HOME", c.xdg, 1);
        else
            unsetenv("XDG_DATA_HOME");
        std::filesystem::path found;
        ASSERT_TRUE(editor->presetFolder(found));
        EXPECT_EQ(found, c.data / "Orrel Audio" / "Veltrane 1.4" / "Presets") << (c.xdg ? c.xdg : "unset");
        EXPECT_TRUE(std::filesystem::is_directory(found));
    }
}

// The built bundle, loaded as a host loads it, once its controller offers
// the view.
TEST(EditorX11Module, TheBundlesViewAttachesAndEdits)
{
    Display* display = openDisplay();
    ASSERT_NE(display, nullptr) << "this test needs an X server in DISPLAY (e.g. Xvfb)";
    std::string error;
    auto module = host::Module::load(VELTRANE_BUNDLE_PATH, error);
    ASSERT_TRUE(module) << error;
    auto plugin = host::Plugin::create(module, error);
    ASSERT_TRUE(plugin) << error;
    IPtr<Steinberg::Vst::IEditController> controller = plugin->controller();
    auto handler = host::ComponentHandler::make();
    controller->setComponentHandler(handler);
    IPtr<IPlugView> view = owned(controller->createView("editor"));
    ASSERT_TRUE(view) << "the module's controller offers no editor view";
    {
        IPtr<TestHost> host = owned(new TestHost);
        HostWindow parent(display, Editor::layoutWidth, Editor::layoutHeight);
        view->setFrame(host);
        ASSERT_EQ(view->attached(parent.parent(), kPlatformTypeX11EmbedWindowID), kResultTrue);
        host->runFor(200);
        ASSERT_EQ(parent.children().size(), 1u);
        Pointer input(display);
        input.click(22 + 500 + 48, 177);  // PLAY of the sixth pad
        host->runFor(150);
        EXPECT_EQ(handler->callsOf(Kind::PerformEdit).size(), 1u);
        const Image shot = capture(display, parent.children()[0], 0, 0, 1040, 920);
        savePng(shot.get(), artefacts / "editor-x11-module.png");
        EXPECT_EQ(pixelAt(shot.get(), 5, 5), 0x0F1418u);
        view->removed();
        view->setFrame(nullptr);
        EXPECT_TRUE(parent.children().empty());
        EXPECT_EQ(host->activeEventHandlers() + host->activeTimers(), 0);
    }
    view = nullptr;
    controller->setComponentHandler(nullptr);
    controller = nullptr;
    plugin.reset();
    module.reset();
    XCloseDisplay(display);
}

}  // namespace
}  // namespace drums::testing
