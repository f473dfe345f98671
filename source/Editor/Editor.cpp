// The editor's life cycle, its control layout and its size.
#include "Editor/Editor.h"

#include <cmath>

#include "Plugin/Controller.h"

namespace drums {

using Steinberg::kInvalidArgument;
using Steinberg::kResultFalse;
using Steinberg::kResultOk;
using Steinberg::kResultTrue;
using Steinberg::tresult;
using Steinberg::ViewRect;

namespace {

// The controls of one instrument, in list order; id = part * 40 + field.
struct PartControl {
    Field field;
    bool choice;
    const char* label;
    float x;
    float y;
    float w;
    float h;
};

constexpr PartControl partControls[] = {
    {Sound, true, "SOUND", 42, 270, 180, 28},
    {Tune, false, "TUNE", 280, 286, 23, 0},
    {Decay, false, "DECAY", 380, 286, 23, 0},
    {Tone, false, "TONE", 480, 286, 23, 0},
    {Snap, false, "SNAP", 580, 286, 23, 0},
    {Level, false, "LEVEL", 680, 286, 23, 0},
    {Pan, false, "PAN", 780, 286, 23, 0},
    {EqEnable, true, "", 256, 390, 70, 23},
    {CompEnable, true, "", 594, 390, 70, 23},
    {OverdriveEnable, true, "", 932, 390, 70, 23},
    {EqLow, false, "LOW", 62, 478, 22, 0},
    {EqMid, false, "MID", 142, 478, 22, 0},
    {EqMidFrequency, false, "MID FREQ", 222, 478, 22, 0},
    {EqHigh, false, "HIGH", 302, 478, 22, 0},
    {CompThreshold, false, "THRESH", 390, 478, 14, 0},
    {CompRatio, false, "RATIO", 441, 478, 14, 0},
    {CompAttack, false, "ATTACK", 492, 478, 14, 0},
    {CompRelease, false, "RELEASE", 543, 478, 14, 0},
    {CompMakeup, false, "MAKEUP", 594, 478, 14, 0},
    {CompMix, false, "MIX", 645, 478, 14, 0},
    {Overdrive, false, "DRIVE", 760, 478, 25, 0},
    {Warmth, false, "WARMTH", 860, 478, 25, 0},
    {OverdriveMix, false, "MIX", 960, 478, 25, 0},
    {DelayEnable, true, "", 416, 582, 70, 23},
    {DelayMode, true, "", 240, 582, 158, 23},
    {ReverbEnable, true, "", 932, 582, 70, 23},
    {DelayDivision, true, "", 42, 614, 440, 24},
    {DelayTime, false, "FREE MS", 90, 680, 25, 0},
    {DelayFeedback, false, "FEEDBACK", 205, 680, 25, 0},
    {DelayTone, false, "TONE", 320, 680, 25, 0},
    {DelayMix, false, "MIX", 435, 680, 25, 0},
    {FilterMode, true, "", 250, 815, 200, 28},
    {FilterCutoff, false, "CUTOFF", 600, 831, 21, 0},
    {FilterResonance, false, "RESONANCE", 800, 831, 21, 0},
    {ReverbMode, true, "MODE", 540, 657, 104, 29},
    {ReverbMix, false, "MIX", 675, 680, 20, 0},
    {ReverbSize, false, "SIZE", 749, 680, 20, 0},
    {ReverbDamping, false, "DAMP", 823, 680, 20, 0},
    {ReverbGate, false, "GATE", 897, 680, 20, 0},
    {GateRelease, false, "RELEASE", 971, 680, 20, 0},
};
static_assert(sizeof(partControls) / sizeof(partControls[0]) == FieldCount, "one control per instrument field");

Editor::Control knobControl(ParamId id, float x, float y, float radius, const char* label, int part)
{
    return {id, x, y, radius, 0, label, false, part};
}

std::vector<Editor::Control> buildControls()
{
    std::vector<Editor::Control> controls;
    controls.reserve(2 + PartCount * FieldCount + 2);
    controls.push_back(knobControl(Output, 971, 49, 21, "OUTPUT", -1));
    controls.push_back(knobControl(StereoWidth, 907, 49, 18, "WIDTH", -1));
    for (int part = 0; part < PartCount; ++part) {
        for (const PartControl& c : partControls) {
            controls.push_back({paramId(part, c.field), c.x, c.y, c.w, c.h, c.label, c.choice, part});
            // The kick's click knobs are global ids but belong to its card.
            if (part == 0 && c.field == Pan) {
                controls.push_back(knobControl(KickClick, 880, 286, 23, "CLICK", 0));
                controls.push_back(knobControl(KickClickTone, 980, 286, 23, "CLICK TONE", 0));
            }
        }
    }
    return controls;
}

}  // namespace

Editor::Editor(Controller* controller_)
: EditorView(controller_, nullptr), controller(controller_), controls(buildControls())
{
    setRect(ViewRect(0, 0, layoutWidth, layoutHeight));
}

Editor::~Editor()
{
    closeWindow();
}

tresult PLUGIN_API Editor::isPlatformTypeSupported(Steinberg::FIDString type)
{
    return type != nullptr && platformTypeSupported(type) ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API Editor::attached(void* parent, Steinberg::FIDString type)
{
    if (parent == nullptr || type == nullptr || !platformTypeSupported(type)) return kResultFalse;
    // A host may attach the view again without removing it first. The window
    // it had closes as removal closes it: its gesture ended, and parked while
    // its own calls are still running (this one may come from inside them).
    closeWindow();
    try {
        // Room to park the window, should it be removed during a press.
        closedWindows.reserve(closedWindows.size() + 1);
        window = openPlatformWindow(*this, parent, type, rect.getWidth(), rect.getHeight());
        if (window) window->startRefreshTimer();
    } catch (...) {
        // Out of memory: no editor, rather than an exception in the host.
        closeWindow();
    }
    if (!window) {
        // Nothing of a failed attempt stays allocated.
        if (closedWindows.empty()) std::vector<std::unique_ptr<PlatformWindow>>().swap(closedWindows);
        return kResultFalse;
    }
    // Every value counts as changed, so the first tick repaints.
    seen.fill(-1.0);
    return EditorView::attached(parent, type);
}

tresult PLUGIN_API Editor::removed()
{
    closeWindow();
    return EditorView::removed();
}

// An open drag is ended before the window goes, so the host sees the gesture
// closed exactly once. The window leaves `window` first: the host may remove
// the view again, or attach it, inside that endEdit.
void Editor::closeWindow()
{
    if (!window) return;
    std::unique_ptr<PlatformWindow> closing = std::move(window);
    closing->stopRefreshTimer();
    if (dragIndex >= 0) endDrag();
    if (pressesRunning > 0)
        closedWindows.push_back(std::move(closing));
}

void Editor::repaint()
{
    if (window) window->invalidate();
}

tresult PLUGIN_API Editor::onSize(ViewRect* newSize)
{
    if (newSize == nullptr) return kInvalidArgument;
    rect = *newSize;
    if (window) {
        window->resize(rect.getWidth(), rect.getHeight());
        window->invalidate();
    }
    return kResultOk;
}

tresult PLUGIN_API Editor::setContentScaleFactor(ScaleFactor factor)
{
    if (!std::isfinite(factor) || factor <= 0) return kInvalidArgument;
    constexpr double minimumScale = 0.5;
    constexpr double maximumScale = 3.0;
    if (factor < minimumScale)
        scale = minimumScale;
    else if (factor > maximumScale)
        scale = maximumScale;
    else
        scale = static_cast<double>(factor);
    sizeView(static_cast<int>(layoutWidth * scale), static_cast<int>(layoutHeight * scale));
    return kResultOk;
}

// Asks the host for the new size (it answers with onSize); without a frame
// the size is simply taken, by an open window too, so that what it draws and
// where presses land keep to the same scale.
void Editor::sizeView(int width, int height)
{
    ViewRect wanted(0, 0, width, height);
    if (plugFrame != nullptr)
        plugFrame->resizeView(this, &wanted);
    else
        onSize(&wanted);
}

}  // namespace drums
