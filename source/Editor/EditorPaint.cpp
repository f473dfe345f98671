// Painting: the whole view, from scratch, in a fixed order.
#include <cmath>
#include <string>

#include "Editor/Editor.h"
#include "Plugin/Controller.h"

namespace drums {

namespace {

constexpr Argb stopAllColor = 0xFF412E24;
constexpr Argb selectedPadColor = 0xFF2D4539;
constexpr Argb choiceBoxColor = 0xFF263136;
constexpr Argb knobFaceColor = 0xFF12181C;
// The top byte of a colour is its alpha. 0x78 is 120 of 255, so the ring is a little under half
// opaque and what lies beneath shows through, while the 0xFF colours above cover fully.
constexpr Argb hoverRingColor = 0x78DCEBF0;

constexpr bool Bold = true;
constexpr bool Regular = false;
constexpr TextAlign Left = TextAlign::Left;
constexpr TextAlign Centre = TextAlign::Center;

struct HeaderButton {
    const char* label;
    float left;
    float width;
};
// The order matters: paintHeader lights a button by its place in this array and gives the first
// one the accent colour. The last button ends at 809 + 70 = 879, flush with the right edge of the
// kit bar above it (478 + 401).
constexpr HeaderButton headerButtons[] = {{"SAVE AS...", 620, 104}, {"LOAD...", 734, 64}, {"FOLDER", 809, 70}};

struct EffectCard {
    const char* title;
    CanvasRect rect;
};
// Each rectangle is left, top, width, height in layout units. The three rows end at the same right
// edge: 698 + 320, 520 + 498 and 22 + 996 are all 1018. A width changed here needs its neighbours
// changed too.
constexpr EffectCard effectCards[] = {
    {"3-BAND EQ", {22, 378, 320, 175}},
    {"COMPRESSOR", {360, 378, 320, 175}},
    {"OVERDRIVE", {698, 378, 320, 175}},
    {"STEREO DELAY", {22, 570, 480, 190}},
    {"REVERB / GATED SPACE", {520, 570, 498, 190}},
    {"RESONANT FILTER", {22, 778, 996, 100}},
};

struct HintLine {
    const char* text;
    float x;
    float y;
    float w;
    float size;
};
// These are placed by hand, not derived from effectCards, so moving a card means moving its hint.
// The 20-unit text row at 528 ends at 548, inside the first row of cards, which ends at 378 + 175
// = 553.
constexpr HintLine hintLines[] = {
    {"Low shelf 110 Hz / high shelf 6.5 kHz", 37, 528, 288, 9},
    {"Parallel compression preserves the attack", 370, 528, 300, 9},
    {"Warm saturation / independent wet mix", 710, 528, 295, 9},
    {"Stereo or ping-pong echoes / FREE ms or tempo divisions", 37, 732, 450, 10},
    {"GATE and RELEASE apply in GATED mode", 535, 732, 468, 10},
};

// The last point repeats the first, which closes the outline.
constexpr CanvasPoint logoOutline[] = {{25, 51}, {32, 25}, {47, 36}, {62, 25}, {69, 51}, {47, 67}, {25, 51}};
struct LogoStroke {
    CanvasPoint from;
    CanvasPoint to;
};
constexpr LogoStroke logoStrokes[] = {
    {{32, 25}, {28, 14}}, {{35, 27}, {33, 16}}, {{62, 25}, {66, 14}}, {{59, 27}, {61, 16}}};
constexpr float logoPenWidth = 2.5f;

constexpr const char* genericHint = "Drag vertically. Shift for fine control. Double-click to reset.";

// Instrument fields Sound to ReverbMix and the global knobs are sound
// controls; the rest of each instrument block are effect controls.
Argb valueColour(const Editor& editor, ParamId param)
{
    // The comparison depends on the declaration order of the fields: one declared after ReverbMix
    // turns warm by its position alone. Global parameters stop at the first test, so fieldOf is
    // not asked about them.
    return isPartParam(param) && fieldOf(param) > ReverbMix ? editor.warmColor : editor.accentColor;
}

const char* hoverHint(ParamId param)
{
    // Tested before the general cases, so this parameter gets its own text instead of the generic
    // hint.
    if (param == KickClick) return "Add a focused transient to the bass drum without changing its body.";
    if (!isPartParam(param)) return genericHint;
    switch (fieldOf(param)) {
        case Sound: return "Change this sound only; all other instruments remain independent.";
        case CompMix: return "Blend compressed and dry signal to preserve punch.";
        case ReverbMode: return "GATED cuts the tail; NATURAL lets the room decay.";
        default: return genericHint;
    }
}

}  // namespace

// Later steps draw over earlier ones. The cards fill their whole rectangles, so the controls have
// to follow them or they would be covered. Once the scale is set, the steps below work in layout
// units, whatever the device size.
void Editor::paint(Canvas& canvas, int width, int height)
{
    // The transform follows the device size, so the drawing always fills it.
    canvas.setScale(static_cast<double>(width) / layoutWidth, static_cast<double>(height) / layoutHeight);
    canvas.clear(backgroundColor);
    paintHeader(canvas);
    paintPads(canvas);
    paintCards(canvas);
    paintControls(canvas);
    paintFooter(canvas);
}

void Editor::paintHeader(Canvas& canvas)
{
    canvas.drawPolyline(logoOutline, sizeof(logoOutline) / sizeof(logoOutline[0]), accentColor, logoPenWidth);
    for (const LogoStroke& stroke : logoStrokes) canvas.drawLine(stroke.from, stroke.to, accentColor, logoPenWidth);

    canvas.drawText("VELTRANE 1.4", {85, 20, 385, 42}, 21, textColor, Bold, Left);
    canvas.drawText("TEN VOICES / WARMTH + IMPACT / YOUR KIT", {87, 59, 370, 22}, 10, mutedColor, Regular, Left);

    canvas.fillRect({478, 26, 401, 43}, panelColor);
    canvas.drawText(controller->presetTitle(), {494, 26, 306, 43}, 14, accentColor, Bold, Left);
    canvas.drawText("<", {814, 26, 28, 43}, 19, textColor, Bold, Centre);
    canvas.drawText(">", {846, 26, 28, 43}, 19, textColor, Bold, Centre);
    // An empty user preset name means that no user kit is current, the same test the kit menu and
    // the stepping use. The number in the text is a literal and does not follow the factory list.
    const char* kitKind = controller->userPreset.name.empty() ? "20 FACTORY KITS" : "USER KIT";
    canvas.drawText(kitKind, {478, 74, 138, 20}, 10, mutedColor, Regular, Left);

    for (int i = 0; i < 3; ++i) {
        const HeaderButton& button = headerButtons[i];
        const CanvasRect r{button.left, 74, button.width, 21};
        // hoverButton counts from 1 in array order: 1 lights SAVE AS, 2 LOAD and 3 FOLDER. With 0
        // none of them is lit.
        canvas.fillRect(r, hoverButton == i + 1 ? hoveredButtonColor : panelColor);
        canvas.drawText(button.label, r, 10, i == 0 ? accentColor : textColor, Bold, Centre);
    }

    const CanvasRect stopAll{933, 91, 76, 21};
    canvas.fillRect(stopAll, stopAllColor);
    canvas.drawText("STOP ALL", stopAll, 9, warmColor, Bold, Centre);
}

void Editor::paintPads(Canvas& canvas)
{
    for (int part = 0; part < PartCount; ++part) {
        const float x = padLeft(part);
        const bool selected = part == selectedPart;
        canvas.fillRect({x, 122, padWidth, 31}, selected ? selectedPadColor : panelColor);
        // Drawn after the tab's fill, because it overlaps it: the tab ends at 122 + 31 = 153 and
        // this bar covers 151 to 154.
        if (selected) canvas.fillRect({x, 151, padWidth, 3}, accentColor);
        canvas.drawText(partNames[part], {x, 122, padWidth, 31}, 11, selected ? accentColor : textColor, Bold, Centre);
        canvas.fillRect({x, 164, padWidth, 26}, panelColor);
        canvas.drawText("PLAY / " + std::to_string(notes[part]), {x, 164, padWidth, 26}, 10, mutedColor, Bold, Centre);
    }
}

void Editor::paintCards(Canvas& canvas)
{
    card(canvas, {22, 208, 996, 150}, partNames[selectedPart], accentColor);
    // Shares the title row of the card just drawn, so it has to come after the card's fill.
    canvas.drawText("Independent sound + effects / MIDI " + std::to_string(notes[selectedPart]), {225, 216, 760, 22},
                    11, mutedColor, Regular, Left);
    // The kick shows its CLICK and CLICK TONE knobs in this place.
    if (selectedPart != 0) {
        canvas.drawText("YOUR SOUND", {845, 264, 150, 25}, 12, accentColor, Bold, Centre);
        canvas.drawText("FX settings stay with", {845, 292, 150, 20}, 10, mutedColor, Regular, Centre);
        canvas.drawText("this instrument", {845, 312, 150, 20}, 10, mutedColor, Regular, Centre);
    }
    // Cards first, then hints: the hints lie inside the cards and a later fill would hide them.
    for (const EffectCard& effect : effectCards) card(canvas, effect.rect, effect.title, warmColor);
    for (const HintLine& hint : hintLines)
        canvas.drawText(hint.text, {hint.x, hint.y, hint.w, 20}, hint.size, mutedColor, Regular, Centre);
}

void Editor::card(Canvas& canvas, const CanvasRect& r, const char* title, Argb accent)
{
    canvas.fillRect(r, panelColor);
    canvas.fillRect({r.x, r.y, 3, r.h}, accent);
    // The title starts 16 units in, clear of the accent strip, and stops 41 units before the right
    // edge. A card 320 wide leaves it 263.
    canvas.drawText(title, {r.x + 16, r.y + 8, r.w - 57, 21}, 13, textColor, Bold, Left);
}

void Editor::paintControls(Canvas& canvas)
{
    // j counts through the whole control list, skipped entries included, because hoverIndex is an
    // index into that same list. Counting just the visible controls would ring the wrong knob.
    for (std::size_t j = 0; j < controls.size(); ++j) {
        const Control& control = controls[j];
        // Part -1 marks a control that is shown whichever instrument is selected.
        if (control.part != -1 && control.part != selectedPart) continue;
        const double v = controller->getParamNormalized(control.param);
        const Argb colour = valueColour(*this, control.param);
        if (control.choice)
            choiceBox(canvas, control, v, colour);
        else
            knob(canvas, control, v, colour, static_cast<int>(j) == hoverIndex);
    }
}

void Editor::choiceBox(Canvas& canvas, const Control& control, double v, Argb colour)
{
    // For a choice box x and y are the top left corner and w and h the size, unlike a knob, which
    // reads the same fields differently. The label needs the 21 units above the box.
    const CanvasRect box{control.x, control.y, control.w, control.h};
    canvas.fillRect(box, choiceBoxColor);
    canvas.drawText(control.label, {control.x, control.y - 21, control.w, 19}, 9, mutedColor, Bold, Left);
    // "  v" marks the box as a drop-down.
    canvas.drawText(display(control.param, v) + "  v", box, 11, colour, Bold, Centre);
}

void Editor::knob(Canvas& canvas, const Control& control, double v, Argb colour, bool hovered)
{
    // A host may set NaN, which the controller keeps: the arcs and pointer
    // show what the value text shows for it, the minimum.
    const double travel = clampUnit(v);
    // For a knob x and y are the centre and w is the radius; h is not used.
    const float cx = control.x;
    const float cy = control.y;
    const float r = control.w;
    const bool small = r < 16;
    canvas.fillEllipse({cx - r, cy - r, 2 * r, 2 * r}, knobFaceColor);

    // Track and value run clockwise from the lower left over the top.
    const CanvasRect arc{cx - r - 4, cy - r - 4, 2 * r + 8, 2 * r + 8};
    // Angles are in degrees and grow clockwise because y points down. The track starts at 135,
    // lower left, and sweeps 270 to end at 405, which is 45, lower right.
    canvas.drawArc(arc, 135, 270, trackColor, 3);
    canvas.drawArc(arc, 135, static_cast<float>(270 * travel), colour, 3);

    // The pointer ends where the value arc ends. At a travel of 0.5 the angle is 135 + 135 = 270
    // degrees, where the cosine is 0 and the sine -1, so it points straight up.
    const double a = (135 + 270 * travel) * 3.14159265358979323846 / 180;
    const auto along = [&](double fraction) {
        return CanvasPoint{static_cast<float>(cx + fraction * r * std::cos(a)),
                           static_cast<float>(cy + fraction * r * std::sin(a))};
    };
    // With a radius of 20 the pointer runs from 9.6 to 16.6 units off the centre, so it stays
    // within the face.
    canvas.drawLine(along(0.48), along(0.83), textColor, 2.3f);

    canvas.drawText(control.label, {cx - 38, cy - r - 23, 76, 18}, small ? 8 : 9, mutedColor, Bold, Centre);
    // display gets the value as the controller holds it, not the clamped travel.
    canvas.drawText(display(control.param, v), {cx - 44, cy + r + 7, 88, 20}, small ? 9 : 10, colour, Regular, Centre);
    // The ring's radius is r + 8, 4 units outside the arcs, so it does not cover the value.
    if (hovered) canvas.drawEllipse({cx - r - 8, cy - r - 8, 2 * r + 16, 2 * r + 16}, hoverRingColor, 1);
}

void Editor::paintFooter(Canvas& canvas)
{
    canvas.fillRect({22, 893, 996, 1}, trackColor);
    std::string hint = "Drag: adjust / Shift: fine / Double-click: reset / MIDI numbers stay fixed across DAWs";
    // A negative index means that no control is hovered. It has to be ruled out before the cast,
    // which would turn it into a huge unsigned index.
    if (hoverIndex >= 0) {
        const ParamId param = controls[static_cast<std::size_t>(hoverIndex)].param;
        hint = specs[param].name + " - " + hoverHint(param);
    }
    canvas.drawText(hint, {24, 897, 885, 20}, 10, mutedColor, Regular, Left);
    canvas.drawText("ORREL AUDIO", {922, 897, 96, 20}, 10, mutedColor, Regular, Centre);
}

}  // namespace drums
