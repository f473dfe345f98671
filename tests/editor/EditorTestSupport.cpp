/*
 * Lets tests drive a real Editor and Controller without a screen and read back what the editor
 * did. Attaching the editor leads to openPlatformWindow, which finds the live desktop through the
 * static pointer ScriptedDesktop::current and wraps it in a ScriptedWindow. That window turns each
 * call into a counter, a record or a scripted answer on the desktop. Painting goes another way,
 * into a RecordingCanvas that the tests search afterwards. A desktop must therefore exist before
 * the editor attaches, and must outlive the windows opened on it.
 */
#include "EditorTestSupport.h"

#include <atomic>
#include <cstring>
#include <string>

#include "Editor/PlatformWindow.h"
#include "UserPresets/PresetFiles.h"

namespace drums {

namespace testing {

// The only link from openPlatformWindow, which is handed no desktop, to the running test. While it
// is null, no window can be opened.
ScriptedDesktop* ScriptedDesktop::current = nullptr;

ScriptedDesktop::ScriptedDesktop()
{
    // The newest desktop takes over, and an earlier one does not become current again when this
    // one goes.
    current = this;
}

ScriptedDesktop::~ScriptedDesktop()
{
    // The check keeps an older desktop's destruction from unhooking a newer one that has already
    // taken its place.
    if (current == this) current = nullptr;
}

namespace {

// The test platform's window: every desktop call goes to the current
// ScriptedDesktop. Like a Win32 window, releasing the capture tells the
// editor at once that the capture is gone.
class ScriptedWindow : public PlatformWindow {
public:
    // Both references are kept, not copies, and the destructor still writes to the desktop, so the
    // desktop has to live longer than the window.
    ScriptedWindow(Editor& editor_, ScriptedDesktop& desktop_) : editor(editor_), desktop(desktop_)
    {
        ++desktop.windowsOpened;
    }
    ~ScriptedWindow() override { ++desktop.windowsClosed; }

