// The plug-in's own view: a fixed 1040 x 920 layout of the drum machine's
// settings, drawn on a Canvas and driven through a Desktop. Everything here is
// platform-neutral; a PlatformWindow (one file per platform) turns native
// events into calls of the handlers below and paints with paint().
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Editor/Canvas.h"
#include "Editor/PlatformWindow.h"
#include "parameters/Parameters.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "public.sdk/source/common/pluginview.h"
#include "public.sdk/source/vst/vsteditcontroller.h"

namespace drums {

class Controller;
struct PresetFile;

// The SDK's interfaces have no virtual destructor by design: objects die
// through release(). GCC would flag the direct interface base.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class Editor : public Steinberg::Vst::EditorView, public Steinberg::IPlugViewContentScaleSupport {
public:
    static constexpr int layoutWidth = 1040;
    static constexpr int layoutHeight = 920;
    // The pads and their PLAY rows, drawn and pressed alike: padWidth units
    // wide, one every padPitch units from x = firstPadLeft.
    static constexpr float firstPadLeft = 22, padPitch = 100, padWidth = 96;
    static constexpr float padLeft(int part) { return firstPadLeft + padPitch * static_cast<float>(part); }

    // One knob or choice box. A knob has its centre at (x, y) and radius w
    // (h is 0); a choice box is the rectangle (x, y, w, h).
    struct Control {
        ParamId param;
        float x;
        float y;
        float w;
        float h;
        const char* label;
        bool choice;
        std::int32_t part;  // -1 global, else shown and hit only while it is selectedPart
    };

    // Header zones under the pointer, as hoverButton holds them.
    enum HeaderZone : std::int32_t { NoZone = 0, SaveAsZone = 1, LoadZone = 2, FolderZone = 3, KitDisplayZone = 4 };

    explicit Editor(Controller* controller);
    ~Editor() override;

