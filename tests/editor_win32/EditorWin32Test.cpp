// The editor in its real Win32 window, with GDI+ painting, under a test host
// window: attach and remove, the refresh timer, mouse input reaching the
// controller as host edits, pop-up menus, screenshots and resource leaks.
//
// Each case runs twice: with the editor and controller linked into this
// program, and with the built module loaded the way a host loads it.
#include <gtest/gtest.h>

#include <windows.h>
#include <dlgs.h>
#include <shlobj.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../editor/ClosingHandler.h"
#include "../plugin/FailingAllocation.h"
#include "Editor/Editor.h"
#include "Plugin/Controller.h"
#include "Win32TestSupport.h"
#include "factory_kits/FactoryKits.h"
#include "host/HostObjects.h"
#include "host/Module.h"
#include "host/Plugin.h"
#include "parameters/Parameters.h"
#include "pluginterfaces/gui/iplugview.h"

namespace drums::testing {
namespace {

using Steinberg::FIDString;
using Steinberg::IPlugFrame;
using Steinberg::IPlugView;
using Steinberg::IPlugViewContentScaleSupport;
using Steinberg::IPtr;
using Steinberg::kPlatformTypeHWND;
using Steinberg::kResultFalse;
using Steinberg::kResultOk;
using Steinberg::kResultTrue;
using Steinberg::owned;
using Steinberg::tresult;
using Steinberg::ViewRect;
using Kind = host::ComponentHandler::Kind;

constexpr wchar_t editorClassName[] = L"VeltraneEditorV1_2";

// The host's recording handler, also noting at every endEdit whether the
// editor's window still existed.
class WatchingHandler : public host::ComponentHandler {
public:
    tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID id) override
    {
        windowAliveAtEnd.push_back(watched != nullptr && IsWindow(watched));
        return ComponentHandler::endEdit(id);
    }

    HWND watched = nullptr;
    std::vector<bool> windowAliveAtEnd;
};

// A host frame that grants every resize: it sizes its window and tells the view.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class TestFrame : public Steinberg::FObject, public IPlugFrame {
public:
    explicit TestFrame(HostWindow& host_) : host(host_) {}

    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* newSize) override
    {
        host.resize(newSize->getWidth(), newSize->getHeight());
        return view->onSize(newSize);
    }

    OBJ_METHODS(TestFrame, FObject)
    DEFINE_INTERFACES
        DEF_INTERFACE(IPlugFrame)
    END_DEFINE_INTERFACES(FObject)
    REFCOUNT_METHODS(FObject)

private:
    HostWindow& host;
};
#pragma GCC diagnostic pop

enum class Source { Linked, Module };

std::string sourceName(const ::testing::TestParamInfo<Source>& info)
{
    return info.param == Source::Linked ? "Linked" : "Module";
}

std::filesystem::path artefactFolder()
{
    return std::filesystem::path(VELTRANE_ARTEFACT_DIR);
}

HWND editorWindowIn(HWND parent)
{
    return FindWindowExW(parent, nullptr, editorClassName, nullptr);
}

bool closeTo(std::uint32_t a, std::uint32_t b, int tolerance)
{
    for (int c = 0; c < 3; ++c) {
        const int x = static_cast<int>((a >> (8 * c)) & 0xFF);
        const int y = static_cast<int>((b >> (8 * c)) & 0xFF);
        if (std::abs(x - y) > tolerance) return false;
    }
    return true;
}

// Pixels at least this bright: text and pointers, not the dark theme.
int brightPixels(const Screenshot& shot, int x, int y, int w, int h)
{
    int count = 0;
    for (int row = y; row < y + h; ++row)
        for (int column = x; column < x + w; ++column) {
            const std::uint32_t p = shot.at(column, row);
            if (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) > 450) ++count;
        }
    return count;
}

