// Input: header zones, knob drags, resets, wheel steps, value menus and the
// refresh poll.
#include <cmath>
#include <cstring>
#include <vector>

#include "Editor/Editor.h"
#include "Plugin/Controller.h"

namespace drums {

namespace {

// What a press in the header or the pad row does.
enum class ZoneAction { None, KitPrevious, KitNext, KitMenu, SaveAs, Load, Folder, StopAll, SelectPad, PlayPad };

struct ZoneHit {
    ZoneAction action = ZoneAction::None;
    int part = 0;  // SelectPad and PlayPad
};

// A header zone in layout units, bounds inclusive unless rightOpen.
struct HeaderZoneRect {
    ZoneAction action;
    double left;
    double right;
    bool rightOpen;
    double top;
    double bottom;
};

constexpr HeaderZoneRect headerZones[] = {
    {ZoneAction::KitPrevious, 814, 846, true, 26, 69},
    {ZoneAction::KitNext, 846, 879, false, 26, 69},
    {ZoneAction::KitMenu, 478, 814, true, 26, 69},
    {ZoneAction::SaveAs, 620, 724, false, 74, 95},
    {ZoneAction::Load, 734, 798, false, 74, 95},
    {ZoneAction::Folder, 809, 879, false, 74, 95},
    {ZoneAction::StopAll, 933, 1009, false, 91, 112},
};

bool inside(const HeaderZoneRect& zone, double fx, double fy)
{
    const bool withinRight = zone.rightOpen ? fx < zone.right : fx <= zone.right;
    return fx >= zone.left && withinRight && fy >= zone.top && fy <= zone.bottom;
}

int padAt(double fx)
{
    for (int part = 0; part < PartCount; ++part) {
        const double left = Editor::padLeft(part);
        if (fx >= left && fx <= left + Editor::padWidth) return part;
    }
    return -1;
}

ZoneHit zoneAt(double fx, double fy)
{
    for (const HeaderZoneRect& zone : headerZones)
        if (inside(zone, fx, fy)) return {zone.action};
    const int part = padAt(fx);
    if (part >= 0 && fy >= 122 && fy <= 153) return {ZoneAction::SelectPad, part};
    if (part >= 0 && fy >= 164 && fy <= 190) return {ZoneAction::PlayPad, part};
    return {};
}

std::int32_t hoverZoneOf(ZoneAction action)
{
    switch (action) {
        case ZoneAction::KitPrevious:
        case ZoneAction::KitNext:
        case ZoneAction::KitMenu: return Editor::KitDisplayZone;
        case ZoneAction::SaveAs: return Editor::SaveAsZone;
        case ZoneAction::Load: return Editor::LoadZone;
        case ZoneAction::Folder: return Editor::FolderZone;
        default: return Editor::NoZone;
    }
}

// Clamped to 0 to 1 (non-finite values to 0), then onto the parameter's steps.
double limitValue(ParamId id, double value)
{
    value = clampUnit(value);
    const int steps = specs[id].steps;
    if (steps != 0) value = std::round(value * steps) / steps;
    return value;
}

constexpr double dragPerPixel = 0.004;      // 250 pixels cover the whole range
constexpr double fineDragPerPixel = 0.0005;  // 2000 pixels with Shift
constexpr double wheelStep = 0.015;
constexpr double fineWheelStep = 0.001;
constexpr int firstValueCommand = 200;

}  // namespace

// An empty rectangle takes no presses; the scale then stands in, so that no
// division is by zero.
double Editor::pixelsPerUnitX() const
{
    return rect.getWidth() > 0 ? static_cast<double>(rect.getWidth()) / layoutWidth : scale;
}

double Editor::pixelsPerUnitY() const
{
    return rect.getHeight() > 0 ? static_cast<double>(rect.getHeight()) / layoutHeight : scale;
}

Editor::LayoutPoint Editor::layoutPoint(int x, int y) const
{
    return {x / pixelsPerUnitX(), y / pixelsPerUnitY()};
}

int Editor::popupMenuAt(const std::vector<MenuEntry>& entries, double x, double y)
{
    return window->popupMenu(entries, static_cast<int>(x * pixelsPerUnitX()), static_cast<int>(y * pixelsPerUnitY()));
}

int Editor::hit(int x, int y) const
{
    const LayoutPoint point = layoutPoint(x, y);
    const auto fx = static_cast<float>(point.x);
    const auto fy = static_cast<float>(point.y);
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const Control& c = controls[i];
        if (c.part != -1 && c.part != selectedPart) continue;
        // A knob's area takes in its caption above and its value below.
        const bool isHit = c.choice ? c.x <= fx && fx <= c.x + c.w && c.y <= fy && fy <= c.y + c.h
                                    : c.x - c.w - 14 <= fx && fx <= c.x + c.w + 14 && c.y - c.w - 12 <= fy &&
                                          fy <= c.y + c.w + 26;
        if (isHit) return static_cast<int>(i);
    }
    return -1;
}