    // View interface.
    Steinberg::tresult PLUGIN_API isPlatformTypeSupported(Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API attached(void* parent, Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API removed() override;
    Steinberg::tresult PLUGIN_API onSize(Steinberg::ViewRect* newSize) override;
    // Scale interface.
    Steinberg::tresult PLUGIN_API setContentScaleFactor(ScaleFactor factor) override;

    // Painting: draws the whole view onto a device surface of width x height
    // pixels, stretched to fill it.
    void paint(Canvas& canvas, int width, int height);

    // Input, in window pixels (client coordinates), as the platform window
    // reports it. Only the left button counts.
    void pointerPressed(int x, int y);
    void pointerMoved(int x, int y);
    void pointerReleased();
    // Arrives in place of the second press of a double click.
    void doubleClicked(int x, int y);
    // delta: wheelNotch per notch, positive away from the user; shift: the
    // Shift flag that came with the wheel event.
    static constexpr int wheelNotch = 120;
    void wheelTurned(int x, int y, int delta, bool shift);
    void pointerLeft();
    // The window lost the pointer capture (to another window or by release).
    void captureLost();
    // The 50 ms refresh timer fired.
    void timerTick();

    // Index into controls of the visible control at window pixel (x, y), or -1.
    int hit(int x, int y) const;
    // One complete edit (begin, set, perform, repaint, end) to a limited and
    // stepped value.
    void single(ParamId id, double value);
    void choiceMenu(const Control& control);

    // Kit commands.
    bool presetFolder(std::filesystem::path& folder);
    void presetError(const std::string& message);
    void openPresetFolder();
    void presetMenu();
    void stepPreset(int direction);
    void fileDialog(bool save);
    // True when the file became the current kit.
    bool loadFile(const std::filesystem::path& path);

    OBJ_METHODS(Editor, CPluginView)
    DEFINE_INTERFACES
        DEF_INTERFACE(Steinberg::IPlugViewContentScaleSupport)
        DEF_INTERFACE(Steinberg::IPlugView)
    END_DEFINE_INTERFACES(EditorView)
    REFCOUNT_METHODS(EditorView)

    // Repaints the window, if it is still open.
    void repaint();
    // Holds the editor for the length of a press or of one platform callback
    // (see closedWindows). The last release may destroy the editor, and the
    // end of the outermost scope destroys a parked window, so nothing of
    // either may run after the scope ends.
    class PressScope {
    public:
        explicit PressScope(Editor& editor_) : editor(editor_)
        {
            editor.addRef();
            ++editor.pressesRunning;
        }
        ~PressScope()
        {
            if (--editor.pressesRunning == 0) editor.closedWindows.clear();
            editor.release();
        }
        PressScope(const PressScope&) = delete;
        PressScope& operator=(const PressScope&) = delete;

    private:
        Editor& editor;
    };

    // The view's state. Not owned: the controller outlives its views.
    Controller* controller;
    std::unique_ptr<PlatformWindow> window;
    // A press may open a menu, dialog or message box. On Windows their modal
    // loops dispatch messages, so the host can remove (and even release) the
    // view before they return. While a press runs, the editor keeps itself
    // alive and removal parks the window here, destroying it when the press
    // is done: the window's own calls are still on the stack. The host may
    // attach and remove again before the press ends, so more than one window
    // can be parked; attached() makes room for the next one, so that parking
    // never allocates.
    int pressesRunning = 0;
    std::vector<std::unique_ptr<PlatformWindow>> closedWindows;
    double scale = 1.0;
    std::vector<Control> controls;
    std::array<double, ParamCount> seen{};
    std::int32_t dragIndex = -1;
    std::int32_t hoverIndex = -1;
    std::int32_t dragStartY = 0;
    std::int32_t selectedPart = 0;
    std::int32_t hoverButton = NoZone;
    double dragStartValue = 0.0;
    std::string shownTitle;
    // Wheel deltas below a notch, kept for the stepped control they fell on.
    std::int32_t wheelIndex = -1;
    std::int32_t wheelRemainder = 0;
    // The file the user kit was last loaded from or saved to here: it tells
    // apart files that give the same kit name.
    std::filesystem::path userKitFile;

    Argb backgroundColor = 0xFF0F1418;
    Argb panelColor = 0xFF181F24;
    Argb textColor = 0xFFE7EDEF;
    Argb mutedColor = 0xFF97AAB0;
    Argb accentColor = 0xFF94EDAE;
    Argb warmColor = 0xFFFFA75C;
    Argb trackColor = 0xFF303E43;
    // A header button under the pointer, and the entry under it in the
    // Linux pop-up menus.
    static constexpr Argb hoveredButtonColor = 0xFF2B3A3E;

private:
    void closeWindow();
    void endDrag();
    void knobDrag(int y);
    void hover(int x, int y);
    // Window pixels per layout unit across and down. They follow the view's
    // rectangle, as the drawing does, rather than the scale: a host that
    // refuses the size a new scale asks for, or gives another, leaves
    // presses landing where the controls show.
    double pixelsPerUnitX() const;
    double pixelsPerUnitY() const;
    // A window pixel in layout units.
    struct LayoutPoint {
        double x, y;
    };
    LayoutPoint layoutPoint(int x, int y) const;
    // Shows a pop-up menu with its top-left corner at a layout point; the
    // window's answer.
    int popupMenuAt(const std::vector<MenuEntry>& entries, double x, double y);
    bool pressHeader(double fx, double fy);
    void sizeView(int width, int height);

    void paintHeader(Canvas& canvas);
    void paintPads(Canvas& canvas);
    void paintCards(Canvas& canvas);
    void paintControls(Canvas& canvas);
    void paintFooter(Canvas& canvas);
    void card(Canvas& canvas, const CanvasRect& r, const char* title, Argb accent);
    void choiceBox(Canvas& canvas, const Control& control, double v, Argb colour);
    void knob(Canvas& canvas, const Control& control, double v, Argb colour, bool hovered);

    std::vector<PresetFile> userKitFiles();
    void saveKit(const std::filesystem::path& path);
    std::string suggestedFileName();
};
#pragma GCC diagnostic pop

}  // namespace drums