class EditorWindowTest : public ::testing::TestWithParam<Source> {
protected:
    void SetUp() override
    {
        // The pointer of the display stays out of the way, so that only the
        // test's own mouse messages reach the editor.
        SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1);
        handler = owned(new WatchingHandler);
        std::string error;
        if (GetParam() == Source::Module) {
            module = host::Module::load(VELTRANE_BUNDLE_PATH, error);
            ASSERT_TRUE(module) << error;
            plugin = host::Plugin::create(module, error);
            ASSERT_TRUE(plugin) << error;
            controller = plugin->controller();
        } else {
            linked = owned(new Controller);
            ASSERT_EQ(linked->initialize(nullptr), kResultOk);
            controller = linked;
        }
        controller->setComponentHandler(handler);
        view = owned(controller->createView("editor"));
        ASSERT_TRUE(view) << "the controller offers no editor view";
    }

    void TearDown() override
    {
        if (view && window != nullptr) view->removed();
        view = nullptr;
        pumpMessages(20);
        if (controller) controller->setComponentHandler(nullptr);
        if (linked) linked->terminate();
        linked = nullptr;
        controller = nullptr;
        plugin.reset();
        module.reset();
    }

    // Attaches the view to `host` and returns its window (null when none).
    HWND attach(HostWindow& host)
    {
        if (host.handle() == nullptr || view->attached(host.handle(), kPlatformTypeHWND) != kResultOk) {
            ADD_FAILURE() << "no editor window (under wine, DISPLAY must name an X server)";
            return nullptr;
        }
        window = editorWindowIn(host.handle());
        handler->watched = window;
        pumpMessages(150);  // the first timer ticks repaint
        return window;
    }

    void detach()
    {
        view->removed();
        window = nullptr;
    }

    void send(UINT message, int x, int y, WPARAM wParam = 0)
    {
        SendMessageW(window, message, wParam, MAKELPARAM(x, y));
    }

    void click(int x, int y)
    {
        send(WM_LBUTTONDOWN, x, y, MK_LBUTTON);
        send(WM_LBUTTONUP, x, y);
    }

    // `keys`: the MK_ flags the wheel message carries.
    void wheel(int x, int y, int delta, WORD keys = 0)
    {
        POINT screen{x, y};
        ClientToScreen(window, &screen);
        SendMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(keys, static_cast<WORD>(static_cast<short>(delta))),
                     MAKELPARAM(screen.x, screen.y));
    }

    std::vector<host::ComponentHandler::Call> callsOf(Kind kind, Steinberg::Vst::ParamID id) const
    {
        std::vector<host::ComponentHandler::Call> found;
        for (const auto& call : handler->callsOf(kind))
            if (call.id == id) found.push_back(call);
        return found;
    }

    // Checks one complete edit of `id` to `value` since the last clear.
    void expectSingleEdit(Steinberg::Vst::ParamID id, double value)
    {
        ASSERT_EQ(callsOf(Kind::BeginEdit, id).size(), 1u);
        const auto performed = callsOf(Kind::PerformEdit, id);
        ASSERT_EQ(performed.size(), 1u);
        EXPECT_NEAR(performed[0].value, value, 1e-9);
        EXPECT_EQ(callsOf(Kind::EndEdit, id).size(), 1u);
        EXPECT_NEAR(controller->getParamNormalized(id), value, 1e-9);
    }

    // Mean colour around the OUTPUT knob as the window shows it.
    std::uint32_t outputKnobShown() const { return capture(window).mean(940, 20, 62, 62); }

    // How the OUTPUT knob looks at each of two values, each painted at once
    // after the tick that sees it.
    std::array<std::uint32_t, 2> outputKnobAt(const std::array<double, 2>& values)
    {
        std::array<std::uint32_t, 2> shown{};
        for (std::size_t i = 0; i < values.size(); ++i) {
            controller->setParamNormalized(Output, values[i]);
            SendMessageW(window, WM_TIMER, 0, 0);
            paintNow(window);
            shown[i] = outputKnobShown();
        }
        return shown;
    }

    std::string screenshotName(const char* scale) const
    {
        const char* source = GetParam() == Source::Linked ? "" : "-module";
        return std::string("editor-win32") + source + "-scale" + scale + ".png";
    }

    std::shared_ptr<host::Module> module;
    std::unique_ptr<host::Plugin> plugin;
    IPtr<Controller> linked;
    IPtr<Steinberg::Vst::IEditController> controller;
    IPtr<WatchingHandler> handler;
    IPtr<IPlugView> view;
    HWND window = nullptr;
};

TEST_P(EditorWindowTest, OffersOnlyWindowsHandles)
{
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeHWND), kResultTrue);
    for (FIDString type : {static_cast<FIDString>(nullptr), Steinberg::kPlatformTypeX11EmbedWindowID,
                           Steinberg::kPlatformTypeNSView, static_cast<FIDString>("hwnd")})
        EXPECT_EQ(view->isPlatformTypeSupported(type), kResultFalse) << (type ? type : "null");
}

TEST_P(EditorWindowTest, AttachOpensTheEditorsChildWindowAndRemoveDestroysIt)
{
    HostWindow host(Editor::layoutWidth, Editor::layoutHeight);
    ASSERT_NE(attach(host), nullptr);

    wchar_t title[64] = {};
    GetWindowTextW(window, title, 64);
    EXPECT_STREQ(title, L"Veltrane 1.4");
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    const DWORD wanted = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
    EXPECT_EQ(style & wanted, wanted);
    EXPECT_NE(GetClassLongPtrW(window, GCL_STYLE) & CS_DBLCLKS, 0u);
    // Class and window belong to the module the editor lives in.
    const auto owner = reinterpret_cast<HINSTANCE>(module ? module->nativeHandle() : GetModuleHandleW(nullptr));
    EXPECT_EQ(reinterpret_cast<HINSTANCE>(GetClassLongPtrW(window, GCLP_HMODULE)), owner);
    EXPECT_EQ(reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window, GWLP_HINSTANCE)), owner);
    EXPECT_EQ(GetParent(window), host.handle());
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, Editor::layoutWidth);
    EXPECT_EQ(client.bottom, Editor::layoutHeight);

    const HWND closed = window;
    detach();
    EXPECT_FALSE(IsWindow(closed));
    EXPECT_EQ(editorWindowIn(host.handle()), nullptr);
}

