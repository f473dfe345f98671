// Input through the scripted desktop, with the edits the host receives.
#include <cmath>
#include <limits>

#include "ClosingHandler.h"
#include "EditorTestSupport.h"

namespace drums::testing {
namespace {

using EditorInput = EditorFixture;

// Each round plants the selection again before it presses, so one case cannot lean on the one
// before. The scale 2 cases press at twice the layout position: (1300, 260) becomes layout (650,
// 130), which lies on pad 6.
TEST_F(EditorInput, PressOnAPadSelectsItAndTheGapsSelectNothing)
{
    // CLOSED HH is selected before each press; no point below lies on its
    // pad, so a press that selects nothing leaves it selected.
    constexpr int before = 5;
    struct Case {
        double scale;
        int x, y;
        int selected;
    };
    const Case cases[] = {
        {1, 120, 130, before},   // between KICK and SNARE
        {1, 22, 122, 0},         // KICK's corner
        {1, 318, 153, 2},        // TOM 1's lower right corner
        {1, 319, 140, before},   // just past it
        {1, 1019, 140, before},  // right of the last pad
        {1, 1000, 121, before},  // above the pads
        {2, 1300, 260, 6},       // layout (650, 130): OPEN HH
        {2, 240, 260, before},   // layout (120, 130): a gap again
    };
    for (const Case& c : cases) {
        editor->setContentScaleFactor(c.scale);
        editor->selectedPart = before;
        // A planted hover that a change of selection has to wipe. Without it, the check for -1
        // below would also pass if the press left the hover alone.
        editor->hoverIndex = 5;
        editor->pointerPressed(c.x, c.y);
        EXPECT_EQ(editor->selectedPart, c.selected) << c.x << "," << c.y;
        if (c.selected != before) {
            EXPECT_EQ(editor->hoverIndex, -1);
        }
    }
    EXPECT_TRUE(edits().empty());
    EXPECT_TRUE(desktop.menus.empty());
    EXPECT_EQ(editor->dragIndex, -1);
}

// A trigger press sends its whole gesture at once, with no release needed. The two points on PLAY
// lie 15 pixels apart on the same button: the first press takes the value from 0 to 1, the second
// back to 0.
TEST_F(EditorInput, PlayAndStopAllFlipTheirTriggers)
{
    editor->pointerPressed(330, 170);  // PLAY of TOM 2
    expectEdits(edits(), oneEdit(AuditionBase + 3, 1));
    clearCalls();
    editor->pointerPressed(330, 185);
    expectEdits(edits(), oneEdit(AuditionBase + 3, 0));
    clearCalls();
    editor->pointerPressed(940, 100);  // STOP ALL
    expectEdits(edits(), oneEdit(StopAll, 1));
    // PLAY of part 3 was pressed twice, yet part 0 stays selected: a PLAY button does not select
    // its part.
    EXPECT_EQ(editor->selectedPart, 0);
}

TEST_F(EditorInput, DoubleClickOnTheHeaderOrThePadsDoesNothing)
{
    // The press comes first, as it does in a real double click. PLAY has already gone to 1, and
    // the second click must neither flip nor reset it.
    editor->pointerPressed(50, 170);
    expectEdits(edits(), oneEdit(AuditionBase, 1));
    setValue(Output, 0.2);
    setValue(StereoWidth, 0.9);
    clearCalls();
    struct Spot {
        int x, y;
        const char* what;
    };
    // The last three lie inside the OUTPUT and WIDTH knobs' areas as well.
    for (const Spot& s : {Spot{50, 170, "PLAY"}, Spot{120, 130, "pad"}, Spot{970, 93, "top of STOP ALL"},
                          Spot{877, 47, "end of >"}, Spot{877, 85, "end of FOLDER"}}) {
        editor->doubleClicked(s.x, s.y);
        EXPECT_TRUE(edits().empty()) << s.what;
    }
    EXPECT_EQ(value(Output), 0.2);
    EXPECT_EQ(value(StereoWidth), 0.9);
}

// One layout unit of travel is worth 0.004, or 0.0005 with Shift. At scale 1, 125 pixels up add
// 125 * 0.004 = 0.5, and with Shift 0.0625; at scale 2 the same 125 pixels are 62.5 units and add
// 0.25 or 0.03125.
TEST_F(EditorInput, DragFollowsTheDistanceWithShiftForFineSteps)
{
    const ParamId tune = paramId(0, Tune);  // starts at 0.5
    struct Case {
        double scale;
        bool shift;
        int distance;
        double added;
    };
    const Case cases[] = {
        {1, false, 125, 0.5},  {1, true, 125, 0.0625}, {2, false, 125, 0.25},
        {2, true, 125, 0.03125}, {1, false, -50, -0.2}, {1, false, 0, 0},
    };
    for (const Case& c : cases) {
        setValue(tune, 0.5);
        editor->setContentScaleFactor(c.scale);
        desktop.shift = c.shift;
        const auto [x, y] = centreOf(tune);
        clearCalls();
        editor->pointerPressed(x, y);
        ASSERT_EQ(editor->dragIndex, controlIndex(tune));
        editor->pointerMoved(x + 40, y - c.distance);
        editor->pointerReleased();
        EXPECT_NEAR(value(tune), 0.5 + c.added, 1e-12) << c.scale << " " << c.shift << " " << c.distance;
        // The case with distance 0 expects a perform as well: a move sends the value even when it
        // equals the old one.
        expectEdits(edits(), oneEdit(tune, 0.5 + c.added));
    }
    EXPECT_EQ(desktop.captures, 6);
    EXPECT_EQ(desktop.releases, 6);
}

// The drawing stretches over the view's rectangle whatever scale was asked
// for, so presses, drags and menus go through that rectangle too.
TEST_F(EditorInput, PressesFollowTheSizeTheHostGaveRatherThanTheScale)
{
    const ParamId tune = paramId(0, Tune);  // knob at layout (280, 286)
    struct Case {
        const char* host;
        bool answers;       // whether the host sets the view's size with onSize
        int width, height;  // the view's size then
        double padX, padY;  // window pixels per layout unit
    };
    const Case cases[] = {
        {"refuses scale 2's size", false, 1040, 920, 1, 1},
        {"gives twice the width only", true, 2080, 920, 2, 1},
        {"gives 1.5 times the height only", true, 1040, 1380, 1, 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        // The frame belongs to this round alone, which is why the editor is told to drop it before
        // the round ends.
        RecordingFrame frame;
        editor->setFrame(&frame);
        ASSERT_EQ(editor->setContentScaleFactor(2), Steinberg::kResultOk);
        if (c.answers) {
            Steinberg::ViewRect given(0, 0, c.width, c.height);
            editor->onSize(&given);
        }
        const auto pixel = [&c](double x, double y) {
            return std::make_pair(static_cast<int>(x * c.padX), static_cast<int>(y * c.padY));
        };

        editor->selectedPart = 0;
        const auto [padX, padY] = pixel(650, 130);  // OPEN HH's pad
        editor->pointerPressed(padX, padY);
        EXPECT_EQ(editor->selectedPart, 6);

        editor->selectedPart = 0;
        desktop.menus.clear();
        const auto [soundX, soundY] = pixel(132, 284);  // the SOUND box
        editor->pointerPressed(soundX, soundY);
        ASSERT_EQ(desktop.menus.size(), 1u);
        // The menu hangs from the lower left corner of the box, layout (42, 298), and that point
        // is scaled like a press: (84, 298) at double width, (42, 447) at 1.5 times the height.
        EXPECT_EQ(std::make_pair(desktop.menus[0].x, desktop.menus[0].y), pixel(42, 298));

        setValue(tune, 0.5);
        const auto [tuneX, tuneY] = pixel(280, 286);
        editor->pointerPressed(tuneX, tuneY);
        ASSERT_EQ(editor->dragIndex, controlIndex(tune));
        // Travel is measured on the vertical axis, so its factor alone counts: 75 pixels at 1.5
        // times the height, 50 in the other two cases. Either way 50 * 0.004 = 0.2 is added to
        // 0.5.
        editor->pointerMoved(tuneX, tuneY - static_cast<int>(50 * c.padY));  // 50 layout units up
        editor->pointerReleased();
        EXPECT_NEAR(value(tune), 0.7, 1e-12);

        const auto [saveX, saveY] = pixel(650, 84);  // SAVE AS...
        editor->pointerMoved(saveX, saveY);
        EXPECT_EQ(editor->hoverButton, Editor::SaveAsZone);

        desktop.menus.clear();
        const auto [kitX, kitY] = pixel(600, 47);  // the kit display, away from its arrows
        editor->pointerPressed(kitX, kitY);
        ASSERT_EQ(desktop.menus.size(), 1u);
        EXPECT_EQ(std::make_pair(desktop.menus[0].x, desktop.menus[0].y), pixel(478, 72));

        // OUTPUT's area reaches over the top of STOP ALL, which takes no double click.
        setValue(Output, 0.2);
        clearCalls();
        const auto [stopX, stopY] = pixel(970, 93);
        editor->doubleClicked(stopX, stopY);
        EXPECT_TRUE(edits().empty());
        editor->setFrame(nullptr);
        // Puts the view back to one pixel per layout unit. A case whose host does not answer
        // relies on that size, and no round may inherit a stretched one.
        Steinberg::ViewRect layoutSize(0, 0, Editor::layoutWidth, Editor::layoutHeight);
        editor->onSize(&layoutSize);
    }
}

// The value is worked out from where the press began and the value held then, not added up from
// move to move. That is why the knob comes back to start + 0.05 after being pushed far past both
// ends.
TEST_F(EditorInput, DragIsOneGestureHeldAtTheEndsOfTheTravel)
{
    const ParamId output = Output;
    const double start = value(output);
    editor->pointerPressed(971, 49);
    // 1000 pixels up would add 4.0, and 2000 below the starting point would take 8.0 off; the
    // value stops at 1 and 0 instead.
    editor->pointerMoved(971, 49 - 1000);
    EXPECT_EQ(value(output), 1.0);
    editor->pointerMoved(971, 49 + 2000);
    EXPECT_EQ(value(output), 0.0);
    // Shift in the middle rescales the whole way travelled.
    desktop.shift = true;
    editor->pointerMoved(971, 49 - 100);
    EXPECT_NEAR(value(output), start + 100 * 0.0005, 1e-12);
    // Only the first of these three calls finds a drag. The second release and the lost capture
    // must not send another end or give the capture back again.
    editor->pointerReleased();
    editor->pointerReleased();
    editor->captureLost();

    const std::vector<Call> calls = edits();
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls.front().kind, CallKind::BeginEdit);
    for (std::size_t i = 1; i + 1 < calls.size(); ++i) EXPECT_EQ(calls[i].kind, CallKind::PerformEdit);
    EXPECT_EQ(calls.back().kind, CallKind::EndEdit);
    EXPECT_EQ(desktop.releases, 1);
}

// During the drag the pointer is led over SAVE AS... and then out of the window; neither may touch
// the hover state.
TEST_F(EditorInput, HoverIsFrozenWhileDragging)
{
    editor->pointerPressed(280, 286);
    const int hover = editor->hoverIndex;
    editor->pointerMoved(650, 80);
    editor->pointerLeft();
    EXPECT_EQ(editor->hoverIndex, hover);
    EXPECT_EQ(editor->hoverButton, Editor::NoZone);
    // Losing the capture ends the gesture as a release does, but there is no capture left to give
    // back. The late release that follows finds no drag and does nothing.
    editor->captureLost();
    expectEdits({edits().back()}, {{CallKind::EndEdit, paramId(0, Tune), 0, 0}});
    editor->pointerReleased();
    EXPECT_EQ(desktop.releases, 0) << "the capture was already gone";
}

// What is asked for is corrected before it is stored or sent, so the controller's value and the
// host's perform carry the same number. On the four sounds 0.4 lands on 1/3, 0.5 lies halfway and
// goes up to 2/3, and 0.16 falls to 0.
TEST_F(EditorInput, EveryEditOfASteppedParameterLandsOnAStep)
{
    struct Case {
        ParamId id;
        double asked;
        double stored;
    };
    // NaN is neither below 0 nor above 1, so plain range comparisons do not catch it; it has to
    // end up as 0.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {paramId(0, Sound), 0.4, 1.0 / 3},       {paramId(0, Sound), 0.5, 2.0 / 3},
        {paramId(0, Sound), 0.16, 0},            {paramId(2, DelayDivision), 0.52, 9.0 / 18},
        {paramId(2, EqEnable), 0.5, 1},          {paramId(2, EqEnable), 0.49, 0},
        {paramId(0, Tune), 1.7, 1},              {paramId(0, Tune), -3, 0},
        {paramId(0, Tune), nan, 0},              {paramId(0, Tune), 0.123, 0.123},
    };
    for (const Case& c : cases) {
        clearCalls();
        editor->single(c.id, c.asked);
        EXPECT_DOUBLE_EQ(value(c.id), c.stored) << specs[c.id].name << " " << c.asked;
        expectEdits(edits(), oneEdit(c.id, c.stored));
    }
}

TEST_F(EditorInput, DoubleClickResetsToTheDefaultInOneEdit)
{
    const ParamId tune = paramId(0, Tune);
    setValue(tune, 0.9);
    editor->doubleClicked(280, 270);  // on the caption above the knob
    EXPECT_EQ(value(tune), 0.5);
    expectEdits(edits(), oneEdit(tune, 0.5));

    // A double click during a drag ends the drag first.
    setValue(Output, 0.2);
    clearCalls();
    editor->pointerPressed(971, 49);
    editor->doubleClicked(971, 49);
    // The first pair is the drag that the press opened; no move followed, so it has no perform. It
    // must be closed before the reset opens its own gesture on the same parameter, or the host
    // would see two begins in a row.
    const std::vector<Call> expected{{CallKind::BeginEdit, Output, 0, 0}, {CallKind::EndEdit, Output, 0, 0},
                                     {CallKind::BeginEdit, Output, 0, 0}, {CallKind::PerformEdit, Output, defaults()[Output], 0},
                                     {CallKind::EndEdit, Output, 0, 0}};
    expectEdits(edits(), expected);
    EXPECT_EQ(editor->dragIndex, -1);
    EXPECT_EQ(desktop.releases, 1);
}

// A delta of 120 is one notch. On a choice it moves one entry, here from 2/3 to 1/3; on a knob it
// is worth 0.015, or 0.001 with Shift, and 240 counts double with 0.03.
TEST_F(EditorInput, WheelStepsChoicesByOneEntryAndKnobsByAFraction)
{
    const ParamId filterMode = paramId(0, FilterMode);
    setValue(filterMode, 2.0 / 3);
    editor->wheelTurned(300, 820, -120, false);
    EXPECT_DOUBLE_EQ(value(filterMode), 1.0 / 3);
    expectEdits(edits(), oneEdit(filterMode, 1.0 / 3));

    struct Case {
        int delta;
        bool shift;
        double change;
    };
    for (const Case& c : {Case{-120, false, -0.015}, Case{240, false, 0.03}, Case{120, true, 0.001}}) {
        const double before = value(Output);
        editor->wheelTurned(971, 49, c.delta, c.shift);
        EXPECT_NEAR(value(Output), before + c.change, 1e-12) << c.delta;
    }
    clearCalls();
    editor->wheelTurned(120, 130, 120, false);
    EXPECT_TRUE(edits().empty());
}

// Touchpads and smooth wheels send a notch in parts; on a choice box they add
// up to whole entries, and a part left over on one box does not move another.
TEST_F(EditorInput, FractionsOfANotchAddUpToWholeEntries)
{
    const ParamId filterMode = paramId(0, FilterMode);  // starts at its first mode
    // 30 is a quarter of a notch. Three of them make 90 and change nothing; the fourth reaches 120
    // and moves one entry, with nothing left over.
    for (int part = 0; part < 3; ++part) editor->wheelTurned(300, 820, 30, false);
    EXPECT_TRUE(edits().empty()) << "three quarters of a notch change nothing";
    editor->wheelTurned(300, 820, 30, false);
    EXPECT_DOUBLE_EQ(value(filterMode), 1.0 / 3);
    expectEdits(edits(), oneEdit(filterMode, 1.0 / 3));

    clearCalls();
    const ParamId sound = paramId(0, Sound);
    // 90 stay pending on FILTER MODE. If they were carried over, the 30 on SOUND would complete a
    // notch. Instead SOUND counts from zero and needs the 90 that follow: 30 + 90 = 120.
    editor->wheelTurned(300, 820, 90, false);
    editor->wheelTurned(130, 284, 30, false);
    EXPECT_TRUE(edits().empty()) << "the part left over on FILTER MODE moved SOUND";
    editor->wheelTurned(130, 284, 90, false);
    EXPECT_DOUBLE_EQ(value(sound), 1.0 / 3) << "SOUND's own parts add up";
}

TEST_F(EditorInput, TheWheelLeavesADraggedKnobToTheDrag)
{
    const ParamId tune = paramId(0, Tune);  // starts at 0.5
    const auto [x, y] = centreOf(tune);
    editor->pointerPressed(x, y);
    editor->wheelTurned(x, y, 120, false);
    editor->pointerMoved(x, y - 50);
    editor->pointerReleased();
    EXPECT_NEAR(value(tune), 0.7, 1e-12);
    expectEdits(edits(), oneEdit(tune, 0.7));
}

// The invalidations column is a running total, so a repeated number means that the move caused no
// repaint. (820, 50) and (500, 30) both belong to the kit display: its arrows are not hover zones
// of their own.
TEST_F(EditorInput, HoverRepaintsOnlyWhenTheHoveredThingChanges)
{
    struct Step {
        int x, y;
        int hoverButton;
        int invalidations;
    };
    const Step steps[] = {
        {650, 80, Editor::SaveAsZone, 1}, {660, 85, Editor::SaveAsZone, 1}, {760, 80, Editor::LoadZone, 2},
        {820, 50, Editor::KitDisplayZone, 3}, {500, 30, Editor::KitDisplayZone, 3}, {10, 10, Editor::NoZone, 4},
    };
    for (const Step& s : steps) {
        editor->pointerMoved(s.x, s.y);
        EXPECT_EQ(editor->hoverButton, s.hoverButton) << s.x << "," << s.y;
        EXPECT_EQ(desktop.invalidations, s.invalidations) << s.x << "," << s.y;
    }
    EXPECT_EQ(desktop.leaveRequests, 6);

    editor->pointerMoved(971, 49);
    EXPECT_EQ(editor->hoverIndex, controlIndex(Output));
    editor->pointerLeft();
    EXPECT_EQ(editor->hoverIndex, -1);
    EXPECT_EQ(editor->hoverButton, Editor::NoZone);
    EXPECT_TRUE(edits().empty());
}

// The last whole unit still belongs to a zone and anything beyond it does not. SAVE AS... runs
// from 620 to 724, so at scale 2 pixel 1448 (724) is in and 1449 (724.5) is out. The position must
// therefore keep its half units; cut to whole ones, 724.5 would count as 724.
TEST_F(EditorInput, HeaderZoneEdgesBelongToTheRightZone)
{
    struct Case {
        double scale;
        int x, y;
        int hoverButton;
    };
    const Case cases[] = {
        {1, 478, 26, Editor::KitDisplayZone}, {1, 477, 40, Editor::NoZone},
        {1, 879, 69, Editor::KitDisplayZone}, {1, 600, 25, Editor::NoZone},
        {1, 600, 70, Editor::NoZone},         {1, 620, 74, Editor::SaveAsZone},
        {1, 724, 95, Editor::SaveAsZone},     {1, 725, 80, Editor::NoZone},
        {1, 734, 74, Editor::LoadZone},       {1, 798, 95, Editor::LoadZone},
        {1, 809, 74, Editor::FolderZone},     {1, 879, 95, Editor::FolderZone},
        {1, 880, 80, Editor::NoZone},         {1, 700, 96, Editor::NoZone},
        {2, 1239, 148, Editor::NoZone},       // layout 619.5
        {2, 1240, 148, Editor::SaveAsZone},   // layout 620
        {2, 1448, 190, Editor::SaveAsZone},   // layout 724, 95
        {2, 1449, 190, Editor::NoZone},       // layout 724.5
        {2, 1448, 191, Editor::NoZone},       // layout 95.5
    };
    for (const Case& c : cases) {
        editor->setContentScaleFactor(c.scale);
        // Overwritten so that the move has to set the zone itself; a value left from the case
        // before could otherwise pass for the answer.
        editor->hoverButton = -1;
        editor->pointerMoved(c.x, c.y);
        EXPECT_EQ(editor->hoverButton, c.hoverButton) << c.scale << ": " << c.x << "," << c.y;
    }
}

// The arrows split the kit display at 814 and 846 layout units.
TEST_F(EditorInput, KitDisplayPressesSplitAtTheArrows)
{
    // At scale 2, pixel 1627 is layout 813.5 and still opens the menu, while 1628 is 814 and steps
    // back. Likewise 1691 is 845.5 and steps back, and 1692 is 846, where stepping forward begins.
    struct Case {
        int x;  // window pixel at scale 2
        int step;  // 0: the kit menu opens
    };
    const Case cases[] = {{1627, 0}, {1628, -1}, {1691, -1}, {1692, +1}, {1758, +1}, {956, 0}};
    for (const Case& c : cases) {
        controller->loadPreset(10);
        desktop.menus.clear();
        editor->setContentScaleFactor(2);
        editor->pointerPressed(c.x, 100);
        EXPECT_EQ(desktop.menus.size(), c.step == 0 ? 1u : 0u) << c.x;
        EXPECT_EQ(controller->presetIndex(), 10 + c.step) << c.x;
    }
}

// The button covers 933 to 1009 across and 91 to 112 down, edges included; the four misses lie one
// pixel outside, one on each side.
TEST_F(EditorInput, StopAllEdgesAndItsSurroundings)
{
    struct Case {
        int x, y;
        bool flips;
    };
    const Case cases[] = {{933, 91, true},   {1009, 112, true}, {1009, 96, true},  {932, 100, false},
                          {1010, 100, false}, {960, 113, false}, {940, 90, false}, {1000, 93, true}};
    for (const Case& c : cases) {
        clearCalls();
        const double before = value(StopAll);
        editor->pointerPressed(c.x, c.y);
        if (c.flips) {
            expectEdits(edits(), oneEdit(StopAll, 1 - before));
        } else {
            // A miss may still land on a neighbouring control and open its gesture, so the record
            // need not be empty, but it must not begin with STOP ALL. The test for empty comes
            // first because front() needs an element.
            EXPECT_TRUE(edits().empty() || edits().front().id != StopAll) << c.x << "," << c.y;
            EXPECT_EQ(value(StopAll), before) << c.x << "," << c.y;
        }
        editor->pointerReleased();
    }
}

// The captions and values around a knob count as part of it: Tune, centred at (280, 286), still
// answers at y 335 and no longer at 336. KickClick is found with part 0 selected and not with part
// 3, while OUTPUT is found with part 7 too.
TEST_F(EditorInput, HitTestCoversCaptionsAndValuesAndOnlyTheSelectedPart)
{
    struct Case {
        int part;
        int x, y;
        ParamId expected;  // 9999: nothing
    };
    const Case cases[] = {
        {0, 280 - 23 - 14, 286, paramId(0, Tune)},  {0, 280, 286 - 23 - 12, paramId(0, Tune)},
        {0, 280, 286 + 23 + 26, paramId(0, Tune)},  {0, 280, 286 + 23 + 27, 9999},
        {0, 880, 286, KickClick},                   {3, 880, 286, 9999},
        {3, 42, 270, paramId(3, Sound)},            {3, 222, 298, paramId(3, Sound)},
        {3, 223, 298, 9999},                        {7, 971, 49, Output},
    };
    for (const Case& c : cases) {
        editor->selectedPart = c.part;
        const int index = editor->hit(c.x, c.y);
        if (c.expected == 9999) {
            EXPECT_EQ(index, -1) << c.x << "," << c.y;
            continue;
        }
        ASSERT_GE(index, 0) << c.x << "," << c.y;
        EXPECT_EQ(editor->controls[static_cast<std::size_t>(index)].param, c.expected) << c.x << "," << c.y;
    }
}

// A host that removes and releases the view while the menu is open (see the
// kit-command test): the chosen value is still set, the window goes after
// the press.
TEST_F(EditorInput, AChoiceMenuClosedUnderItStillSetsTheChosenValue)
{
    const ParamId sound = paramId(0, Sound);
    desktop.menuAnswers = {202};  // "FM KNOCK"
    // The fixture's pointer is cleared before the press, because the view may be gone when the
    // press returns. The local copy serves the host's calls meanwhile and is not touched
    // afterwards.
    Editor* const view = editor;
    editor = nullptr;  // the host's release is the last reference
    // Runs while the menu is open. removed() must leave the window standing, since the press that
    // opened the menu has not returned yet.
    desktop.duringModal = [&] {
        view->removed();
        EXPECT_EQ(desktop.windowsClosed, 0) << "destroyed under the running call";
        view->release();
    };
    view->pointerPressed(100, 280);
    EXPECT_EQ(desktop.windowsClosed, 1);
    EXPECT_EQ(value(sound), 2.0 / 3);
    expectEdits(edits(), oneEdit(sound, 2.0 / 3));
}

TEST_F(EditorInput, ChoiceMenuOffersEveryValueAndEditsOnAnyChoice)
{
    const ParamId sound = paramId(0, Sound);
    setValue(sound, 1.0 / 3);
    editor->setContentScaleFactor(1.5);
    desktop.menuAnswers = {201};  // the checked entry
    editor->pointerPressed(static_cast<int>(100 * 1.5), static_cast<int>(280 * 1.5));

    ASSERT_EQ(desktop.menus.size(), 1u);
    const ShownMenu& menu = desktop.menus[0];
    EXPECT_EQ(menu.x, 63);   // 42 * 1.5
    EXPECT_EQ(menu.y, 447);  // (270 + 28) * 1.5
    const char* labels[] = {"NEON PUNCH", "DEEP ANALOG", "FM KNOCK", "TAPE THUD"};
    ASSERT_EQ(menu.entries.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(menu.entries[static_cast<std::size_t>(i)].text, labels[i]);
        EXPECT_EQ(menu.entries[static_cast<std::size_t>(i)].command, 200 + i);
        EXPECT_EQ(menu.entries[static_cast<std::size_t>(i)].checked, i == 1);
    }
    expectEdits(edits(), oneEdit(sound, 1.0 / 3));

    struct Answer {
        int command;
        bool edits;
    };
    // Commands 200 to 203 stand for the four sounds. 0, 199 and 204 lie outside and send nothing;
    // 203 is the last one and stores 1.0, sent as begin, perform and end.
    for (const Answer& a : {Answer{0, false}, Answer{199, false}, Answer{204, false}, Answer{203, true}}) {
        clearCalls();
        desktop.menuAnswers = {a.command};
        editor->choiceMenu(control(sound));
        EXPECT_EQ(edits().size(), a.edits ? 3u : 0u) << a.command;
    }
    EXPECT_EQ(value(sound), 1.0);
}

TEST_F(EditorInput, DelayDivisionMenuListsAllNineteenEntries)
{
    // Nineteen entries make 18 steps, so command 206 is entry 6 and stores 6/18. Until then the
    // value is at its start, and the first entry carries the mark.
    desktop.menuAnswers = {206};
    editor->choiceMenu(control(paramId(0, DelayDivision)));
    const std::vector<MenuEntry>& entries = desktop.menus.at(0).entries;
    ASSERT_EQ(entries.size(), 19u);
    EXPECT_EQ(entries.front().text, "FREE (ms)");
    EXPECT_TRUE(entries.front().checked);
    EXPECT_EQ(entries.back().text, "1/96 (1/64 T)");
    EXPECT_DOUBLE_EQ(value(paramId(0, DelayDivision)), 6.0 / 18);
}

TEST_F(EditorInput, RemovedDuringADragEndsTheGestureOnce)
{
    editor->pointerPressed(280, 286);
    editor->pointerMoved(280, 200);
    ASSERT_EQ(editor->removed(), Steinberg::kResultOk);
    EXPECT_EQ(editor->dragIndex, -1);
    EXPECT_EQ(desktop.windowsClosed, 1);
    const std::vector<Call> calls = edits();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls.back().kind, CallKind::EndEdit);
    EXPECT_EQ(calls.back().id, paramId(0, Tune));