void Editor::single(ParamId id, double value)
{
    controller->beginEdit(id);
    value = limitValue(id, value);
    controller->setParamNormalized(id, value);
    controller->performEdit(id, value);
    repaint();
    controller->endEdit(id);
}

void Editor::pointerPressed(int x, int y)
{
    const PressScope scope(*this);
    const LayoutPoint point = layoutPoint(x, y);
    if (pressHeader(point.x, point.y)) return;
    const int index = hit(x, y);
    if (index < 0) return;
    const Control& control = controls[static_cast<std::size_t>(index)];
    if (control.choice) {
        choiceMenu(control);
        return;
    }
    dragIndex = index;
    dragStartY = y;
    dragStartValue = controller->getParamNormalized(control.param);
    controller->beginEdit(control.param);
    if (window) window->capturePointer();
}

// The audition triggers and "Stop all" act on any change, so a press flips
// them. The kit display and the pads repaint here; the other commands repaint
// through what they change.
bool Editor::pressHeader(double fx, double fy)
{
    const ZoneHit zone = zoneAt(fx, fy);
    switch (zone.action) {
        case ZoneAction::None: return false;
        case ZoneAction::KitPrevious:
            stepPreset(-1);
            repaint();
            break;
        case ZoneAction::KitNext:
            stepPreset(+1);
            repaint();
            break;
        case ZoneAction::KitMenu:
            presetMenu();
            repaint();
            break;
        case ZoneAction::SaveAs: fileDialog(true); break;
        case ZoneAction::Load: fileDialog(false); break;
        case ZoneAction::Folder: openPresetFolder(); break;
        case ZoneAction::StopAll: single(StopAll, 1 - controller->getParamNormalized(StopAll)); break;
        case ZoneAction::SelectPad:
            selectedPart = zone.part;
            hoverIndex = -1;
            repaint();
            break;
        case ZoneAction::PlayPad: {
            const ParamId trigger = AuditionBase + static_cast<ParamId>(zone.part);
            single(trigger, 1 - controller->getParamNormalized(trigger));
            break;
        }
    }
    return true;
}

void Editor::pointerMoved(int x, int y)
{
    if (dragIndex < 0)
        hover(x, y);
    else
        knobDrag(y);
}

void Editor::hover(int x, int y)
{
    const int index = hit(x, y);
    const LayoutPoint point = layoutPoint(x, y);
    const std::int32_t zone = hoverZoneOf(zoneAt(point.x, point.y).action);
    if (index != hoverIndex || zone != hoverButton) {
        hoverIndex = index;
        hoverButton = zone;
        repaint();
    }
    if (window) window->requestLeaveNotice();
}

// The value follows the distance from the press point, so switching Shift
// mid-drag rescales the whole way travelled.
void Editor::knobDrag(int y)
{
    const ParamId param = controls[static_cast<std::size_t>(dragIndex)].param;
    const double factor = window && window->shiftDown() ? fineDragPerPixel : dragPerPixel;
    const double value = limitValue(param, (dragStartY - y) * factor / pixelsPerUnitY() + dragStartValue);
    controller->setParamNormalized(param, value);
    controller->performEdit(param, value);
    repaint();
}