TEST_P(EditorWindowTest, RefusesANullParentAndOtherPlatformTypes)
{
    HostWindow host(Editor::layoutWidth, Editor::layoutHeight);
    const std::uint32_t windowsBefore = liveUserObjects();
    struct Case {
        HWND parent;
        FIDString type;
    };
    const Case cases[] = {
        {nullptr, kPlatformTypeHWND},
        {host.handle(), Steinberg::kPlatformTypeX11EmbedWindowID},
        {host.handle(), Steinberg::kPlatformTypeNSView},
        {host.handle(), nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(view->attached(c.parent, c.type), kResultFalse) << (c.type ? c.type : "null type");
        EXPECT_EQ(editorWindowIn(host.handle()), nullptr);
        EXPECT_EQ(FindWindowW(editorClassName, nullptr), nullptr);
    }
    EXPECT_EQ(liveUserObjects(), windowsBefore);
}

TEST_P(EditorWindowTest, PaintsTheLayoutAtScaleOneAndOneAndAHalf)
{
    HostWindow host(Editor::layoutWidth, Editor::layoutHeight);
    IPtr<TestFrame> frame = owned(new TestFrame(host));
    ASSERT_EQ(view->setFrame(frame), kResultTrue);
    ASSERT_NE(attach(host), nullptr);

    // Layout points of known colour: background, card panel, the instrument
    // card's accent stripe, the selected KICK pad, the STOP ALL face.
    struct Probe {
        int x;
        int y;
        std::uint32_t rgb;
    };
    const Probe probes[] = {
        {8, 8, 0x0F1418},     {600, 345, 0x181F24}, {23, 300, 0x94EDAE}, {30, 127, 0x2D4539},
        {940, 96, 0x412E24},  {23, 850, 0xFFA75C},  {700, 870, 0x181F24},
    };
    for (const char* scaleName : {"1", "1.5"}) {
        const double scale = std::atof(scaleName);
        auto* scaling = Steinberg::FUnknownPtr<IPlugViewContentScaleSupport>(view).getInterface();
        ASSERT_NE(scaling, nullptr);
        ASSERT_EQ(scaling->setContentScaleFactor(static_cast<float>(scale)), kResultOk);
        const auto shows = [&](const Screenshot& shot, const Probe& p) {
            return closeTo(shot.at(static_cast<int>(p.x * scale), static_cast<int>(p.y * scale)), p.rgb, 3);
        };
        // Wine shows a grown window on the X display a little later; until
        // then part of it reads black.
        Screenshot shot;
        pumpUntil(
            [&] {
                shot = captureWhole(host, window);
                return std::all_of(std::begin(probes), std::end(probes), [&](const Probe& p) { return shows(shot, p); });
            },
            10000);
        ASSERT_EQ(shot.width, static_cast<int>(Editor::layoutWidth * scale));
        ASSERT_EQ(shot.height, static_cast<int>(Editor::layoutHeight * scale));
        for (const Probe& p : probes)
            EXPECT_TRUE(shows(shot, p)) << "scale " << scaleName << " at layout (" << p.x << ", " << p.y
                                        << "): " << std::hex << shot.at(static_cast<int>(p.x * scale),
                                                                         static_cast<int>(p.y * scale))
                                        << " instead of " << p.rgb;
        // "VELTRANE 1.4" in the title box: text was drawn, so a font was found.
        const auto box = [scale](double v) { return static_cast<int>(v * scale); };
        EXPECT_GT(brightPixels(shot, box(85), box(20), box(200), box(42)), box(100)) << "scale " << scaleName;
        EXPECT_TRUE(savePng(shot, (artefactFolder() / screenshotName(scaleName)).wstring()));
    }
}

TEST_P(EditorWindowTest, TheTimerRepaintsAChangeMadeElsewhere)
{
    HostWindow host(Editor::layoutWidth, Editor::layoutHeight);
    ASSERT_NE(attach(host), nullptr);
    const double before = controller->getParamNormalized(Output);
    paintNow(window);
    const std::uint32_t shownBefore = outputKnobShown();

    // Automation: the controller's value changes without any editor message.
    controller->setParamNormalized(Output, before > 0.5 ? 0.0 : 1.0);
    EXPECT_TRUE(pumpUntil([&] { return outputKnobShown() != shownBefore; }, 10000));
    EXPECT_TRUE(handler->calls().empty());
}

// Takes every GDI handle the process can still get, for as long as it lives,
// as a host that runs short of them would.
class GdiHandleHoard {
public:
    GdiHandleHoard()
    {
        for (std::size_t i = 0; i < maximum; ++i) {
            const HBITMAP bitmap = CreateBitmap(1, 1, 1, 1, nullptr);
            if (bitmap == nullptr) break;
            bitmaps.push_back(bitmap);
        }
    }
    ~GdiHandleHoard()
    {
        for (const HBITMAP bitmap : bitmaps) DeleteObject(bitmap);
    }
    GdiHandleHoard(const GdiHandleHoard&) = delete;
    GdiHandleHoard& operator=(const GdiHandleHoard&) = delete;

    bool exhausted() const { return bitmaps.size() < maximum; }

private:
    static constexpr std::size_t maximum = 0x20000;
    std::vector<HBITMAP> bitmaps;
};

// A repaint that finds no GDI handle for its off-screen bitmap draws nothing;
// the change it was to show appears at a later tick once handles are back,
// not only at the next change.
TEST_P(EditorWindowTest, APaintWithoutGdiHandlesIsRedoneByALaterTick)
{
    HostWindow host(Editor::layoutWidth, Editor::layoutHeight);
    ASSERT_NE(attach(host), nullptr);
    const std::array<double, 2> values = {0.1, 0.9};
    const std::array<std::uint32_t, 2> knobFor = outputKnobAt(values);
    ASSERT_FALSE(closeTo(knobFor[0], knobFor[1], 2)) << "the two values look alike";

    controller->setParamNormalized(Output, values[0]);
    SendMessageW(window, WM_TIMER, 0, 0);  // the tick that sees the change
    {
        const GdiHandleHoard hoard;
        ASSERT_TRUE(hoard.exhausted());
        paintNow(window);
    }
    EXPECT_TRUE(pumpUntil([&] { return closeTo(outputKnobShown(), knobFor[0], 2); }, 5000));
}

TEST_P(EditorWindowTest, MouseGesturesReachTheControllerAsHostEdits)
{
    HostWindow host(Editor::layoutWidth, Editor::layoutHeight);
    ASSERT_NE(attach(host), nullptr);

    // Selecting the SNARE pad edits nothing, but the knobs now belong to it.
    click(170, 137);
    EXPECT_TRUE(handler->calls().empty());

    // Dragging its TUNE knob up by 50 pixels adds 50 * 0.004.
    const ParamId tune = paramId(1, Tune);
    const double start = controller->getParamNormalized(tune);
    const double dragged = std::min(1.0, start + 0.2);
    send(WM_LBUTTONDOWN, 280, 286, MK_LBUTTON);
    send(WM_MOUSEMOVE, 280, 261, MK_LBUTTON);
    send(WM_MOUSEMOVE, 280, 236, MK_LBUTTON);
    EXPECT_EQ(GetCapture(), window);
    send(WM_LBUTTONUP, 280, 236);
    EXPECT_EQ(GetCapture(), nullptr);
    ASSERT_EQ(callsOf(Kind::BeginEdit, tune).size(), 1u);
    const auto moves = callsOf(Kind::PerformEdit, tune);
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_NEAR(moves.back().value, dragged, 1e-9);
    EXPECT_EQ(callsOf(Kind::EndEdit, tune).size(), 1u);
    EXPECT_NEAR(controller->getParamNormalized(tune), dragged, 1e-9);

    // A double click resets it in one edit.
    handler->clear();
    send(WM_LBUTTONDBLCLK, 280, 286, MK_LBUTTON);
    send(WM_LBUTTONUP, 280, 286);
    expectSingleEdit(tune, defaults()[tune]);

    // One wheel notch up over its filter mode box steps one mode on. Wheel
    // positions are screen positions, which a host window away from the
    // screen's corner tells apart from the window's own.
    host.moveTo(40, 30);
    const ParamId mode = paramId(1, FilterMode);
    const double steps = specs[mode].steps;
    const double stepped = std::min(1.0, std::round((controller->getParamNormalized(mode) + 1.0 / steps) * steps) / steps);
    handler->clear();
    wheel(350, 829, 120);
    expectSingleEdit(mode, stepped);

    // With the Shift flag in the message a notch over the TUNE knob is the
    // fine step.
    handler->clear();
    wheel(280, 286, 120, MK_SHIFT);
    expectSingleEdit(tune, defaults()[tune] + 0.001);
}

// While the window holds the capture, a drag goes on above its top edge,
// where the pointer's y is negative.
TEST_P(EditorWindowTest, ADragAboveTheWindowGoesOnRaisingTheValue)
{
    HostWindow host(Editor::layoutWidth, Editor::layoutHeight);
    ASSERT_NE(attach(host), nullptr);
    controller->setParamNormalized(Output, 0.2);
    send(WM_LBUTTONDOWN, 971, 49, MK_LBUTTON);
    send(WM_MOUSEMOVE, 971, -26, MK_LBUTTON);  // 75 pixels up
    send(WM_LBUTTONUP, 971, -26);
    const auto moves = callsOf(Kind::PerformEdit, Output);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_NEAR(moves[0].value, 0.2 + 75 * 0.004, 1e-9);
}

// The pop-up menu that opens next gets these keys; it is cancelled if it
// never shows.
// The pop-up menu on screen, if one is.
HWND visibleMenu()
{
    const HWND menu = FindWindowW(L"#32768", nullptr);
    return menu != nullptr && IsWindowVisible(menu) ? menu : nullptr;
}

ModalAnswer menuKeys(std::vector<WPARAM> keys)
{
    return ModalAnswer(
        visibleMenu,
        [keys](HWND menu) {
            for (WPARAM key : keys) {
                PostMessageW(menu, WM_KEYDOWN, key, 0);
                PostMessageW(menu, WM_KEYUP, key, 0);
            }
        },
        [] { EndMenu(); });
}

HWND dialogTitled(const wchar_t* title)
{
    return FindWindowW(L"#32770", title);
}

// The file dialog titled `title` that opens next is confirmed with `fileName`
// in its name box (or its suggestion when empty); it is cancelled if it
// never shows.
ModalAnswer fileDialogChoosing(const wchar_t* title, std::wstring fileName)
{
    return ModalAnswer(
        [title] { return dialogTitled(title); },
        [fileName](HWND dialog) {
            if (!fileName.empty()) {
                // The name box of the explorer-style dialog, by either of its ids.
                SetDlgItemTextW(dialog, cmb13, fileName.c_str());
                SetDlgItemTextW(dialog, edt1, fileName.c_str());
            }
            PostMessageW(dialog, WM_COMMAND, IDOK, 0);
        },
        [title] {
            if (const HWND dialog = dialogTitled(title)) PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        });
}

std::filesystem::path userPresetFolder()
{
    wchar_t appData[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData))) return {};
    return std::filesystem::path(appData) / "Orrel Audio" / "Veltrane 1.4" / "Presets";
}

