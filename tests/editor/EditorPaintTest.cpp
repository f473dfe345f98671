// Painting, read back from a recording canvas.
#include <cmath>
#include <limits>

#include "EditorTestSupport.h"
#include "factory_kits/FactoryKits.h"

namespace drums::testing {
namespace {

using Kind = DrawCall::Kind;
using EditorPaint = EditorFixture;

// The expected colours are spelled out here as literals, so a change of palette in the painting
// shows up as a failure. The leading FF byte is full opacity.
constexpr Argb accent = 0xFF94EDAE;
constexpr Argb warm = 0xFFFFA75C;
// Besides the cards, this is the resting fill of the header buttons, the kit display, the
// unselected pads and the PLAY buttons.
constexpr Argb panel = 0xFF181F24;
constexpr Argb muted = 0xFF97AAB0;
constexpr Argb text = 0xFFE7EDEF;
constexpr Argb track = 0xFF303E43;

// A text drawn exactly once, in its rectangle, size, colour, weight and alignment.
struct ExpectedText {
    const char* text;
    CanvasRect rect;
    float size;
    Argb colour;
    bool bold;
    TextAlign align;
};

// N is deduced from the table, so a row can be added without keeping a count. An ASSERT in here
// leaves just this helper; the calling test goes on with its next statement.
template <std::size_t N>
void expectTexts(const RecordingCanvas& canvas, const ExpectedText (&expected)[N])
{
    for (const ExpectedText& e : expected) {
        // The lookup compares whole strings: "CLICK" is counted once elsewhere although "CLICK
        // TONE" is drawn too. A table row therefore needs the complete text.
        const std::vector<DrawCall> found = canvas.texts(e.text);
        // This has to be an ASSERT, since the checks below index found[0]. It also rejects a text
        // that is drawn twice.
        ASSERT_EQ(found.size(), 1u) << e.text;
        EXPECT_TRUE(sameRect(found[0].rect, e.rect)) << e.text;
        EXPECT_EQ(found[0].size, e.size) << e.text;
        EXPECT_EQ(found[0].colour, e.colour) << e.text;
        EXPECT_EQ(found[0].bold, e.bold) << e.text;
        EXPECT_EQ(found[0].align, e.align) << e.text;
    }
}

TEST_F(EditorPaint, StartsWithTheTransformOfTheDeviceSizeAndTheBackground)
{
    struct Case {
        int width, height;
        double sx, sy;
    };
    // The layout is 1040 x 920 units and each axis scales on its own: 520 / 1040 gives 0.5 across
    // while 920 / 920 stays 1 down. A single common factor would fail the third case.
    for (const Case& c : {Case{1040, 920, 1, 1}, Case{2080, 1840, 2, 2}, Case{520, 920, 0.5, 1}}) {
        const RecordingCanvas canvas = paint(c.width, c.height);
        ASSERT_GE(canvas.calls.size(), 2u);
        // The scale has to come first, because the transform applies to what is drawn after it.
        // The other tests can then state their rectangles in layout units.
        EXPECT_EQ(canvas.calls[0].kind, Kind::Scale);
        EXPECT_DOUBLE_EQ(canvas.calls[0].sx, c.sx);
        EXPECT_DOUBLE_EQ(canvas.calls[0].sy, c.sy);
        EXPECT_EQ(canvas.calls[1].kind, Kind::Clear);
        EXPECT_EQ(canvas.calls[1].colour, 0xFF0F1418u);
    }
}

TEST_F(EditorPaint, HeaderShowsLogoTitleKitAndButtons)
{
    const RecordingCanvas canvas = paint();
    const std::vector<DrawCall> outline = canvas.of(Kind::Polyline);
    ASSERT_EQ(outline.size(), 1u);
    ASSERT_EQ(outline[0].points.size(), 7u);
    // The last point returns to the first, which closes the outline.
    EXPECT_EQ(outline[0].points.front().x, outline[0].points.back().x);
    EXPECT_EQ(outline[0].colour, accent);
    EXPECT_EQ(outline[0].penWidth, 2.5f);

    // The kit name and "20 FACTORY KITS" hold for the kit the fixture starts with; loading another
    // kit changes them.
    const ExpectedText expected[] = {
        {"VELTRANE 1.4", {85, 20, 385, 42}, 21, text, true, TextAlign::Left},
        {"TEN VOICES / WARMTH + IMPACT / YOUR KIT", {87, 59, 370, 22}, 10, muted, false, TextAlign::Left},
        {"01 / Heavy 80s Toms", {494, 26, 306, 43}, 14, accent, true, TextAlign::Left},
        {"<", {814, 26, 28, 43}, 19, text, true, TextAlign::Center},
        {">", {846, 26, 28, 43}, 19, text, true, TextAlign::Center},
        {"20 FACTORY KITS", {478, 74, 138, 20}, 10, muted, false, TextAlign::Left},
        {"SAVE AS...", {620, 74, 104, 21}, 10, accent, true, TextAlign::Center},
        {"LOAD...", {734, 74, 64, 21}, 10, text, true, TextAlign::Center},
        {"FOLDER", {809, 74, 70, 21}, 10, text, true, TextAlign::Center},
        {"STOP ALL", {933, 91, 76, 21}, 9, warm, true, TextAlign::Center},
        {"ORREL AUDIO", {922, 897, 96, 20}, 10, muted, false, TextAlign::Center},
    };
    expectTexts(canvas, expected);
    // STOP ALL has a fill of its own instead of the panel colour. If nothing was filled in that
    // rectangle, at(0) on the empty result throws, which fails the test instead of reading past
    // the end.
    EXPECT_EQ(canvas.at(Kind::FillRect, {933, 91, 76, 21}).at(0).colour, 0xFF412E24u);
}

TEST_F(EditorPaint, KitDisplayFollowsTheControllersKit)
{
    // The index counts from zero and is the same one used for presets() below.
    controller->loadPreset(6);
    RecordingCanvas canvas = paint();
    EXPECT_EQ(canvas.texts(presets()[6].name).size(), 1u);
    EXPECT_EQ(canvas.texts("20 FACTORY KITS").size(), 1u);

    UserPreset kit;
    // The name is expected on the canvas exactly as given, with its ampersand neither dropped nor
    // doubled.
    kit.name = "Night & Day";
    // Starting from the defaults gives the kit a complete set of values, so that loading it
    // succeeds.
    kit.values = defaults();
    ASSERT_TRUE(controller->loadUserPreset(kit));
    canvas = paint();
    EXPECT_EQ(canvas.texts("Night & Day").size(), 1u);
    EXPECT_EQ(canvas.texts("USER KIT").size(), 1u);
    // The user label must replace the factory label, not be drawn in addition to it.
    EXPECT_TRUE(canvas.texts("20 FACTORY KITS").empty());
}

TEST_F(EditorPaint, OnlyTheHoveredHeaderButtonIsHighlighted)
{
    const Argb highlighted = 0xFF2B3A3E;
    const CanvasRect buttons[] = {{620, 74, 104, 21}, {734, 74, 64, 21}, {809, 74, 70, 21}};
    // Zone i + 1 belongs to buttons[i]: zone 2 lights the one at x = 734, LOAD. Zones 0 and 4
    // match none of the three, so all of them must keep the panel colour there.
    for (std::int32_t zone = 0; zone <= 4; ++zone) {
        editor->hoverButton = zone;
        const RecordingCanvas canvas = paint();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(canvas.at(Kind::FillRect, buttons[i]).at(0).colour, zone == i + 1 ? highlighted : panel)
                << "zone " << zone << " button " << i;
        // The kit display between the header texts does not react to any of these zones.
        EXPECT_EQ(canvas.at(Kind::FillRect, {478, 26, 401, 43}).at(0).colour, panel) << "zone " << zone;
    }
}

TEST_F(EditorPaint, SelectedPadHasItsFaceUnderlineAndAccentName)
{
    editor->selectedPart = 3;
    const RecordingCanvas canvas = paint();
    for (int part = 0; part < PartCount; ++part) {
        // Pads are 96 wide and start every 100 units, which leaves a gap of 4. Part 3 begins at 22
        // + 300 = 322.
        const float x = 22.0f + 100.0f * static_cast<float>(part);
        const bool selected = part == 3;
        EXPECT_EQ(canvas.at(Kind::FillRect, {x, 122, 96, 31}).at(0).colour, selected ? 0xFF2D4539u : panel) << part;
        // The underline covers y 151 to 154 and so reaches one unit below the face, which ends at
        // 153. For the other pads the count of 0 proves that no underline is drawn at all, not
        // even in another colour.
        EXPECT_EQ(canvas.at(Kind::FillRect, {x, 151, 96, 3}).size(), selected ? 1u : 0u) << part;
        // The name is centred in the same rectangle as the face, so one rectangle finds both the
        // fill and the text.
        const std::vector<DrawCall> name = canvas.at(Kind::Text, {x, 122, 96, 31});
        ASSERT_EQ(name.size(), 1u);
        EXPECT_EQ(name[0].text, partNames[part]);
        EXPECT_EQ(name[0].colour, selected ? accent : text) << part;
        EXPECT_TRUE(name[0].size == 11 && name[0].bold && name[0].align == TextAlign::Center) << part;
        const std::vector<DrawCall> play = canvas.at(Kind::Text, {x, 164, 96, 26});
        ASSERT_EQ(play.size(), 1u);
        EXPECT_EQ(play[0].text, "PLAY / " + std::to_string(notes[part]));
        EXPECT_TRUE(play[0].size == 10 && play[0].bold && play[0].colour == muted) << part;
        EXPECT_EQ(canvas.at(Kind::FillRect, {x, 164, 96, 26}).at(0).colour, panel) << part;
    }
    // The loop takes its numbers from the notes table and would follow a change there. These
    // literals pin two of the notes themselves, 36 and the 47 of the selected part.
    EXPECT_EQ(canvas.texts("PLAY / 36").size(), 1u);
    EXPECT_EQ(canvas.texts("Independent sound + effects / MIDI 47").size(), 1u);
    // The title of the instrument card follows the selection. Its rectangle is that of the card,
    // {22, 208, 996, 150}, moved in by 16 and 8 and narrowed by 57.
    EXPECT_EQ(canvas.at(Kind::Text, {38, 216, 939, 21}).at(0).text, "TOM 2");
}

TEST_F(EditorPaint, KickCardShowsTheClickKnobsAndOtherPartsTheSoundNote)
{
    struct Case {
        int part;
        bool yourSound;
    };
    // Part 0 is the kick. The others have no click knobs, and the sound note takes their place, so
    // each text is checked both for presence and for absence.
    for (const Case& c : {Case{0, false}, Case{1, true}, Case{9, true}}) {
        editor->selectedPart = c.part;
        const RecordingCanvas canvas = paint();
        EXPECT_EQ(canvas.texts("YOUR SOUND").size(), c.yourSound ? 1u : 0u) << c.part;
        EXPECT_EQ(canvas.texts("this instrument").size(), c.yourSound ? 1u : 0u) << c.part;
        EXPECT_EQ(canvas.texts("CLICK").size(), c.yourSound ? 0u : 1u) << c.part;
        EXPECT_EQ(canvas.texts("CLICK TONE").size(), c.yourSound ? 0u : 1u) << c.part;
        // Only the selected instrument's controls are drawn.
        EXPECT_EQ(canvas.texts(display(paramId(c.part, Sound), value(paramId(c.part, Sound))) + "  v").size(), 1u);
        // The kick's sound name must vanish once another part is selected; if it stayed, controls
        // of the previous part would still be drawn.
        EXPECT_EQ(canvas.texts("NEON PUNCH  v").size(), c.part == 0 ? 1u : 0u) << c.part;
    }
}

TEST_F(EditorPaint, LogoIsTheOutlineAndFourStrokesInTheAccentPen)
{
    const RecordingCanvas canvas = paint();
    const std::vector<DrawCall> outline = canvas.of(Kind::Polyline);
    ASSERT_EQ(outline.size(), 1u);
    // Six corners, with the first repeated at the end to close the shape.
    const CanvasPoint points[] = {{25, 51}, {32, 25}, {47, 36}, {62, 25}, {69, 51}, {47, 67}, {25, 51}};
    ASSERT_EQ(outline[0].points.size(), 7u);
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(outline[0].points[i].x, points[i].x) << i;
        EXPECT_EQ(outline[0].points[i].y, points[i].y) << i;
    }
    // The strokes are the first lines drawn, before any knob pointer.
    const std::vector<DrawCall> lines = canvas.of(Kind::Line);
    const CanvasPoint strokes[][2] = {
        {{32, 25}, {28, 14}}, {{35, 27}, {33, 16}}, {{62, 25}, {66, 14}}, {{59, 27}, {61, 16}}};
    // At least four, not exactly four, because each knob pointer is recorded as a line as well.
    ASSERT_GE(lines.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(lines[i].from.x == strokes[i][0].x && lines[i].from.y == strokes[i][0].y) << i;
        EXPECT_TRUE(lines[i].to.x == strokes[i][1].x && lines[i].to.y == strokes[i][1].y) << i;
        EXPECT_EQ(lines[i].colour, accent) << i;
        EXPECT_EQ(lines[i].penWidth, 2.5f) << i;
    }
}

TEST_F(EditorPaint, CardsHaveTheirPanelStripeAndTitle)
{
    struct Expected {
        const char* title;
        CanvasRect rect;
        Argb stripe;
    };
    // The first card carries the selected instrument's name and the accent stripe; the effect
    // cards have fixed titles and the warm stripe.
    const Expected cards[] = {
        {"SNARE", {22, 208, 996, 150}, accent},
        {"3-BAND EQ", {22, 378, 320, 175}, warm},
        {"COMPRESSOR", {360, 378, 320, 175}, warm},
        {"OVERDRIVE", {698, 378, 320, 175}, warm},
        {"STEREO DELAY", {22, 570, 480, 190}, warm},
        {"REVERB / GATED SPACE", {520, 570, 498, 190}, warm},
        {"RESONANT FILTER", {22, 778, 996, 100}, warm},
    };
    // Part 1 supplies the title SNARE expected in the first row.
    editor->selectedPart = 1;
    const RecordingCanvas canvas = paint();
    for (const Expected& c : cards) {
        const CanvasRect& r = c.rect;
        EXPECT_EQ(canvas.at(Kind::FillRect, r).at(0).colour, panel) << c.title;
        // The stripe lies on the card's left edge, 3 units wide and over its full height.
        EXPECT_EQ(canvas.at(Kind::FillRect, {r.x, r.y, 3, r.h}).at(0).colour, c.stripe) << c.title;
        // The title starts 16 right of and 8 below the card's corner. With 57 taken off the width,
        // 41 units stay free at the right: the 320 wide cards get a title of 263.
        const std::vector<DrawCall> title = canvas.at(Kind::Text, {r.x + 16, r.y + 8, r.w - 57, 21});
        ASSERT_EQ(title.size(), 1u) << c.title;
        EXPECT_EQ(title[0].text, c.title);
        EXPECT_EQ(title[0].size, 13) << c.title;
        EXPECT_TRUE(title[0].bold) << c.title;
        EXPECT_EQ(title[0].colour, text) << c.title;
        EXPECT_EQ(title[0].align, TextAlign::Left) << c.title;
    }
}

TEST_F(EditorPaint, FixedTextsOfTheCardsSitInTheirRectangles)
{
    const ExpectedText expected[] = {
        {"Independent sound + effects / MIDI 38", {225, 216, 760, 22}, 11, muted, false, TextAlign::Left},
        {"YOUR SOUND", {845, 264, 150, 25}, 12, accent, true, TextAlign::Center},
        {"FX settings stay with", {845, 292, 150, 20}, 10, muted, false, TextAlign::Center},
        {"this instrument", {845, 312, 150, 20}, 10, muted, false, TextAlign::Center},
        {"Low shelf 110 Hz / high shelf 6.5 kHz", {37, 528, 288, 20}, 9, muted, false, TextAlign::Center},
        {"Parallel compression preserves the attack", {370, 528, 300, 20}, 9, muted, false, TextAlign::Center},
        {"Warm saturation / independent wet mix", {710, 528, 295, 20}, 9, muted, false, TextAlign::Center},
        {"Stereo or ping-pong echoes / FREE ms or tempo divisions", {37, 732, 450, 20}, 10, muted, false,
         TextAlign::Center},
        {"GATE and RELEASE apply in GATED mode", {535, 732, 468, 20}, 10, muted, false, TextAlign::Center},
    };
    // A part other than the kick is needed here, as the kick's card shows its click knobs instead
    // of the YOUR SOUND texts. Part 1 also gives the MIDI 38 in the first row.
    editor->selectedPart = 1;
    const RecordingCanvas canvas = paint();
    expectTexts(canvas, expected);
}

TEST_F(EditorPaint, KnobArcsAndPointerFollowTheValue)
{
    const ParamId tune = paramId(0, Tune);
    const Editor::Control& knob = control(tune);
    // For a knob, x and y are the centre and w is the radius, unlike a choice box, where they are
    // the corner and the width.
    const float r = knob.w;
    // The arcs run on a circle 4 units outside the knob's body, hence r + 4 on each side and 2r +
    // 8 across.
    const CanvasRect arcRect{knob.x - r - 4, knob.y - r - 4, 2 * r + 8, 2 * r + 8};
    struct Case {
        double v;
        float sweep;
        double pointerDegrees;
    };
    // v = 0 points to the lower left (135 degrees), v = 1 to the lower right.
    // A host may leave NaN in a parameter: the knob shows the minimum, as its
    // value text does.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The sweep is 270 * v and the pointer stands at 135 + 270 * v degrees. For v = 0.5 that is a
    // sweep of 135 and an angle of 270, straight up, because y grows downwards and angles
    // therefore run clockwise.
    for (const Case& c : {Case{0, 0, 135}, Case{1, 270, 405}, Case{0.5, 135, 270}, Case{nan, 0, 135}}) {
        setValue(tune, c.v);
        const RecordingCanvas canvas = paint();
        EXPECT_EQ(canvas.at(Kind::FillEllipse, {knob.x - r, knob.y - r, 2 * r, 2 * r}).at(0).colour, 0xFF12181Cu);
        const std::vector<DrawCall> arcs = canvas.at(Kind::Arc, arcRect);
        // Two arcs are expected even at v = 0, so the value arc is still drawn with a sweep of 0
        // rather than left out.
        ASSERT_EQ(arcs.size(), 2u);
        EXPECT_EQ(arcs[0].colour, track);
        EXPECT_EQ(arcs[0].start, 135);
        EXPECT_EQ(arcs[0].sweep, 270);
        EXPECT_EQ(arcs[0].penWidth, 3);
        EXPECT_EQ(arcs[1].colour, accent);
        EXPECT_EQ(arcs[1].start, 135);
        // NaN equals nothing, so a NaN that reached the sweep would fail here instead of slipping
        // through.
        EXPECT_FLOAT_EQ(arcs[1].sweep, c.sweep) << c.v;

        const double a = c.pointerDegrees * 3.14159265358979323846 / 180;
        // Logo strokes and the pointers of other knobs are lines too, so the right one is picked
        // by its start point. Without this flag the test would pass when no line matched.
        bool pointerFound = false;
        for (const DrawCall& line : canvas.of(Kind::Line)) {
            // The pointer runs from 0.48 to 0.83 of the radius. The tolerance absorbs the rounding
            // between the canvas's coordinates and the double arithmetic here.
            if (std::fabs(line.from.x - (knob.x + 0.48 * r * std::cos(a))) > 1e-3) continue;
            if (std::fabs(line.from.y - (knob.y + 0.48 * r * std::sin(a))) > 1e-3) continue;
            EXPECT_NEAR(line.to.x, knob.x + 0.83 * r * std::cos(a), 1e-3);
            EXPECT_NEAR(line.to.y, knob.y + 0.83 * r * std::sin(a), 1e-3);
            EXPECT_EQ(line.colour, text);
            EXPECT_FLOAT_EQ(line.penWidth, 2.3f);
            pointerFound = true;
        }
        EXPECT_TRUE(pointerFound) << c.v;
    }
}

TEST_F(EditorPaint, KnobTextSizesShrinkOnlyForTheSmallCompressorKnobs)
{
    const RecordingCanvas canvas = paint();
    struct Case {
        ParamId id;
        const char* caption;
        float captionSize;
        float valueSize;
    };
    for (const Case& c : {Case{paramId(0, CompRatio), "RATIO", 8, 9}, Case{paramId(0, Tune), "TUNE", 9, 10},
                          Case{paramId(0, FilterCutoff), "CUTOFF", 9, 10}}) {
        const Editor::Control& k = control(c.id);
        // The caption is centred on the knob, 76 wide, and starts 23 above the rim. Being 18 high,
        // it ends 5 units clear of it.
        const std::vector<DrawCall> caption = canvas.at(Kind::Text, {k.x - 38, k.y - k.w - 23, 76, 18});
        ASSERT_EQ(caption.size(), 1u) << c.caption;
        EXPECT_EQ(caption[0].text, c.caption);
        EXPECT_EQ(caption[0].size, c.captionSize);
        EXPECT_TRUE(caption[0].bold);
        // The value is centred in a wider box of 88 that starts 7 below the rim.
        const std::vector<DrawCall> shown = canvas.at(Kind::Text, {k.x - 44, k.y + k.w + 7, 88, 20});
        ASSERT_EQ(shown.size(), 1u) << c.caption;
        EXPECT_EQ(shown[0].text, display(c.id, value(c.id)));
        EXPECT_EQ(shown[0].size, c.valueSize);
        EXPECT_FALSE(shown[0].bold);
    }
}

TEST_F(EditorPaint, ValueColourIsWarmForEffectFieldsOnly)
{
    struct Case {
        ParamId id;
        Argb colour;
    };
    // The split does not simply follow effect against instrument: Overdrive and ReverbMix are
    // expected in the accent colour, while the equaliser, filter resonance and gate release are
    // warm.
    const Case cases[] = {
        {paramId(0, Sound), accent},        {paramId(0, Overdrive), accent}, {paramId(0, ReverbMix), accent},
        {paramId(0, EqLow), warm},          {paramId(0, EqEnable), warm},    {paramId(0, FilterResonance), warm},
        {paramId(0, GateRelease), warm},    {KickClick, accent},             {KickClickTone, accent},
        {StereoWidth, accent},              {Output, accent},
    };
    const RecordingCanvas canvas = paint();
    for (const Case& c : cases) {
        const Editor::Control& k = control(c.id);
        // The two spaces and the v are part of the drawn string of a choice box; a knob shows the
        // bare value.
        const std::string shown = display(c.id, value(c.id)) + (k.choice ? "  v" : "");
        // A choice box writes its value inside its own rectangle, while a knob writes it below, so
        // the place to look depends on the kind of control.
        const CanvasRect r = k.choice ? CanvasRect{k.x, k.y, k.w, k.h} : CanvasRect{k.x - 44, k.y + k.w + 7, 88, 20};
        const std::vector<DrawCall> found = canvas.at(Kind::Text, r);
        ASSERT_FALSE(found.empty()) << specs[c.id].name;
        // The last text in the rectangle is taken, so another text recorded there earlier does not
        // disturb the check.
        EXPECT_EQ(found.back().text, shown);
        EXPECT_EQ(found.back().colour, c.colour) << specs[c.id].name;
    }
}

TEST_F(EditorPaint, ChoiceBoxShowsItsCaptionAboveAndTheValueWithADropDownMark)
{
    const RecordingCanvas canvas = paint();
    const Editor::Control& sound = control(paramId(0, Sound));
    EXPECT_EQ(canvas.at(Kind::FillRect, {sound.x, sound.y, sound.w, sound.h}).at(0).colour, 0xFF263136u);
    // The caption begins 21 above the box and is 19 high, which leaves 2 units between them.
    const std::vector<DrawCall> caption = canvas.at(Kind::Text, {sound.x, sound.y - 21, sound.w, 19});
    ASSERT_EQ(caption.size(), 1u);
    EXPECT_EQ(caption[0].text, "SOUND");
    EXPECT_EQ(caption[0].size, 9);
    EXPECT_EQ(canvas.texts("NEON PUNCH  v").size(), 1u);
    // The count relies on the starting kit having all five switched on, and on the controls of the
    // selected part alone being drawn.
    EXPECT_EQ(canvas.texts("ON  v").size(), 5u) << "the five enable switches";
}

TEST_F(EditorPaint, HoverRingOnlyAroundTheHoveredKnob)
{
    const RecordingCanvas plain = paint();
    EXPECT_TRUE(plain.of(Kind::DrawEllipse).empty());

    // hoverIndex holds a position in the list of controls, not a parameter id, so ids go through
    // controlIndex first.
    editor->hoverIndex = controlIndex(Output);
    const RecordingCanvas hovered = paint();
    const std::vector<DrawCall> rings = hovered.of(Kind::DrawEllipse);
    ASSERT_EQ(rings.size(), 1u);
    // The Output knob has its centre at (971, 49) and radius 21. The ring lies 8 units further
    // out, which gives {942, 20, 58, 58}.
    EXPECT_TRUE(sameRect(rings[0].rect, {971 - 21 - 8, 49 - 21 - 8, 2 * 21 + 16, 2 * 21 + 16}));
    // The leading 78 makes the ring translucent: 120 of 255.
    EXPECT_EQ(rings[0].colour, 0x78DCEBF0u);
    EXPECT_EQ(rings[0].penWidth, 1);

    editor->hoverIndex = controlIndex(paramId(0, Sound));
    EXPECT_TRUE(paint().of(Kind::DrawEllipse).empty()) << "choice boxes get no ring";
}

TEST_F(EditorPaint, FooterHintNamesTheHoveredControl)
{
    struct Case {
        int hover;
        const char* hint;
    };
    // Index -1 means that nothing is hovered and gives the general hint. Controls of a part are
    // prefixed with its name, as in "KICK Tune", while Output and the two click knobs stand alone.
    // Knobs without a text of their own, such as Tune, share the drag instruction.
    const Case cases[] = {
        {-1, "Drag: adjust / Shift: fine / Double-click: reset / MIDI numbers stay fixed across DAWs"},
        {controlIndex(Output), "Output - Drag vertically. Shift for fine control. Double-click to reset."},
        {controlIndex(paramId(0, Sound)),
         "KICK Sound - Change this sound only; all other instruments remain independent."},
        {controlIndex(paramId(0, Tune)), "KICK Tune - Drag vertically. Shift for fine control. Double-click to reset."},
        {controlIndex(KickClick), "Kick click - Add a focused transient to the bass drum without changing its body."},
        {controlIndex(KickClickTone),
         "Kick click tone - Drag vertically. Shift for fine control. Double-click to reset."},
        {controlIndex(paramId(0, CompMix)), "KICK Comp mix - Blend compressed and dry signal to preserve punch."},
        {controlIndex(paramId(0, ReverbMode)),
         "KICK Reverb mode - GATED cuts the tail; NATURAL lets the room decay."},
    };
    for (const Case& c : cases) {
        editor->hoverIndex = c.hover;
        const RecordingCanvas canvas = paint();
        const std::vector<DrawCall> footer = canvas.at(Kind::Text, {24, 897, 885, 20});
        ASSERT_EQ(footer.size(), 1u);
        EXPECT_EQ(footer[0].text, c.hint);
        EXPECT_EQ(footer[0].colour, muted);
    }
}

TEST_F(EditorPaint, DrawsInTheFixedOrder)
{
    const RecordingCanvas canvas = paint();
    // Later calls cover earlier ones, so the cards must be painted before the controls that lie on
    // them, or their panels would hide the knobs. OUTPUT sits up in the header but is drawn with
    // the controls, after the card notes. Further entries must be inserted at their place in the
    // painting order.
    const int order[] = {
        canvas.indexOfText("VELTRANE 1.4"),     canvas.indexOfText("20 FACTORY KITS"),
        canvas.indexOfText("STOP ALL"),         canvas.indexOfText("PLAY / 51"),
        canvas.indexOfText("Independent sound + effects / MIDI 36"), canvas.indexOfText("RESONANT FILTER"),
        canvas.indexOfText("GATE and RELEASE apply in GATED mode"),
        canvas.indexOfText("OUTPUT"),           canvas.indexOfText("RESONANCE"),
        canvas.indexOfText("ORREL AUDIO"),
    };
    for (std::size_t i = 0; i < sizeof(order) / sizeof(order[0]); ++i) {
        // A missing text must be caught before the comparison: a negative index would otherwise
        // count as drawn before everything else.
        ASSERT_GE(order[i], 0) << i;
        if (i > 0) {
            EXPECT_LT(order[i - 1], order[i]) << i;
        }
    }
    // A thin rule as wide as the cards separates the footer, 4 units above the top of its text.
    EXPECT_EQ(canvas.at(Kind::FillRect, {22, 893, 996, 1}).at(0).colour, track);
}

}  // namespace
}  // namespace drums::testing