// dragIndex is cleared before the capture goes, so the capture-lost notice
// that follows finds no drag and the gesture ends once.
void Editor::pointerReleased()
{
    if (dragIndex < 0) return;
    endDrag();
    if (window) window->releasePointer();
}

void Editor::captureLost()
{
    if (dragIndex >= 0) endDrag();
}

// dragIndex is cleared first: the host may close the window inside endEdit,
// and the close must not end the gesture a second time.
void Editor::endDrag()
{
    const ParamId param = controls[static_cast<std::size_t>(dragIndex)].param;
    dragIndex = -1;
    controller->endEdit(param);
}

void Editor::doubleClicked(int x, int y)
{
    // The header and the pads take no double click, not even where a knob's
    // area reaches into them (OUTPUT's over STOP ALL, WIDTH's over the ends
    // of ">" and FOLDER): a quick second press there must not reset the knob.
    const LayoutPoint point = layoutPoint(x, y);
    if (zoneAt(point.x, point.y).action != ZoneAction::None) return;
    const int index = hit(x, y);
    if (index < 0) return;
    pointerReleased();
    const ParamId param = controls[static_cast<std::size_t>(index)].param;
    single(param, defaults()[param]);
}

void Editor::wheelTurned(int x, int y, int delta, bool shift)
{
    // A drag holds its knob in one gesture until release; a wheel edit of
    // its own would open a second gesture inside it.
    if (dragIndex >= 0) return;
    const int index = hit(x, y);
    if (index < 0) return;
    const ParamId param = controls[static_cast<std::size_t>(index)].param;
    const int steps = specs[param].steps;
    if (steps != 0) {
        // A stepped value moves by whole entries. Smooth wheels and touchpads
        // send parts of a notch, each of which would round back to the entry
        // it started from: they add up on the control until a notch is whole.
        if (index != wheelIndex) wheelRemainder = 0;
        wheelIndex = index;
        wheelRemainder += delta;
        const int notches = wheelRemainder / wheelNotch;
        if (notches == 0) return;
        wheelRemainder -= notches * wheelNotch;
        single(param, static_cast<double>(notches) / steps + controller->getParamNormalized(param));
        return;
    }
    const double step = shift ? fineWheelStep : wheelStep;
    single(param, static_cast<double>(delta) / wheelNotch * step + controller->getParamNormalized(param));
}

// While dragging, the hover state stays frozen.
void Editor::pointerLeft()
{
    if (dragIndex >= 0) return;
    hoverIndex = -1;
    hoverButton = NoZone;
    repaint();
}

// Host automation, kit loads, state restores and the meter reach the screen
// through this poll.
void Editor::timerTick()
{
    bool changed = false;
    for (ParamId id = 0; id < static_cast<ParamId>(ParamCount); ++id) {
        const double v = controller->getParamNormalized(id);
        // Compared bit for bit: a NaN a host has set is no new change at
        // every tick.
        if (std::memcmp(&v, &seen[id], sizeof v) != 0) {
            seen[id] = v;
            changed = true;
        }
    }
    const std::string title = controller->presetTitle();
    if (title != shownTitle) {
        shownTitle = title;
        changed = true;
    }
    if (changed) repaint();
}

void Editor::choiceMenu(const Control& control)
{
    const ParamId id = control.param;
    const Spec& spec = specs[id];
    const int n = spec.steps;
    const int current = static_cast<int>(plain(id, controller->getParamNormalized(id)));
    std::vector<MenuEntry> entries;
    for (int i = 0; i <= n; ++i) {
        const double choice = std::fmin(std::fmax(static_cast<double>(i), spec.minimum), spec.maximum);
        entries.push_back(MenuEntry::item(display(id, normalized(id, choice)), firstValueCommand + i, i == current));
    }
    const int result = popupMenuAt(entries, control.x, control.y + control.h);
    if (result < firstValueCommand || result > firstValueCommand + n) return;
    single(id, normalized(id, result - firstValueCommand));
}

}  // namespace drums