TEST_P(EditorWindowTest, AChoiceBoxMenuSetsTheChosenValue)
{
    HostWindow host(Editor::layoutWidth, Editor::layoutHeight);
    ASSERT_NE(attach(host), nullptr);
    // The KICK's SOUND box: down twice selects its second sound.
    {
        const ModalAnswer answer = menuKeys({VK_DOWN, VK_DOWN, VK_RETURN});
        click(130, 284);
        EXPECT_TRUE(answer.answered());
    }
    pumpMessages(50);
    expectSingleEdit(paramId(0, Sound), 1.0 / 3.0);
}

TEST_P(EditorWindowTest, TheKitMenuLoadsAFactoryKitAndMakesThePresetFolder)
{
    HostWindow host(Editor::layoutWidth, Editor::layoutHeight);
    ASSERT_NE(attach(host), nullptr);
    // FACTORY PRESETS, into its submenu, second kit.
    {
        const ModalAnswer answer = menuKeys({VK_DOWN, VK_RIGHT, VK_DOWN, VK_RETURN});
        click(600, 47);
        EXPECT_TRUE(answer.answered());
    }
    pumpMessages(50);

    const SoundValues& kit = presets()[1].values;
    for (ParamId id = 0; id < SoundParamCount; ++id)
        ASSERT_NEAR(controller->getParamNormalized(id), kit[id], 1e-9) << "parameter " << id;

    EXPECT_TRUE(std::filesystem::is_directory(userPresetFolder()));
}

