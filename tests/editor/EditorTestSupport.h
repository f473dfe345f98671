// Test doubles for the editor: a canvas that records every drawing call, a
// desktop whose answers a test scripts, the platform hook that opens scripted
// windows, and a fixture with a real Controller behind a recording handler.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Editor/Canvas.h"
#include "Editor/Desktop.h"
#include "Editor/Editor.h"
#include "Plugin/Controller.h"
#include "host/HostObjects.h"

namespace drums::testing {

struct DrawCall {
    enum class Kind { Scale, Clear, FillRect, FillEllipse, DrawEllipse, Arc, Line, Polyline, Text };
    explicit DrawCall(Kind kind_) : kind(kind_) {}
    Kind kind;
    CanvasRect rect{};         // shapes, arcs and text
    Argb colour = 0;
    float penWidth = 0;
    float start = 0;           // Arc
    float sweep = 0;           // Arc
    CanvasPoint from{}, to{};  // Line
    std::vector<CanvasPoint> points;  // Polyline
    std::string text;          // Text
    float size = 0;
    bool bold = false;
    TextAlign align = TextAlign::Left;
    double sx = 0, sy = 0;     // Scale
};

class RecordingCanvas : public Canvas {
public:
    void setScale(double sx, double sy) override;
    void clear(Argb colour) override;
    void fillRect(const CanvasRect& r, Argb colour) override;
    void fillEllipse(const CanvasRect& r, Argb colour) override;
    void drawEllipse(const CanvasRect& r, Argb colour, float penWidth) override;
    void drawArc(const CanvasRect& r, float startDegrees, float sweepDegrees, Argb colour, float penWidth) override;
    void drawLine(CanvasPoint from, CanvasPoint to, Argb colour, float penWidth) override;
    void drawPolyline(const CanvasPoint* points, std::size_t count, Argb colour, float penWidth) override;
    void drawText(const std::string& utf8, const CanvasRect& r, float sizePixels, Argb colour, bool bold,
                  TextAlign align) override;

    std::vector<DrawCall> calls;

    // The calls of one kind, in order.
    std::vector<DrawCall> of(DrawCall::Kind kind) const;
    // The text calls showing exactly this text.
    std::vector<DrawCall> texts(const std::string& text) const;
    // Calls of a kind whose rectangle equals r.
    std::vector<DrawCall> at(DrawCall::Kind kind, const CanvasRect& r) const;
    // Index of the first call showing this text, or -1.
    int indexOfText(const std::string& text) const;
};

bool sameRect(const CanvasRect& a, const CanvasRect& b);

struct ShownMenu {
    std::vector<MenuEntry> entries;
    int x;
    int y;
};

struct Warning {
    std::string text;
    std::string caption;
};

// Records what the editor asks of the desktop and answers from a script.
// One is current at a time; the test platform's windows talk to it.
class ScriptedDesktop {
public:
    ScriptedDesktop();
    ~ScriptedDesktop();

    // Counters and records.
    int invalidations = 0;
    int captures = 0;
    int releases = 0;
    int leaveRequests = 0;
    int windowsOpened = 0;
    int windowsClosed = 0;
    bool timerRunning = false;
    int timerStarts = 0;
    std::vector<std::pair<int, int>> openedSizes;
    std::vector<std::pair<int, int>> resizes;
    std::vector<ShownMenu> menus;
    std::vector<Warning> warnings;
    std::vector<FileDialogRequest> dialogs;
    std::vector<std::filesystem::path> shownFolders;

    // Script.
    bool shift = false;
    bool failWindowCreation = false;
    std::deque<int> menuAnswers;  // answered in order; 0 (cancel) when empty
    std::deque<FileDialogResult> dialogAnswers;  // Cancelled when empty
    bool hasApplicationData = true;
    std::filesystem::path applicationData;
    bool folderShows = true;
    // Runs once inside the next menu, file dialog or message box, as a host
    // may call in while a modal loop dispatches its messages.
    std::function<void()> duringModal;
    void runDuringModal();

    static ScriptedDesktop* current;
};

// A fresh temporary folder, removed with its contents at destruction.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    const std::filesystem::path& path() const { return folder; }

private:
    std::filesystem::path folder;
};

using Call = host::ComponentHandler::Call;
using CallKind = host::ComponentHandler::Kind;

// A real Controller with a recording handler, an editor on it attached to a
// scripted window, and a temporary application-data folder.
class EditorFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void attach();
    RecordingCanvas paint(int width = Editor::layoutWidth, int height = Editor::layoutHeight);
    // The index into controls of the visible control for a parameter.
    int controlIndex(ParamId id) const;
    const Editor::Control& control(ParamId id) const;
    // Window pixel at a control's centre (knob) or middle (choice box).
    std::pair<int, int> centreOf(ParamId id) const;
    // The edit calls (begin, perform, end) since the last clear, in order.
    std::vector<Call> edits() const;
    void clearCalls() { handler->clear(); }
    // Sets a value as the host would (no edit recorded).
    void setValue(ParamId id, double value);
    double value(ParamId id) const;
    std::filesystem::path presetsFolder() const;
    // Writes a kit file into the preset folder (created as needed).
    std::filesystem::path writeKit(const std::string& fileName, const SoundValues& values);

    TempFolder appData;
    ScriptedDesktop desktop;
    Steinberg::IPtr<host::ComponentHandler> handler;
    Controller* controller = nullptr;
    Editor* editor = nullptr;
};

// A host frame that records the sizes asked for and answers none with onSize.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class RecordingFrame : public Steinberg::IPlugFrame {
public:
    Steinberg::tresult PLUGIN_API resizeView(Steinberg::IPlugView* /*view*/, Steinberg::ViewRect* newSize) override
    {
        requests.push_back(*newSize);
        return Steinberg::kResultTrue;
    }
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID, void**) override { return Steinberg::kResultFalse; }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
    std::vector<Steinberg::ViewRect> requests;
};
#pragma GCC diagnostic pop

// A begin / perform / end sequence for one edit.
std::vector<Call> oneEdit(ParamId id, double value);
void expectEdits(const std::vector<Call>& actual, const std::vector<Call>& expected);

}  // namespace drums::testing
