// The editor's native child window. A platform file defines the two hook
// functions below; the editor core calls them from attached() and never sees
// a platform header. The window forwards its native events to the Editor's
// handlers (pointerPressed, pointerMoved, pointerReleased, doubleClicked,
// wheelTurned, pointerLeft, captureLost, timerTick) and paints through its own
// Canvas with Editor::paint.
#pragma once

#include <memory>

#include "Editor/Desktop.h"
#include "pluginterfaces/base/ftypes.h"

namespace drums {

class Editor;

class PlatformWindow : public Desktop {
public:
    // Destroying the window stops its timer and destroys the native window.
    ~PlatformWindow() override = default;

    // The host changed the view size: new client size in pixels, no move.
    virtual void resize(int width, int height) = 0;
};

// Whether this platform can open a window for the host's platform type
// ("HWND" on Windows, "X11EmbedWindowID" on Linux). A null type is false.
bool platformTypeSupported(Steinberg::FIDString type);

// Creates and shows the child window of width x height pixels in the host's
// parent window; null when that fails. The window calls back into editor
// for as long as it exists.
std::unique_ptr<PlatformWindow> openPlatformWindow(Editor& editor, void* parent, Steinberg::FIDString type,
                                                   int width, int height);

}  // namespace drums