TEST_P(EditorWindowTest, SaveAsAndLoadGoThroughTheFileDialogs)
{
    // The default sound is the first factory kit, so that is the name offered.
    const std::filesystem::path saved = userPresetFolder() / L"01 - Heavy 80s Toms.drumkit";
    std::error_code ignored;
    std::filesystem::remove(saved, ignored);  // no overwrite question
    HostWindow host(Editor::layoutWidth, Editor::layoutHeight);
    ASSERT_NE(attach(host), nullptr);
    const double output = controller->getParamNormalized(Output);
    {
        const ModalAnswer answer = fileDialogChoosing(L"Save Veltrane 1.4 preset - choose a name", L"");
        click(672, 84);
        ASSERT_TRUE(answer.answered());
    }
    ASSERT_TRUE(std::filesystem::is_regular_file(saved)) << saved;
    EXPECT_TRUE(handler->callsOf(Kind::PerformEdit).empty());  // saving changes no value

    // Change the sound, then load the file back by name.
    controller->setParamNormalized(Output, output > 0.5 ? 0.0 : 1.0);
    {
        const ModalAnswer answer = fileDialogChoosing(L"Load Veltrane 1.4 preset", saved.filename().wstring());
        click(766, 84);
        ASSERT_TRUE(answer.answered());
    }
    EXPECT_NEAR(controller->getParamNormalized(Output), output, 1e-9);
    std::filesystem::remove(saved, ignored);
}

TEST_P(EditorWindowTest, ARefusedFileNameIsExplainedInAWarningBox)
{
    const std::filesystem::path refused = userPresetFolder() / L"Not a kit.txt";
    std::error_code ignored;
    std::filesystem::remove(refused, ignored);
    HostWindow host(Editor::layoutWidth, Editor::layoutHeight);
    ASSERT_NE(attach(host), nullptr);

    std::wstring shown;
    HWND owner = nullptr;
    {
        const ModalAnswer dialog = fileDialogChoosing(L"Save Veltrane 1.4 preset - choose a name", L"Not a kit.txt");
        // The warning follows once the dialog has closed, from the same click.
        const ModalAnswer warning(
            [] { return dialogTitled(L"Veltrane 1.4 - Presets"); },
            [&](HWND box) {
                wchar_t text[256] = {};
                GetDlgItemTextW(box, 0xFFFF, text, 256);  // the message box's text
                shown = text;
                owner = GetWindow(box, GW_OWNER);
                PostMessageW(box, WM_COMMAND, IDOK, 0);
            },
            [] {});
        click(672, 84);
        ASSERT_TRUE(dialog.answered());
        ASSERT_TRUE(warning.answered());
    }
    EXPECT_EQ(shown, L"Please use the .drumkit file extension.");
    // A child window cannot own a box: its top-level window, the host's, does.
    EXPECT_EQ(owner, host.handle());
    EXPECT_FALSE(std::filesystem::exists(refused));
    EXPECT_TRUE(handler->calls().empty());
}

TEST_P(EditorWindowTest, LosingTheCaptureEndsADragOnce)
{
    HostWindow host(Editor::layoutWidth, Editor::layoutHeight);
    ASSERT_NE(attach(host), nullptr);
    send(WM_LBUTTONDOWN, 971, 49, MK_LBUTTON);
    send(WM_MOUSEMOVE, 971, 30, MK_LBUTTON);
    ASSERT_EQ(GetCapture(), window);

    SetCapture(host.handle());  // another window takes the pointer
    EXPECT_EQ(callsOf(Kind::EndEdit, Output).size(), 1u);
    ReleaseCapture();
    send(WM_MOUSEMOVE, 971, 10, MK_LBUTTON);
    send(WM_LBUTTONUP, 971, 10);
    EXPECT_EQ(callsOf(Kind::BeginEdit, Output).size(), 1u);
    EXPECT_EQ(callsOf(Kind::PerformEdit, Output).size(), 1u);
    EXPECT_EQ(callsOf(Kind::EndEdit, Output).size(), 1u);
}

