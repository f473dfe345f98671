// The view: its control layout, life cycle, interfaces and content scale.
#include <cmath>
#include <limits>

#include "EditorTestSupport.h"

namespace drums::testing {
namespace {

using Steinberg::kInvalidArgument;
using Steinberg::kResultFalse;
using Steinberg::kResultOk;
using Steinberg::kResultTrue;
using Steinberg::ViewRect;

using EditorView = EditorFixture;

TEST_F(EditorView, LayoutHasOneControlPerSoundParameterInListOrder)
{
    const std::vector<Editor::Control>& controls = editor->controls;
    // Two shared controls, 42 for the kick and 40 for each of nine further instruments: 2 + 42 + 9
    // * 40 = 404. It is an assertion because the lookups below index up to 403.
    ASSERT_EQ(controls.size(), 404u);

    struct Expected {
        std::size_t index;
        ParamId param;
        const char* label;
        float x, y, w, h;
        bool choice;
        int part;
    };
    // Samples the places where the order could slip: the shared controls, the start and end of the
    // kick's block, both sides of its two click knobs, and the start and end of later blocks.
    // Knobs have a height of 0 and part -1 marks a control that belongs to no instrument.
    const Expected expected[] = {
        {0, Output, "OUTPUT", 971, 49, 21, 0, false, -1},
        {1, StereoWidth, "WIDTH", 907, 49, 18, 0, false, -1},
        {2, paramId(0, Sound), "SOUND", 42, 270, 180, 28, true, 0},
        {8, paramId(0, Pan), "PAN", 780, 286, 23, 0, false, 0},
        {9, KickClick, "CLICK", 880, 286, 23, 0, false, 0},
        {10, KickClickTone, "CLICK TONE", 980, 286, 23, 0, false, 0},
        {11, paramId(0, EqEnable), "", 256, 390, 70, 23, true, 0},
        {43, paramId(0, GateRelease), "RELEASE", 971, 680, 20, 0, false, 0},
        {44, paramId(1, Sound), "SOUND", 42, 270, 180, 28, true, 1},
        {51, paramId(1, EqEnable), "", 256, 390, 70, 23, true, 1},
        {403, paramId(9, GateRelease), "RELEASE", 971, 680, 20, 0, false, 9},
    };
    for (const Expected& e : expected) {
        const Editor::Control& c = controls[e.index];
        EXPECT_EQ(c.param, e.param) << "entry " << e.index;
        EXPECT_STREQ(c.label, e.label) << "entry " << e.index;
        EXPECT_EQ(c.x, e.x) << "entry " << e.index;
        EXPECT_EQ(c.y, e.y) << "entry " << e.index;
        EXPECT_EQ(c.w, e.w) << "entry " << e.index;
        EXPECT_EQ(c.h, e.h) << "entry " << e.index;
        EXPECT_EQ(c.choice, e.choice) << "entry " << e.index;
        EXPECT_EQ(c.part, e.part) << "entry " << e.index;
    }

    // Every further instrument repeats the kick's block without the click knobs.
    for (int part = 1; part < PartCount; ++part) {
        for (int k = 0; k < FieldCount; ++k) {
            const Editor::Control& c = controls[44 + static_cast<std::size_t>((part - 1) * FieldCount + k)];
            // Skips the kick's two click knobs at 9 and 10. For k = 6 this is entry 8, PAN; for k
            // = 7 it is entry 11, EqEnable, which matches entry 51 of the next instrument.
            const Editor::Control& kick = controls[2 + static_cast<std::size_t>(k < 7 ? k : k + 2)];
            // Parameter ids of the same field lie FieldCount apart from one instrument to the
            // next.
            EXPECT_EQ(c.param, kick.param + static_cast<ParamId>(part * FieldCount)) << part << "/" << k;
            EXPECT_EQ(c.part, part);
            EXPECT_TRUE(c.x == kick.x && c.y == kick.y && c.w == kick.w && c.h == kick.h) << part << "/" << k;
        }
    }

    // Each sound parameter has exactly one control.
    std::vector<int> count(SoundParamCount, 0);
    // The checked at() throws for an id outside the sound parameters, which fails the test instead
    // of writing past the vector.
    for (const Editor::Control& c : controls) ++count.at(c.param);
    for (ParamId id = 0; id < static_cast<ParamId>(SoundParamCount); ++id) EXPECT_EQ(count[id], 1) << id;
}

TEST_F(EditorView, ChoiceBoxesAreExactlyTheSteppedFields)
{
    for (const Editor::Control& c : editor->controls) {
        // A steps value of 0 marks a continuous parameter, which gets a knob; any other value
        // calls for a box.
        EXPECT_EQ(c.choice, specs[c.param].steps != 0) << specs[c.param].name;
        if (!c.choice) {
            EXPECT_EQ(c.h, 0) << specs[c.param].name;
        }
    }
}

TEST_F(EditorView, StartsAtTheLayoutSizeAndAnswersTheViewInterfaces)
{
    Steinberg::ViewRect size;
    ASSERT_EQ(editor->getSize(&size), kResultTrue);
    EXPECT_EQ(size.getWidth(), 1040);
    EXPECT_EQ(size.getHeight(), 920);
    // Recorded when SetUp attached the editor, so it shows the size the window was opened with,
    // not a later resize.
    EXPECT_EQ(desktop.openedSizes.back(), std::make_pair(1040, 920));

    EXPECT_STREQ(editor->isA(), "Editor");
    EXPECT_TRUE(editor->isTypeOf("Editor", false));
    // With false the question concerns the class itself; with true its base classes count as well.
    EXPECT_FALSE(editor->isTypeOf("CPluginView", false));
    EXPECT_TRUE(editor->isTypeOf("CPluginView", true));
    EXPECT_TRUE(editor->isTypeOf("FObject", true));

    Steinberg::IPlugViewContentScaleSupport* scaling = nullptr;
    ASSERT_EQ(editor->queryInterface(Steinberg::IPlugViewContentScaleSupport::iid, reinterpret_cast<void**>(&scaling)),
              kResultOk);
    // Each interface base can sit at its own address inside the editor, so the pointer is compared
    // with the matching cast rather than with the editor's own address.
    EXPECT_EQ(scaling, static_cast<Steinberg::IPlugViewContentScaleSupport*>(editor));
    // A successful queryInterface adds a reference. Without this release the editor would outlive
    // TearDown.
    scaling->release();
    Steinberg::IPlugView* view = nullptr;
    ASSERT_EQ(editor->queryInterface(Steinberg::IPlugView::iid, reinterpret_cast<void**>(&view)), kResultOk);
    EXPECT_EQ(view, static_cast<Steinberg::IPlugView*>(editor));
    view->release();
}

TEST_F(EditorView, SupportsOnlyItsPlatformType)
{
    EXPECT_EQ(editor->isPlatformTypeSupported("HWND"), kResultTrue);
    EXPECT_EQ(editor->isPlatformTypeSupported("X11EmbedWindowID"), kResultFalse);
    EXPECT_EQ(editor->isPlatformTypeSupported("hwnd"), kResultFalse);
    EXPECT_EQ(editor->isPlatformTypeSupported(nullptr), kResultFalse);
}

TEST_F(EditorView, AttachRefusesWithoutAWindow)
{
    // Gives up the window SetUp opened, so that the refusals below are those of a view with no
    // window.
    ASSERT_EQ(editor->removed(), kResultOk);
    int parent = 0;
    const int opened = desktop.windowsOpened;
    EXPECT_EQ(editor->attached(nullptr, "HWND"), kResultFalse);
    EXPECT_EQ(editor->attached(&parent, "NSView"), kResultFalse);
    EXPECT_EQ(editor->attached(&parent, nullptr), kResultFalse);
    // The bad arguments were turned down before any window was made, not opened and closed again.
    EXPECT_EQ(desktop.windowsOpened, opened);

    // Now the arguments are good and the opening itself fails, which must leave neither a timer
    // running nor a window pointer behind.
    desktop.failWindowCreation = true;
    EXPECT_EQ(editor->attached(&parent, "HWND"), kResultFalse);
    EXPECT_FALSE(desktop.timerRunning);
    EXPECT_EQ(editor->window, nullptr);
}

TEST_F(EditorView, RemoveAndAttachAgainRestartsTheWindowAndTheRefresh)
{
    EXPECT_TRUE(desktop.timerRunning);
    editor->timerTick();
    const int afterFirstTick = desktop.invalidations;
    EXPECT_EQ(afterFirstTick, 1) << "the first tick sees every value as changed";
    // The first tick stored the current values, so a second one finds no difference and must not
    // repaint.
    editor->timerTick();
    EXPECT_EQ(desktop.invalidations, afterFirstTick) << "nothing changed since";

    ASSERT_EQ(editor->removed(), kResultOk);
    EXPECT_FALSE(desktop.timerRunning);
    EXPECT_EQ(desktop.windowsClosed, 1);
    EXPECT_EQ(editor->window, nullptr);

    // A choice made while no window is open, to show that attaching keeps the selected instrument.
    editor->selectedPart = 4;
    attach();
    EXPECT_EQ(desktop.windowsOpened, 2);
    EXPECT_TRUE(desktop.timerRunning);
    EXPECT_EQ(editor->selectedPart, 4);
    // Attaching resets the remembered values to -1, which lies outside the normalised range of 0
    // to 1. The next tick therefore sees a change and repaints the new window although no
    // parameter moved.
    for (double seen : editor->seen) ASSERT_EQ(seen, -1.0);
    editor->timerTick();
    EXPECT_EQ(desktop.invalidations, afterFirstTick + 1);
}

// A host may attach the view again without removing it first: the old
// window closes as removal would close it, ending its open drag once, and a
// window whose own menu is running stays until the press is over.
TEST_F(EditorView, AttachingAgainWithoutRemovalClosesTheOldWindowAsRemovalWould)
{
    editor->pointerPressed(971, 49);  // OUTPUT: a drag begins
    attach();
    EXPECT_EQ(desktop.windowsOpened, 2);
    EXPECT_EQ(desktop.windowsClosed, 1);
    EXPECT_TRUE(desktop.timerRunning);
    EXPECT_EQ(editor->dragIndex, -1);
    const std::vector<Call> calls = edits();
    // A begin and an end with no perform between them, because the pointer never moved.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].kind, CallKind::BeginEdit);
    EXPECT_EQ(calls[1].kind, CallKind::EndEdit);
    EXPECT_EQ(calls[1].id, Output);

    int closedDuringTheMenu = -1;
    // Runs inside popupMenu, so a third window opens while the second is still on the call stack.
    // Closing the second there would destroy an object in use; windowsClosed may go from 1 to 2
    // only once pointerPressed is done.
    desktop.duringModal = [&] {
        attach();
        closedDuringTheMenu = desktop.windowsClosed;
    };
    // No menu answer is queued, so the menu is cancelled and no kit is loaded.
    editor->pointerPressed(600, 47);  // the kit display opens its menu
    ASSERT_EQ(desktop.menus.size(), 1u);
    EXPECT_EQ(closedDuringTheMenu, 1) << "the window showing the menu is kept while the menu runs";
    EXPECT_EQ(desktop.windowsClosed, 2);
    EXPECT_EQ(desktop.windowsOpened, 3);
    EXPECT_NE(editor->window, nullptr);
    EXPECT_TRUE(desktop.timerRunning);
}

TEST_F(EditorView, RefreshRepaintsOncePerTickWhenValuesOrTitleChange)
{
    // Uses up the first tick's repaint, so that base counts from a settled state.
    editor->timerTick();
    const int base = desktop.invalidations;

    setValue(paramId(3, Tune), 0.2);
    setValue(OutputMeter, 0.7);
    editor->timerTick();
    // Two values changed, but the tick gathers them into one repaint.
    EXPECT_EQ(desktop.invalidations, base + 1);

    // The view draws no meter, yet a meter change alone still repaints.
    setValue(OutputMeter, 0.4);
    editor->timerTick();
    EXPECT_EQ(desktop.invalidations, base + 2);

    // A user kit with the very same sound changes only the title.
    UserPreset kit;
    kit.name = "Same Sound";
    kit.values = controller->soundValues();
    // The values are the controller's own, so the comparison of values finds nothing and only the
    // title can cause the repaint.
    controller->rememberUserPreset(kit);
    editor->timerTick();
    EXPECT_EQ(desktop.invalidations, base + 3);
    EXPECT_EQ(editor->shownTitle, "Same Sound");

    editor->timerTick();
    EXPECT_EQ(desktop.invalidations, base + 3);

    // A host may set NaN, which the controller keeps: one change, then none.
    setValue(paramId(3, Tune), std::nan(""));
    // NaN compares unequal even to itself, so a plain inequality test would repaint at every tick
    // from here on.
    editor->timerTick();
    EXPECT_EQ(desktop.invalidations, base + 4);
    editor->timerTick();
    EXPECT_EQ(desktop.invalidations, base + 4) << "NaN has not changed since";
}

TEST_F(EditorView, OnSizeResizesTheWindowButKeepsTheScale)
{
    // The refused call must leave no trace: the single resize expected below belongs to the valid
    // size.
    EXPECT_EQ(editor->onSize(nullptr), kInvalidArgument);
    ViewRect wanted(0, 0, 1500, 900);
    EXPECT_EQ(editor->onSize(&wanted), kResultOk);
    ViewRect size;
    editor->getSize(&size);
    EXPECT_EQ(size.getWidth(), 1500);
    EXPECT_EQ(size.getHeight(), 900);
    ASSERT_EQ(desktop.resizes.size(), 1u);
    EXPECT_EQ(desktop.resizes[0], std::make_pair(1500, 900));
    // No tick has run since SetUp, so this one repaint comes from onSize itself.
    EXPECT_EQ(desktop.invalidations, 1);
    // The scale follows the content scale factor alone, not the window's size.
    EXPECT_EQ(editor->scale, 1.0);
}

TEST_F(EditorView, ContentScaleIsClampedAndAsksTheHostForTheSize)
{
    struct Case {
        float factor;
        double scale;
        int width;
        int height;
    };
    // Factors are limited to the range 0.5 to 3: 0.25 becomes 0.5 and gives 520 by 460, 4 becomes
    // 3 and gives 3120 by 2760. For 1.333 the products 1386.32 and 1226.36 lose their fractions.
    // Its expected scale is cast from the float, since the double 1.333 is a slightly different
    // number and the comparison is exact.
    const Case cases[] = {
        {0.25f, 0.5, 520, 460}, {4.0f, 3.0, 3120, 2760}, {1.5f, 1.5, 1560, 1380},
        {1.333f, static_cast<double>(1.333f), 1386, 1226}, {1.0f, 1.0, 1040, 920}, {3.0f, 3.0, 3120, 2760},
    };
    // Grants each request without calling onSize, which keeps the view's own size apart from the
    // size it asked for.
    RecordingFrame frame;
    editor->setFrame(&frame);
    for (const Case& c : cases) {
        ASSERT_EQ(editor->setContentScaleFactor(c.factor), kResultOk) << c.factor;
        EXPECT_EQ(editor->scale, c.scale) << c.factor;
        ASSERT_FALSE(frame.requests.empty());
        EXPECT_EQ(frame.requests.back().left, 0);
        EXPECT_EQ(frame.requests.back().top, 0);
        EXPECT_EQ(frame.requests.back().getWidth(), c.width) << c.factor;
        EXPECT_EQ(frame.requests.back().getHeight(), c.height) << c.factor;
    }
    // The view's own size waits for the host's onSize.
    ViewRect size;
    editor->getSize(&size);
    EXPECT_EQ(size.getWidth(), 1040);
    // The frame is a local while the editor lives until TearDown, so the editor must let go of it
    // here.
    editor->setFrame(nullptr);
}

TEST_F(EditorView, ContentScaleWithoutAFrameTakesTheSizeDirectly)
{
    // The fixture sets no frame, so there is no host to ask and the view takes 2 * 1040 by 2 * 920
    // at once.
    ASSERT_EQ(editor->setContentScaleFactor(2.0f), kResultOk);
    ViewRect size;
    editor->getSize(&size);
    EXPECT_EQ(size.getWidth(), 2080);
    EXPECT_EQ(size.getHeight(), 1840);
    // No host will resize the open window: left as it was, the editor would
    // stay at scale 1.
    ASSERT_EQ(desktop.resizes.size(), 1u);
    EXPECT_EQ(desktop.resizes[0], std::make_pair(2080, 1840));
}

TEST_F(EditorView, ContentScaleRejectsFactorsThatAreNotPositiveAndFinite)
{
    // Starts from a scale other than the default, so that a refusal which reset it to 1 would
    // show.
    ASSERT_EQ(editor->setContentScaleFactor(1.5f), kResultOk);
    const float rejected[] = {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    // Infinity must be refused, not limited to 3 as a large finite factor is. NaN needs its own
    // care, because a test such as factor <= 0 is false for it.
    for (float factor : rejected) {
        EXPECT_EQ(editor->setContentScaleFactor(factor), kInvalidArgument) << factor;
        EXPECT_EQ(editor->scale, 1.5);
        ViewRect size;
        editor->getSize(&size);
        EXPECT_EQ(size.getWidth(), 1560);
        EXPECT_EQ(size.getHeight(), 1380);
    }
}

}  // namespace
}  // namespace drums::testing