    // A host that removes the view again inside the endEdit of that removal.
    attach();
    const auto removingAgain = Steinberg::owned(new ClosingHandler);
    controller->setComponentHandler(removingAgain);
    removingAgain->closingKind = ClosingHandler::Kind::EndEdit;
    // The handler calls removed() from inside the endEdit that removed() itself sent. The inner
    // call must find the drag already over: it succeeds without a second end, and the window is
    // closed just once.
    removingAgain->close = [&] { EXPECT_EQ(editor->removed(), Steinberg::kResultOk); };
    editor->pointerPressed(971, 49);
    ASSERT_EQ(editor->removed(), Steinberg::kResultOk);
    EXPECT_EQ(editor->window, nullptr);
    EXPECT_EQ(desktop.windowsClosed, 2);
    ASSERT_EQ(removingAgain->calls().size(), 2u);
    EXPECT_EQ(removingAgain->calls().back().kind, CallKind::EndEdit);
    // edits() reads the fixture's own handler, so that one has to be back in place before the last
    // part.
    controller->setComponentHandler(handler);

    // The editor's destruction with a window open ends a drag the same way.
    attach();
    clearCalls();
    editor->pointerPressed(971, 49);
    // The last reference goes with the window still open, so the destruction has to end the drag,
    // close the third window and stop the timer. The fixture's pointer is then cleared, since it
    // no longer points to a live view.
    editor->release();
    editor = nullptr;
    const std::vector<Call> closing = edits();
    ASSERT_EQ(closing.size(), 2u);
    EXPECT_EQ(closing[1].kind, CallKind::EndEdit);
    EXPECT_EQ(desktop.windowsClosed, 3);
    EXPECT_FALSE(desktop.timerRunning);
}

}  // namespace
}  // namespace drums::testing