TEST_P(EditorWindowTest, RemovingTheViewDuringADragEndsTheGestureOnceBeforeTheWindowGoes)
{
    HostWindow host(Editor::layoutWidth, Editor::layoutHeight);
    ASSERT_NE(attach(host), nullptr);
    send(WM_LBUTTONDOWN, 971, 49, MK_LBUTTON);
    send(WM_MOUSEMOVE, 971, 20, MK_LBUTTON);
    ASSERT_EQ(callsOf(Kind::BeginEdit, Output).size(), 1u);

    const HWND closed = window;
    detach();
    EXPECT_FALSE(IsWindow(closed));
    ASSERT_EQ(callsOf(Kind::EndEdit, Output).size(), 1u);
    ASSERT_EQ(handler->windowAliveAtEnd.size(), 1u);
    EXPECT_TRUE(handler->windowAliveAtEnd[0]);
    EXPECT_EQ(GetCapture(), nullptr);
    pumpMessages(100);
    EXPECT_EQ(callsOf(Kind::EndEdit, Output).size(), 1u);
}

// Counts reads and writes through null pointers while it lives. The system
// swallows a fault inside a window procedure that it calls, so a test sees
// one only here, when it first happens.
class NullAccessCounter {
public:
    NullAccessCounter() : handler(AddVectoredExceptionHandler(1, &NullAccessCounter::seen)) { count = 0; }
    ~NullAccessCounter() { RemoveVectoredExceptionHandler(handler); }
    NullAccessCounter(const NullAccessCounter&) = delete;
    NullAccessCounter& operator=(const NullAccessCounter&) = delete;

    static int faults() { return count; }

private:
    static LONG CALLBACK seen(EXCEPTION_POINTERS* info)
    {
        const EXCEPTION_RECORD& record = *info->ExceptionRecord;
        constexpr ULONG_PTR nullPage = 0x10000;
        if (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record.NumberParameters >= 2 &&
            record.ExceptionInformation[1] < nullPage)
            ++count;
        return EXCEPTION_CONTINUE_SEARCH;
    }

    static inline int count = 0;
    void* handler;
};

// A host may remove the view while a press's menu is open and keep its own
// window: the editor's window then stays until the press is over. Whatever
// reaches it meanwhile must leave the editor, which has no window now, alone.
TEST_P(EditorWindowTest, AWindowRemovedInsideAMenuIgnoresInputUntilItGoes)
{
    struct Arrival {
        const char* what;
        UINT message;
        WPARAM wParam;
        int x, y;
    };
    const Arrival arrivals[] = {
        {"timer tick after a change", WM_TIMER, 1, 0, 0},
        {"leave notice", WM_MOUSELEAVE, 0, 0, 0},
        {"move", WM_MOUSEMOVE, 0, 300, 300},
        {"press on a pad", WM_LBUTTONDOWN, MK_LBUTTON, 170, 137},
        {"press on a knob", WM_LBUTTONDOWN, MK_LBUTTON, 280, 286},
        {"wheel", WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 280, 286},
    };
    HostWindow host(Editor::layoutWidth, Editor::layoutHeight);
    for (const Arrival& arrival : arrivals) {
        ASSERT_NE(attach(host), nullptr) << arrival.what;
        const NullAccessCounter nullAccesses;
        send(WM_MOUSEMOVE, 130, 284);  // hovering the KICK's SOUND box asks for a leave notice
        handler->clear();
        const HWND kept = window;
        {
            const ModalAnswer answer(
                visibleMenu,
                [&](HWND menu) {
                    view->removed();
                    controller->setParamNormalized(Output, controller->getParamNormalized(Output) > 0.5 ? 0.1 : 0.9);
                    // Sent, not posted: the menu's own loop takes posted
                    // mouse input for itself.
                    SendMessageW(kept, arrival.message, arrival.wParam, MAKELPARAM(arrival.x, arrival.y));
                    PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
                    PostMessageW(menu, WM_KEYUP, VK_ESCAPE, 0);
                },
                [] { EndMenu(); });
            send(WM_LBUTTONDOWN, 130, 284, MK_LBUTTON);
            EXPECT_TRUE(answer.answered()) << arrival.what;
        }
        window = nullptr;
        EXPECT_EQ(NullAccessCounter::faults(), 0) << arrival.what << ": the editor used its missing window";
        EXPECT_FALSE(IsWindow(kept)) << arrival.what << ": the window outlived the press";
        EXPECT_EQ(handler->callsOf(Kind::BeginEdit).size(), 0u) << arrival.what << ": a removed view edited";
    }
}

// The host may close the view from inside an edit the editor makes while it
// handles a message: the window must outlive the message's handling, and the
// editor must neither use its missing window nor end a gesture twice.
TEST_P(EditorWindowTest, TheHostClosingTheViewInsideAnEditIsSurvived)
{
    struct Case {
        const char* what;
        Kind closingKind;
        std::function<void()> gesture;
    };
    const auto dragTune = [this] {
        send(WM_LBUTTONDOWN, 280, 286, MK_LBUTTON);
        send(WM_MOUSEMOVE, 280, 250, MK_LBUTTON);
        send(WM_LBUTTONUP, 280, 250);
    };
    const Case cases[] = {
        {"wheel", Kind::PerformEdit, [this] { wheel(280, 286, WHEEL_DELTA); }},
        {"drag", Kind::PerformEdit, dragTune},
        {"end of a drag", Kind::EndEdit, dragTune},
    };
    const auto closing = owned(new ClosingHandler);
    controller->setComponentHandler(closing);
    HostWindow host(Editor::layoutWidth, Editor::layoutHeight);
    for (const Case& c : cases) {
        ASSERT_NE(attach(host), nullptr) << c.what;
        const HWND kept = window;
        const NullAccessCounter nullAccesses;
        closing->clear();
        closing->closingKind = c.closingKind;
        bool closed = false;
        bool keptDuringTheMessage = false;
        closing->close = [&] {
            view->removed();
            keptDuringTheMessage = IsWindow(kept);
            closed = true;
        };
        c.gesture();
        window = nullptr;
        EXPECT_TRUE(closed) << c.what;
        EXPECT_TRUE(keptDuringTheMessage) << c.what << ": the window went while its message was handled";
        EXPECT_EQ(NullAccessCounter::faults(), 0) << c.what << ": the editor used its missing window";
        EXPECT_FALSE(IsWindow(kept)) << c.what << ": the window outlived the message";
        EXPECT_EQ(closing->callsOf(Kind::BeginEdit).size(), closing->callsOf(Kind::EndEdit).size())
            << c.what << ": every gesture ends once";
    }
}