    void resize(int width, int height) override { desktop.resizes.emplace_back(width, height); }
    void invalidate() override { ++desktop.invalidations; }
    void capturePointer() override { ++desktop.captures; }
    void releasePointer() override
    {
        ++desktop.releases;
        // Runs before releasePointer returns, so the editor is re-entered in the middle of
        // whatever step released the capture.
        editor.captureLost();
    }
    void requestLeaveNotice() override { ++desktop.leaveRequests; }
    bool shiftDown() override { return desktop.shift; }
    void startRefreshTimer() override
    {
        desktop.timerRunning = true;
        ++desktop.timerStarts;
    }
    void stopRefreshTimer() override { desktop.timerRunning = false; }
    int popupMenu(const std::vector<MenuEntry>& entries, int x, int y) override
    {
        // The hook runs before the menu is recorded, so it sees only earlier menus. It may remove
        // or re-attach the view, yet this window has to survive it, because the lines below still
        // read its members.
        desktop.runDuringModal();
        desktop.menus.push_back({entries, x, y});
        if (desktop.menuAnswers.empty()) return 0;
        // Answers are used up from the front: with 3 and 1 queued, the first menu returns 3, the
        // second 1 and the third 0.
        const int answer = desktop.menuAnswers.front();
        desktop.menuAnswers.pop_front();
        return answer;
    }
    void warning(const std::string& text, const std::string& caption) override
    {
        desktop.runDuringModal();
        desktop.warnings.push_back({text, caption});
    }
    FileDialogResult fileDialog(const FileDialogRequest& request) override
    {
        desktop.runDuringModal();
        desktop.dialogs.push_back(request);
        if (desktop.dialogAnswers.empty()) return {};
        // Copied before the pop, which destroys the queued element.
        const FileDialogResult answer = desktop.dialogAnswers.front();
        desktop.dialogAnswers.pop_front();
        return answer;
    }
    bool applicationDataFolder(std::filesystem::path& folder) override
    {
        // On failure the caller's folder is left untouched.
        if (!desktop.hasApplicationData) return false;
        folder = desktop.applicationData;
        return true;
    }
    bool showFolder(const std::filesystem::path& folder) override
    {
        desktop.shownFolders.push_back(folder);
        return desktop.folderShows;
    }

private:
    Editor& editor;
    ScriptedDesktop& desktop;
};

}  // namespace

// Takes the hook out before calling it. The hook can then open a modal window itself without
// recursing, or set a new hook for the next one, while the local copy keeps the running callable
// alive.
void ScriptedDesktop::runDuringModal()
{
    if (!duringModal) return;
    const std::function<void()> call = std::move(duringModal);
    // A moved-from std::function has an unspecified state, so only this assignment guarantees that
    // the hook runs once.
    duringModal = nullptr;
    call();
}

// Like the other recording methods, appends one entry and fills in just the fields its kind uses.
// The scale is noted but not applied, so later entries hold the coordinates exactly as the editor
// passed them.
void RecordingCanvas::setScale(double sx, double sy)
{
    DrawCall call(DrawCall::Kind::Scale);
    call.sx = sx;
    call.sy = sy;
    calls.push_back(call);
}

void RecordingCanvas::clear(Argb colour)
{
    DrawCall call(DrawCall::Kind::Clear);
    call.colour = colour;
    calls.push_back(call);
}

void RecordingCanvas::fillRect(const CanvasRect& r, Argb colour)
{
    DrawCall call(DrawCall::Kind::FillRect);
    call.rect = r;
    call.colour = colour;
    calls.push_back(call);
}

void RecordingCanvas::fillEllipse(const CanvasRect& r, Argb colour)
{
    DrawCall call(DrawCall::Kind::FillEllipse);
    call.rect = r;
    call.colour = colour;
    calls.push_back(call);
}

void RecordingCanvas::drawEllipse(const CanvasRect& r, Argb colour, float penWidth)
{
    DrawCall call(DrawCall::Kind::DrawEllipse);
    call.rect = r;
    call.colour = colour;
    call.penWidth = penWidth;
    calls.push_back(call);
}

void RecordingCanvas::drawArc(const CanvasRect& r, float startDegrees, float sweepDegrees, Argb colour,
                              float penWidth)
{
    DrawCall call(DrawCall::Kind::Arc);
    call.rect = r;
    call.start = startDegrees;
    call.sweep = sweepDegrees;
    call.colour = colour;
    call.penWidth = penWidth;
    calls.push_back(call);
}

void RecordingCanvas::drawLine(CanvasPoint from, CanvasPoint to, Argb colour, float penWidth)
{
    DrawCall call(DrawCall::Kind::Line);
    call.from = from;
    call.to = to;
    call.colour = colour;
    call.penWidth = penWidth;
    calls.push_back(call);
}

void RecordingCanvas::drawPolyline(const CanvasPoint* points, std::size_t count, Argb colour, float penWidth)
{
    DrawCall call(DrawCall::Kind::Polyline);
    // Copies the points, so the record stays valid after the caller's array is gone.
    call.points.assign(points, points + count);
    call.colour = colour;
    call.penWidth = penWidth;
    calls.push_back(call);
}

void RecordingCanvas::drawText(const std::string& utf8, const CanvasRect& r, float sizePixels, Argb colour,
                               bool bold, TextAlign align)
{
    DrawCall call(DrawCall::Kind::Text);
    call.text = utf8;
    call.rect = r;
    call.size = sizePixels;
    call.colour = colour;
    call.bold = bold;
    call.align = align;
    calls.push_back(call);
}

std::vector<DrawCall> RecordingCanvas::of(DrawCall::Kind kind) const
{
    std::vector<DrawCall> found;
    for (const DrawCall& call : calls)
        if (call.kind == kind) found.push_back(call);
    return found;
}

std::vector<DrawCall> RecordingCanvas::texts(const std::string& text) const
{
    std::vector<DrawCall> found;
    for (const DrawCall& call : calls)
        if (call.kind == DrawCall::Kind::Text && call.text == text) found.push_back(call);
    return found;
}

std::vector<DrawCall> RecordingCanvas::at(DrawCall::Kind kind, const CanvasRect& r) const
{
    std::vector<DrawCall> found;
    for (const DrawCall& call : calls)
        if (call.kind == kind && sameRect(call.rect, r)) found.push_back(call);
    return found;
}

// A lower index means drawn earlier, so two indices show which text was painted first. Rule out -1
// before comparing, since it sorts ahead of every real index.
int RecordingCanvas::indexOfText(const std::string& text) const
{
    for (std::size_t i = 0; i < calls.size(); ++i)
        if (calls[i].kind == DrawCall::Kind::Text && calls[i].text == text) return static_cast<int>(i);
    return -1;
}

// Compares exactly, without tolerance, so an expected rectangle must be computed to the very same
// values as the drawn one.
bool sameRect(const CanvasRect& a, const CanvasRect& b)
{
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

TempFolder::TempFolder()
{
    // Keeps two folders of the same test apart: the first folder made in the process gets 0, the
    // next 1.
    static std::atomic<unsigned> serial{0};
    // Null when no test is running, in which case the name falls back to "editor".
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string test = info != nullptr ? std::string(info->test_suite_name()) + "-" + info->name() : "editor";
    folder = std::filesystem::temp_directory_path() /
             ("veltrane-editor-" + test + "-" + std::to_string(serial++) + "-" +
              std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    // Clears anything left under the same name, so the folder starts empty.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
}

TempFolder::~TempFolder()
{
    // The overload with an error code does not throw on a failed removal; an exception leaving a
    // destructor would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

void EditorFixture::SetUp()
{
    desktop.applicationData = appData.path();
    handler = host::ComponentHandler::make();
    controller = new Controller();
    ASSERT_EQ(controller->initialize(nullptr), Steinberg::kResultOk);
    controller->setComponentHandler(handler);
    editor = new Editor(controller);
    // A failed assertion in attach returns only from attach, but it counts as fatal, so the test
    // body is then skipped.
    attach();
    // Drops whatever set-up recorded, so a test sees only its own calls.
    handler->clear();
}

// The editor goes first because it works on the controller. It is still null if initialize failed
// in SetUp, hence the check.
void EditorFixture::TearDown()
{
    if (editor != nullptr) editor->release();
    controller->terminate();
    controller->release();
}

void EditorFixture::attach()
{
    // Any non-null address will do, since openPlatformWindow ignores the parent.
    static int parentWindow = 0;
    ASSERT_EQ(editor->attached(&parentWindow, "HWND"), Steinberg::kResultTrue);
}

RecordingCanvas EditorFixture::paint(int width, int height)
{
    RecordingCanvas canvas;
    editor->paint(canvas, width, height);
    return canvas;
}

// Searches the controls of every instrument, whichever one is selected. A missing control marks
// the test as failed but does not stop it.
int EditorFixture::controlIndex(ParamId id) const
{
    for (std::size_t i = 0; i < editor->controls.size(); ++i)
        if (editor->controls[i].param == id) return static_cast<int>(i);
    ADD_FAILURE() << "no control for parameter " << id;
    return -1;
}

const Editor::Control& EditorFixture::control(ParamId id) const
{
    return editor->controls[static_cast<std::size_t>(controlIndex(id))];
}

// A choice box stores its top left corner, a knob its centre. The box at 42, 270 sized 180 by 28
// gives 132, 284 at scale 1 and 198, 426 at scale 1.5. Fractions are cut off.
std::pair<int, int> EditorFixture::centreOf(ParamId id) const
{
    const Editor::Control& c = control(id);
    const double x = c.choice ? c.x + c.w / 2 : c.x;
    const double y = c.choice ? c.y + c.h / 2 : c.y;
    return {static_cast<int>(x * editor->scale), static_cast<int>(y * editor->scale)};
}

std::vector<Call> EditorFixture::edits() const
{
    std::vector<Call> found;
    for (const Call& call : handler->calls())
        if (call.kind == CallKind::BeginEdit || call.kind == CallKind::PerformEdit || call.kind == CallKind::EndEdit)
            found.push_back(call);
    return found;
}

void EditorFixture::setValue(ParamId id, double v)
{
    controller->setParamNormalized(id, v);
}

double EditorFixture::value(ParamId id) const
{
    return controller->getParamNormalized(id);
}

std::filesystem::path EditorFixture::presetsFolder() const
{
    // Only builds the path; writeKit creates the folder, so a test can also start without one.
    return appData.path() / "Orrel Audio" / "Veltrane 1.4" / "Presets";
}

std::filesystem::path EditorFixture::writeKit(const std::string& fileName, const SoundValues& values)
{
    std::filesystem::create_directories(presetsFolder());
    const std::filesystem::path path = presetsFolder() / fileName;
    UserPreset preset;
    // Fixed whatever the file is called, which lets a test tell the stored name from the file
    // name.
    preset.name = "Stored Name";
    preset.values = values;
    std::string error;
    EXPECT_TRUE(writePresetFile(path, preset, error)) << error;
    return path;
}

std::vector<Call> oneEdit(ParamId id, double value)
{
    // The zeros in the begin and end entries are fillers that expectEdits does not compare.
    return {{CallKind::BeginEdit, id, 0, 0}, {CallKind::PerformEdit, id, value, 0}, {CallKind::EndEdit, id, 0, 0}};
}

void expectEdits(const std::vector<Call>& actual, const std::vector<Call>& expected)
{
    // Stops here on a length mismatch, because the loop indexes both vectors by the same i.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].kind, expected[i].kind) << "call " << i;
        EXPECT_EQ(actual[i].id, expected[i].id) << "call " << i;
        if (expected[i].kind == CallKind::PerformEdit) {
            EXPECT_NEAR(actual[i].value, expected[i].value, 1e-12) << "call " << i;
        }
    }
}

}  // namespace testing

// The test platform: "HWND" windows that talk to the current ScriptedDesktop.
bool platformTypeSupported(Steinberg::FIDString type)
{
    // The null test must come first, as strcmp needs a valid string. The match is case-sensitive,
    // so "hwnd" is refused.
    return type != nullptr && std::strcmp(type, "HWND") == 0;
}

std::unique_ptr<PlatformWindow> openPlatformWindow(Editor& editor, void* /*parent*/, Steinberg::FIDString /*type*/,
                                                   int width, int height)
{
    testing::ScriptedDesktop* desktop = testing::ScriptedDesktop::current;
    // A refused opening leaves no trace: neither openedSizes nor windowsOpened changes.
    if (desktop == nullptr || desktop->failWindowCreation) return nullptr;
    desktop->openedSizes.emplace_back(width, height);
    return std::make_unique<testing::ScriptedWindow>(editor, *desktop);
}

}  // namespace drums