// Inside an edit, the host moves the view to another frame; the old window
// is kept until its message is handled. A drag begun in the new window goes
// on when the host then destroys the old frame, and that window with it.
TEST_P(EditorWindowTest, AnOldWindowGoingWithItsFrameLeavesTheNewWindowsDragAlone)
{
    auto oldFrame = std::make_unique<HostWindow>(Editor::layoutWidth, Editor::layoutHeight);
    HostWindow newFrame(Editor::layoutWidth, Editor::layoutHeight);
    ASSERT_NE(attach(*oldFrame), nullptr);
    const auto moving = owned(new ClosingHandler);
    controller->setComponentHandler(moving);
    moving->closingKind = Kind::PerformEdit;
    const auto outputCalls = [&moving](Kind kind) {
        const auto calls = moving->callsOf(kind);
        return std::count_if(calls.begin(), calls.end(), [](const auto& call) { return call.id == Output; });
    };
    bool captureKept = false;
    std::ptrdiff_t endsAfterTheOldFrameWent = 0, movesAfterTheOldFrameWent = 0;
    moving->close = [&] {
        view->removed();
        ASSERT_NE(attach(newFrame), nullptr);
        moving->clear();
        send(WM_LBUTTONDOWN, 971, 49, MK_LBUTTON);
        send(WM_MOUSEMOVE, 971, 40, MK_LBUTTON);
        oldFrame.reset();
        captureKept = GetCapture() == window;
        endsAfterTheOldFrameWent = outputCalls(Kind::EndEdit);
        send(WM_MOUSEMOVE, 971, 20, MK_LBUTTON);
        movesAfterTheOldFrameWent = outputCalls(Kind::PerformEdit);
        send(WM_LBUTTONUP, 971, 20);
    };
    wheel(280, 286, WHEEL_DELTA);
    EXPECT_TRUE(captureKept);
    EXPECT_EQ(endsAfterTheOldFrameWent, 0) << "the drag was ended by the old window's going";
    EXPECT_EQ(movesAfterTheOldFrameWent, 2) << "the drag went on";
    EXPECT_EQ(outputCalls(Kind::BeginEdit), 1);
    EXPECT_EQ(outputCalls(Kind::EndEdit), 1) << "the release ends the drag once";
}

TEST_P(EditorWindowTest, AHostThatDestroysItsWindowBeforeRemovingTheViewSurvives)
{
    auto host = std::make_unique<HostWindow>(Editor::layoutWidth, Editor::layoutHeight);
    ASSERT_NE(attach(*host), nullptr);
    send(WM_LBUTTONDOWN, 971, 49, MK_LBUTTON);
    send(WM_MOUSEMOVE, 971, 20, MK_LBUTTON);
    ASSERT_EQ(GetCapture(), window);

    host.reset();  // the editor's window goes with it, and with it the capture
    EXPECT_EQ(callsOf(Kind::EndEdit, Output).size(), 1u);
    // The view lives on without a window until the host removes it.
    ViewRect larger(0, 0, 1100, 960);
    EXPECT_EQ(view->onSize(&larger), kResultOk);
    controller->setParamNormalized(Output, 0.2);
    pumpMessages(120);
    detach();
    EXPECT_EQ(callsOf(Kind::EndEdit, Output).size(), 1u);
    if (GetParam() == Source::Linked) {
        WNDCLASSEXW registered{};
        registered.cbSize = sizeof(registered);
        EXPECT_FALSE(GetClassInfoExW(GetModuleHandleW(nullptr), editorClassName, &registered))
            << "the window class outlived its last window";
    }
}

TEST_P(EditorWindowTest, ReattachesToAnotherParentAfterRemoval)
{
    HostWindow first(Editor::layoutWidth, Editor::layoutHeight);
    HostWindow second(Editor::layoutWidth, Editor::layoutHeight);
    for (HostWindow* host : {&first, &second, &first}) {
        ASSERT_NE(attach(*host), nullptr);
        paintNow(window);
        EXPECT_TRUE(closeTo(capture(window).at(8, 8), 0x0F1418, 3));
        // The new window has its own refresh timer.
        const std::uint32_t shown = outputKnobShown();
        controller->setParamNormalized(Output, controller->getParamNormalized(Output) > 0.5 ? 0.1 : 0.9);
        EXPECT_TRUE(pumpUntil([&] { return outputKnobShown() != shown; }, 10000));
        detach();
        EXPECT_EQ(editorWindowIn(host->handle()), nullptr);
    }
}

TEST_P(EditorWindowTest, RepaintsAndAttachCyclesLeakNoGdiOrUserObjects)
{
    HostWindow host(Editor::layoutWidth, Editor::layoutHeight);
    const auto repaint = [this](int times) {
        for (int i = 0; i < times; ++i) RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    };
    // The first cycle creates what the system keeps for good (caches, classes).
    ASSERT_NE(attach(host), nullptr);
    repaint(3);
    detach();
    pumpMessages(50);
    const std::uint32_t gdiBefore = liveGdiObjects();
    const std::uint32_t userBefore = liveUserObjects();
    ASSERT_GT(gdiBefore, 0u);
    ASSERT_GT(userBefore, 0u);

    ASSERT_NE(attach(host), nullptr);
    repaint(100);
    detach();
    for (int cycle = 0; cycle < 10; ++cycle) {
        ASSERT_NE(attach(host), nullptr);
        repaint(1);
        detach();
    }
    pumpMessages(50);
    EXPECT_EQ(liveGdiObjects(), gdiBefore);
    EXPECT_EQ(liveUserObjects(), userBefore);
}

INSTANTIATE_TEST_SUITE_P(Sources, EditorWindowTest, ::testing::Values(Source::Linked, Source::Module), sourceName);

// Only the editor linked into this program allocates through this program's
// allocation functions, which the test can make fail.
class EditorWindowMemoryTest : public EditorWindowTest {};

// A paint that runs out of memory, at each of its allocations in turn, after
// the timer has seen a change: nothing may unwind into the system's frames,
// no GDI object or memory of the paint may stay, and the next timer tick
// paints the change again.
TEST_P(EditorWindowMemoryTest, APaintCutShortByMemoryLeaksNothingAndIsRedone)
{
    HostWindow host(Editor::layoutWidth, Editor::layoutHeight);
    ASSERT_NE(attach(host), nullptr);
    const std::array<double, 2> values = {0.1, 0.9};
    const std::array<std::uint32_t, 2> knobFor = outputKnobAt(values);
    ASSERT_FALSE(closeTo(knobFor[0], knobFor[1], 2)) << "the two values look alike";
    const std::uint32_t gdiBefore = liveGdiObjects();

    long failures = 0;
    for (long failing = 0;; ++failing) {
        ASSERT_LT(failing, 10000);
        const int shown = static_cast<int>(failing % 2);
        controller->setParamNormalized(Output, values[shown]);
        SendMessageW(window, WM_TIMER, 0, 0);  // the tick that sees the change
        const long before = liveAllocations;
        const bool failed = refusedAllocation(failing, [this] { paintNow(window); });
        EXPECT_EQ(liveAllocations, before) << "allocation " << failing << " left memory behind";
        EXPECT_EQ(liveGdiObjects(), gdiBefore) << "allocation " << failing << " left GDI objects behind";
        EXPECT_TRUE(pumpUntil([&] { return closeTo(outputKnobShown(), knobFor[shown], 2); }, 5000))
            << "allocation " << failing;
        if (!failed) break;
        ++failures;
    }
    EXPECT_GT(failures, 0) << "painting allocated nothing, so no failure was tried";
}

// A press whose menu runs out of memory, at each of its allocations in turn,
// from listing the kits to building the menu: no menu made on the way may
// stay, and no memory either. The kit menu has submenus, a choice box none.
TEST_P(EditorWindowMemoryTest, AMenuCutShortByMemoryLeaksNoMenu)
{
    struct Case {
        const char* what;
        int x, y;
    };
    const Case cases[] = {{"kit menu", 600, 47}, {"SOUND box", 130, 284}};
    HostWindow host(Editor::layoutWidth, Editor::layoutHeight);
    ASSERT_NE(attach(host), nullptr);
    for (const Case& c : cases) {
        // Attempt -1 fails nothing: what the first press makes for good (the
        // preset folder, caches) is made before anything is counted.
        long failures = 0;
        for (long failing = -1;; ++failing) {
            ASSERT_LT(failing, 10000) << c.what;
            // A failed listing explains itself in a box before the menu.
            const ModalAnswer box([] { return dialogTitled(L"Veltrane 1.4 - Presets"); },
                                  [](HWND found) { PostMessageW(found, WM_COMMAND, IDOK, 0); }, [] {});
            const ModalAnswer menu = menuKeys({VK_ESCAPE});
            const std::uint32_t userBefore = liveUserObjects();
            const long before = liveAllocations;
            const bool failed = refusedAllocation(failing, [&] { send(WM_LBUTTONDOWN, c.x, c.y, MK_LBUTTON); });
            send(WM_LBUTTONUP, c.x, c.y);
            if (failing < 0) continue;
            EXPECT_EQ(liveAllocations, before) << c.what << ", allocation " << failing << " left memory behind";
            EXPECT_EQ(liveUserObjects(), userBefore) << c.what << ", allocation " << failing << " left a menu behind";
            if (!failed) break;
            ++failures;
        }
        EXPECT_GT(failures, 0) << c.what << ": the press allocated nothing, so no failure was tried";
    }
    EXPECT_TRUE(handler->callsOf(Kind::BeginEdit).empty());
}

INSTANTIATE_TEST_SUITE_P(Sources, EditorWindowMemoryTest, ::testing::Values(Source::Linked), sourceName);

}  // namespace
}  // namespace drums::testing
