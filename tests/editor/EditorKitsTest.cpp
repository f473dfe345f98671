// Kit commands with kit files in a temporary application-data folder.
#include <algorithm>
#include <fstream>

#include "EditorTestSupport.h"
#include "UserPresets/PresetFiles.h"
#include "factory_kits/FactoryKits.h"

namespace drums::testing {
namespace {

using Outcome = FileDialogResult::Outcome;
using EditorKits = EditorFixture;

const char* const caption = "Veltrane 1.4 - Presets";

// A sound that no factory kit has.
SoundValues customSound()
{
    SoundValues values = defaults();
    values[paramId(2, Tone)] = 0.123;
    return values;
}

FileDialogResult chosen(const std::filesystem::path& path)
{
    return {Outcome::Chosen, path};
}

const MenuEntry& submenu(const ShownMenu& menu, std::size_t index)
{
    return menu.entries.at(index);
}

// One byte changed in the middle: the checksum no longer matches.
void damage(const std::filesystem::path& kitFile)
{
    // Opening for reading and writing together keeps the existing bytes; writing alone would empty
    // the file. put then replaces the byte at offset 100 and leaves the rest as it was.
    std::fstream file(kitFile, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(100);
    file.put('\x55');
}

// Gives a kit file a Tone of its own, so that a test can read this one value back and tell which
// file was loaded.
SoundValues soundWithTone(double tone)
{
    SoundValues values = defaults();
    values[paramId(2, Tone)] = tone;
    return values;
}

// The command numbers carry the meaning of a choice: 1 to 3 are the three commands, factory kits
// count from 100 and user files from 1000. Kit 4 is loaded first so that exactly one mark is
// expected, on factory entry 4.
TEST_F(EditorKits, MenuListsFactoryKitsAndAnEmptyUserFolder)
{
    controller->loadPreset(4);
    editor->setContentScaleFactor(2);
    desktop.invalidations = 0;  // the resize's own
    editor->presetMenu();

    ASSERT_EQ(desktop.menus.size(), 1u);
    const ShownMenu& menu = desktop.menus[0];
    EXPECT_EQ(menu.x, 956);
    EXPECT_EQ(menu.y, 144);
    ASSERT_EQ(menu.entries.size(), 6u);
    EXPECT_EQ(menu.entries[0].kind, MenuEntry::Kind::Submenu);
    EXPECT_EQ(menu.entries[0].text, "FACTORY PRESETS");
    EXPECT_EQ(menu.entries[1].kind, MenuEntry::Kind::Submenu);
    EXPECT_EQ(menu.entries[1].text, "USER PRESETS");
    EXPECT_EQ(menu.entries[2].kind, MenuEntry::Kind::Separator);
    const std::pair<const char*, int> commands[] = {{"Save as...", 1}, {"Load file...", 2}, {"Open user preset folder", 3}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(menu.entries[3 + i].text, commands[i].first);
        EXPECT_EQ(menu.entries[3 + i].command, commands[i].second);
    }

    const std::vector<MenuEntry>& factory = submenu(menu, 0).submenu;
    ASSERT_EQ(factory.size(), 20u);
    for (std::size_t i = 0; i < factory.size(); ++i) {
        EXPECT_EQ(factory[i].text, presets()[i].name);
        EXPECT_EQ(factory[i].command, 100 + static_cast<int>(i));
        EXPECT_EQ(factory[i].checked, i == 4);
    }
    const std::vector<MenuEntry>& user = submenu(menu, 1).submenu;
    // An empty folder still yields one line, grayed and with command 0, which lies outside the
    // numbers used for kits and commands.
    ASSERT_EQ(user.size(), 1u);
    EXPECT_EQ(user[0].text, "No presets yet - use SAVE AS...");
    EXPECT_TRUE(user[0].grayed);
    EXPECT_EQ(user[0].command, 0);
    EXPECT_TRUE(std::filesystem::is_directory(presetsFolder())) << "the folder is created on demand";
    EXPECT_EQ(desktop.invalidations, 1);
    EXPECT_TRUE(desktop.warnings.empty());
}

// The user list ignores case: b comes before Rock, though a byte comparison would put the capital
// R first. The order matters beyond looks, because it decides which file command 1000 or 1001
// loads.
TEST_F(EditorKits, MenuMarksTheCurrentUserKitAndDoublesAmpersands)
{
    writeKit("b.drumkit", defaults());
    const std::filesystem::path rock = writeKit("Rock & Roll.drumkit", customSound());
    editor->loadFile(rock);
    desktop.menuAnswers = {100 + 7};
    editor->presetMenu();

    const ShownMenu& menu = desktop.menus.at(0);
    const std::vector<MenuEntry>& user = submenu(menu, 1).submenu;
    ASSERT_EQ(user.size(), 2u);
    EXPECT_EQ(user[0].text, "b");
    EXPECT_FALSE(user[0].checked);
    EXPECT_EQ(user[0].command, 1000);
    // A single & in a Windows menu text marks the next letter as its shortcut and is not drawn;
    // two of them show one.
    EXPECT_EQ(user[1].text, "Rock && Roll");
    EXPECT_TRUE(user[1].checked);
    EXPECT_EQ(user[1].command, 1001);
    for (const MenuEntry& entry : submenu(menu, 0).submenu) EXPECT_FALSE(entry.checked) << "a user kit is current";

    // The answer was factory kit 8.
    EXPECT_EQ(controller->presetIndex(), 7);
    EXPECT_TRUE(controller->userPreset.name.empty());
}

TEST_F(EditorKits, MenuCarriesOutTheChosenEntry)
{
    writeKit("first.drumkit", customSound());
    desktop.menuAnswers = {1000};
    editor->presetMenu();
    EXPECT_EQ(controller->userPreset.name, "first");
    EXPECT_EQ(value(paramId(2, Tone)), 0.123);

    // Out-of-range commands do nothing.
    for (int command : {120, 1001, 4, 99}) {
        desktop.menuAnswers = {command};
        editor->presetMenu();
        EXPECT_EQ(controller->userPreset.name, "first") << command;
    }

    desktop.menuAnswers = {3};
    editor->presetMenu();
    ASSERT_EQ(desktop.shownFolders.size(), 1u);
    EXPECT_EQ(desktop.shownFolders[0], presetsFolder());

    desktop.menuAnswers = {2};
    editor->presetMenu();
    ASSERT_EQ(desktop.dialogs.size(), 1u);
    EXPECT_FALSE(desktop.dialogs[0].save);
}

// The arrows walk one ring: factory kits 0 to 19, then the user files by name, then kit 0 again.
// With Alpha and Beta present, a step on from 19 reaches Alpha, one on from Beta reaches 0, and
// one back from 0 reaches Beta.
TEST_F(EditorKits, StepRunsThroughFactoryKitsAndUserFilesAndWraps)
{
    struct Case {
        bool withFiles;
        const char* startUserFile;  // nullptr: start at factory kit startFactory
        int startFactory;
        int direction;
        int expectedFactory;        // -1: expect the user file
        const char* expectedUserFile;
    };
    const Case cases[] = {
        {false, nullptr, 19, +1, 0, nullptr},  {false, nullptr, 0, -1, 19, nullptr},
        {false, nullptr, 5, +1, 6, nullptr},   {true, nullptr, 19, +1, -1, "Alpha"},
        {true, "Beta", 0, +1, 0, nullptr},     {true, nullptr, 0, -1, -1, "Beta"},
        {true, "Alpha", 0, +1, -1, "Beta"},    {true, "Alpha", 0, -1, 19, nullptr},
    };
    for (const Case& c : cases) {
        // The cases share one folder, so each clears it and writes just the files it wants. Beta
        // is written before Alpha, so that the order of creation cannot pass for the order by
        // name.
        std::filesystem::remove_all(presetsFolder());
        if (c.withFiles) {
            writeKit("Beta.drumkit", customSound());
            SoundValues other = customSound();
            other[paramId(5, Snap)] = 0.9;
            writeKit("Alpha.drumkit", other);
        }
        if (c.startUserFile != nullptr)
            editor->loadFile(presetsFolder() / (std::string(c.startUserFile) + ".drumkit"));
        else
            controller->loadPreset(c.startFactory);

        editor->stepPreset(c.direction);
        if (c.expectedFactory >= 0) {
            EXPECT_TRUE(controller->userPreset.name.empty());
            EXPECT_EQ(controller->presetIndex(), c.expectedFactory);
        } else {
            EXPECT_EQ(controller->userPreset.name, c.expectedUserFile);
        }
    }
    EXPECT_TRUE(desktop.warnings.empty());
}

#ifndef _WIN32
// Where case counts, "Kit.drumkit" and "Kit.DRUMKIT" are two files with the
// same kit name: stepping on from the second must not land on it again.
TEST_F(EditorKits, StepVisitsFilesThatShareAKitNameOnce)
{
    const std::pair<const char*, double> files[] = {{"Kit.drumkit", 0.11}, {"Kit.DRUMKIT", 0.22}, {"Zed.drumkit", 0.33}};
    for (const auto& [file, tone] : files) writeKit(file, soundWithTone(tone));
    // Kit 19 is the last factory kit, so three steps forward should take in the three files.
    // Looking up the current file by its kit name alone could find the first Kit again and visit a
    // file twice.
    controller->loadPreset(19);
    std::vector<double> visited;
    for (std::size_t step = 0; step < std::size(files); ++step) {
        editor->stepPreset(+1);
        visited.push_back(value(paramId(2, Tone)));
    }
    // Which of the two Kit files comes first is left open, so the values are sorted before they
    // are compared.
    std::sort(visited.begin(), visited.end());
    EXPECT_EQ(visited, (std::vector<double>{0.11, 0.22, 0.33}));
    EXPECT_TRUE(desktop.warnings.empty());
}
#endif

// Kit files A, B and C with B unloadable (a name of one space sorts first):
// one arrow press gets past B, after B's warning, instead of staying put and
// trying B again on every press.
TEST_F(EditorKits, StepPassesOverAFileThatCannotBeLoaded)
{
    constexpr const char* damagedText = "The preset is damaged (checksum mismatch).";
    constexpr const char* refusedText = "Invalid preset name or settings. The current sound was kept.";
    struct Case {
        const char* broken;   // B's file name
        bool damaged;         // its bytes are damaged; else its name is refused
        const char* start;    // a user kit, or "" for the last factory kit
        int direction;
        const char* reached;  // a user kit, or "" for the last factory kit
        const char* warning;
    };
    // Going back from A, the refused name comes up before A's other neighbour, so passing over it
    // leads to factory kit 19. Going forward from 19 it comes up first, and A is next.
    const Case cases[] = {
        {"B.drumkit", true, "A", +1, "C", damagedText},
        {"B.drumkit", true, "C", -1, "A", damagedText},
        {" .drumkit", false, "A", -1, "", refusedText},
        {" .drumkit", false, "", +1, "A", refusedText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.broken + "' from '" + c.start + "'");
        std::filesystem::remove_all(presetsFolder());
        writeKit("A.drumkit", soundWithTone(0.11));
        const std::filesystem::path broken = writeKit(c.broken, soundWithTone(0.22));
        if (c.damaged) damage(broken);
        writeKit("C.drumkit", soundWithTone(0.33));
        // An empty start means the last factory kit. The check below fits both kinds, since the
        // user name is empty while a factory kit is loaded.
        if (*c.start != 0)
            editor->loadFile(presetsFolder() / (std::string(c.start) + ".drumkit"));
        else
            controller->loadPreset(19);
        ASSERT_EQ(controller->userPreset.name, c.start);
        // Clears whatever loading the start kit may have shown, so that the single warning
        // expected later belongs to the step.
        desktop.warnings.clear();

        editor->stepPreset(c.direction);
        EXPECT_EQ(controller->userPreset.name, c.reached);
        if (*c.reached == 0) {
            EXPECT_EQ(controller->presetIndex(), 19);
        }
        ASSERT_EQ(desktop.warnings.size(), 1u);
        EXPECT_EQ(desktop.warnings[0].text, c.warning);
    }
}

// A kit with no place in the ring has no neighbours, so either direction goes to factory kit 0,
// whether or not other user files exist.
TEST_F(EditorKits, StepFromAKitInNeitherListGoesToTheFirstFactoryKit)
{
    struct Case {
        bool keepOtherFile;
        int direction;
    };
    for (const Case& c : {Case{false, +1}, Case{false, -1}, Case{true, +1}, Case{true, -1}}) {
        std::filesystem::remove_all(presetsFolder());
        const std::filesystem::path gone = writeKit("Gone.drumkit", customSound());
        if (c.keepOtherFile) writeKit("Other.drumkit", customSound());
        editor->loadFile(gone);
        ASSERT_EQ(controller->userPreset.name, "Gone");
        // Deleted after loading: the name stays current in the controller, while the folder no
        // longer holds a file for it.
        std::filesystem::remove(gone);

        editor->stepPreset(c.direction);
        EXPECT_TRUE(controller->userPreset.name.empty());
        EXPECT_EQ(controller->presetIndex(), 0);
    }

    // A modified sound that matches no factory kit.
    std::filesystem::remove_all(presetsFolder());
    // presetIndex reports -1 for a sound that no factory kit has. A step back from there gives 0,
    // not 19 as it would from kit 0.
    controller->applySound(customSound());
    ASSERT_EQ(controller->presetIndex(), -1);
    editor->stepPreset(-1);
    EXPECT_EQ(controller->presetIndex(), 0);
}

TEST_F(EditorKits, StepWithoutAPresetFolderStillStepsFactoryKits)
{
    // Without the application-data folder there are no user files to list. The step warns once and
    // still goes on among the factory kits, from 2 to 3.
    desktop.hasApplicationData = false;
    controller->loadPreset(2);
    editor->stepPreset(+1);
    EXPECT_EQ(controller->presetIndex(), 3);
    ASSERT_EQ(desktop.warnings.size(), 1u);
    EXPECT_EQ(desktop.warnings[0].text, "Cannot locate your Windows user folder.");
    EXPECT_EQ(desktop.warnings[0].caption, caption);
}

// A user kit's name wins over the factory kit's, and a sound with neither gets My Kit. Each of the
// nine characters that Windows forbids in a file name becomes a dash, while the two UTF-8 bytes of
// the accented letter pass unchanged.
TEST_F(EditorKits, SaveDialogSuggestsANameFromTheCurrentKit)
{
    struct Case {
        const char* userName;  // empty: a factory kit or a custom sound
        bool custom;
        const char* suggested;
    };
    const Case cases[] = {
        {"", false, "01 - Heavy 80s Toms.drumkit"},
        {"", true, "My Kit.drumkit"},
        {"a<b>c:d\"e/f\\g|h?i*j", false, "a-b-c-d-e-f-g-h-i-j.drumkit"},
        {"Caf\xC3\xA9 Beats", false, "Caf\xC3\xA9 Beats.drumkit"},
    };
    for (const Case& c : cases) {
        // The order matters: loading kit 0 replaces what the case before left, applySound then
        // swaps in a sound that is not kit 0's, and the name is set last so that the calls before
        // it cannot clear it.
        controller->loadPreset(0);
        if (c.custom) controller->applySound(customSound());
        controller->userPreset.name = c.userName;
        desktop.dialogs.clear();
        editor->fileDialog(true);
        ASSERT_EQ(desktop.dialogs.size(), 1u);
        EXPECT_EQ(desktop.dialogs[0].suggestedName, c.suggested);
    }
    EXPECT_TRUE(desktop.warnings.empty()) << "a cancel shows nothing";
}

// Saving may name a new file and must ask before it replaces one; loading needs a file that exists
// and has nothing to overwrite. The other settings are the same for both.
TEST_F(EditorKits, DialogsAskWithTheirTitlesFiltersAndFlags)
{
    editor->fileDialog(true);
    editor->fileDialog(false);
    ASSERT_EQ(desktop.dialogs.size(), 2u);
    const FileDialogRequest& save = desktop.dialogs[0];
    const FileDialogRequest& load = desktop.dialogs[1];
    EXPECT_TRUE(save.save);
    EXPECT_EQ(save.title, "Save Veltrane 1.4 preset - choose a name");
    EXPECT_EQ(load.title, "Load Veltrane 1.4 preset");
    EXPECT_TRUE(load.suggestedName.empty());
    for (const FileDialogRequest* r : {&save, &load}) {
        EXPECT_EQ(r->filterName, "Veltrane 1.4 presets (*.drumkit)");
        EXPECT_EQ(r->filterPattern, "*.drumkit");
        EXPECT_EQ(r->folder, presetsFolder());
        EXPECT_EQ(r->defaultExtension, "drumkit");
        EXPECT_TRUE(r->pathMustExist);
        // A plug-in usually runs in its host's process and shares its working folder, which a
        // Windows file dialog can otherwise change.
        EXPECT_TRUE(r->keepWorkingFolder);
        EXPECT_TRUE(r->hideReadOnly);
    }
    EXPECT_TRUE(save.overwritePrompt);
    EXPECT_FALSE(save.fileMustExist);
    EXPECT_FALSE(load.overwritePrompt);
    EXPECT_TRUE(load.fileMustExist);
}

TEST_F(EditorKits, SavingWritesTheKitUnderTheFileNameAndRemembersIt)
{
    controller->applySound(customSound());
    const std::filesystem::path path = presetsFolder() / "Kit A.drumkit";
    desktop.dialogAnswers = {chosen(path)};
    editor->fileDialog(true);

    // Stops here on a warning, since no stored kit could be expected then. warnings[0] is read
    // just when the check fails, and then the list has an element.
    ASSERT_TRUE(desktop.warnings.empty()) << desktop.warnings[0].text;
    // The kit is read back from disk, because the controller's own state could look right even if
    // the file were wrong.
    UserPreset stored;
    std::string error;
    ASSERT_TRUE(readPresetFile(path, stored, error)) << error;
    EXPECT_EQ(stored.name, "Kit A");
    EXPECT_EQ(stored.values[paramId(2, Tone)], 0.123);
    EXPECT_EQ(controller->userPreset.name, "Kit A");
    EXPECT_EQ(controller->presetTitle(), "Kit A");
}

TEST_F(EditorKits, AnotherExtensionIsRefusedAndNothingIsWritten)
{
    struct Case {
        bool save;
        const char* file;
    };
    // The last extension counts, so Kit.drumkit.bak is refused too. The loading case names a file
    // that does not exist, yet the warning is about the extension: that check comes before the
    // file is read.
    for (const Case& c : {Case{true, "Kit.txt"}, Case{true, "Kit.drumkit.bak"}, Case{false, "Kit.txt"}}) {
        desktop.warnings.clear();
        const std::filesystem::path path = presetsFolder() / c.file;
        desktop.dialogAnswers = {chosen(path)};
        editor->fileDialog(c.save);
        ASSERT_EQ(desktop.warnings.size(), 1u) << c.file;
        EXPECT_EQ(desktop.warnings[0].text, "Please use the .drumkit file extension.");
        EXPECT_EQ(desktop.warnings[0].caption, caption);
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    EXPECT_TRUE(controller->userPreset.name.empty());
}

TEST_F(EditorKits, DialogFailureIsShownButACancelIsNot)
{
    // The answers are taken in order: the loading dialog fails and the saving one is cancelled.
    // One warning for two dialogs shows that the cancel stayed silent.
    desktop.dialogAnswers = {FileDialogResult{Outcome::Failed, {}}, FileDialogResult{Outcome::Cancelled, {}}};
    editor->fileDialog(false);
    editor->fileDialog(true);
    ASSERT_EQ(desktop.warnings.size(), 1u);
    EXPECT_EQ(desktop.warnings[0].text, "The file dialog could not be opened.");
}

TEST_F(EditorKits, LoadingTakesTheFileNameAsTheKitName)
{
    const std::filesystem::path path = writeKit("Loud Kit.drumkit", customSound());
    desktop.dialogAnswers = {chosen(path)};
    editor->fileDialog(false);
    // Renaming a kit file outside the editor thus renames the kit.
    EXPECT_EQ(controller->userPreset.name, "Loud Kit") << "not the name stored inside";
    EXPECT_EQ(value(paramId(2, Tone)), 0.123);
    EXPECT_EQ(desktop.invalidations, 1);
}

// The two files are refused for different reasons: the first has sound contents but a name that is
// not accepted, the second an acceptable name but a changed byte. Both must leave kit 3 loaded.
TEST_F(EditorKits, ARejectedKitKeepsTheSound)
{
    controller->loadPreset(3);
    const SoundValues before = controller->soundValues();

    // A name of spaces only is not a kit name.
    const std::filesystem::path spaces = writeKit("   .drumkit", customSound());
    editor->loadFile(spaces);
    ASSERT_EQ(desktop.warnings.size(), 1u);
    EXPECT_EQ(desktop.warnings[0].text, "Invalid preset name or settings. The current sound was kept.");
    EXPECT_EQ(desktop.warnings[0].caption, caption);
    EXPECT_TRUE(sameSound(controller->soundValues(), before));
    EXPECT_TRUE(controller->userPreset.name.empty());

    // A damaged file is refused by the reader with its own message.
    const std::filesystem::path damaged = writeKit("Damaged.drumkit", customSound());
    damage(damaged);
    clearCalls();
    editor->loadFile(damaged);
    ASSERT_EQ(desktop.warnings.size(), 2u);
    EXPECT_EQ(desktop.warnings[1].text, "The preset is damaged (checksum mismatch).");
    EXPECT_TRUE(edits().empty());
    EXPECT_EQ(controller->presetIndex(), 3);
}

TEST_F(EditorKits, FolderProblemsAreShown)
{
    // The preset folder cannot be made where a file is in the way.
    std::ofstream(appData.path() / "Orrel Audio") << "in the way";
    // Both commands need the folder and each reports the failure, hence two warnings. The menu
    // still opens, with a grayed line in place of the user kits.
    editor->openPresetFolder();
    editor->presetMenu();
    ASSERT_EQ(desktop.warnings.size(), 2u);
    EXPECT_EQ(desktop.warnings[0].text, "Cannot create your user preset folder.");
    EXPECT_TRUE(desktop.shownFolders.empty());
    const std::vector<MenuEntry>& user = submenu(desktop.menus.at(0), 1).submenu;
    EXPECT_TRUE(user.at(0).grayed);

    // With the obstacle gone the folder can be made; now it is the desktop that fails to show it.
    // The request is recorded even so, which lets the path be checked.
    std::filesystem::remove(appData.path() / "Orrel Audio");
    desktop.warnings.clear();
    desktop.folderShows = false;
    editor->openPresetFolder();
    ASSERT_EQ(desktop.warnings.size(), 1u);
    EXPECT_EQ(desktop.warnings[0].text, "Cannot open the preset folder in Explorer.");
    EXPECT_EQ(desktop.shownFolders.at(0), presetsFolder());
}

TEST_F(EditorKits, HeaderZonesRunTheKitCommands)
{
    controller->loadPreset(10);
    editor->pointerPressed(820, 40);  // "<"
    EXPECT_EQ(controller->presetIndex(), 9);
    // This point and the next are opposite corners of the same arrow, so the kit goes from 9 back
    // to 10 and on to 11.
    editor->pointerPressed(846, 69);  // ">"
    editor->pointerPressed(879, 26);
    EXPECT_EQ(controller->presetIndex(), 11);
    editor->pointerPressed(600, 50);  // the kit name opens the menu
    EXPECT_EQ(desktop.menus.size(), 1u);
    editor->pointerPressed(650, 80);  // SAVE AS...
    editor->pointerPressed(760, 95);  // LOAD...
    ASSERT_EQ(desktop.dialogs.size(), 2u);
    EXPECT_TRUE(desktop.dialogs[0].save);
    EXPECT_FALSE(desktop.dialogs[1].save);
    editor->pointerPressed(809, 74);  // FOLDER
    EXPECT_EQ(desktop.shownFolders.size(), 1u);
    EXPECT_EQ(desktop.invalidations, 5) << "three steps, and the menu repaints twice";
}

// On Windows a menu, dialog or message box dispatches messages while it is
// open, so the host may remove the view (closing its window) and even release
// it before the call returns. The press then finishes without the window:
// what needs no window still happens (a chosen file is saved), nothing more
// is shown, and the window is destroyed only once the press is done.
TEST_F(EditorKits, TheHostMayCloseTheViewDuringAMenuOrDialog)
{
    constexpr int saveAs = 1;
    struct Case {
        const char* name;
        int x, y;  // the press
        std::deque<int> menuAnswers;
        bool released;
        bool attachedAgain;  // and removed again, all inside the one call
        // Whether the save dialog opens, and with it whether the file is written. When the view
        // goes during the menu, Save as is still the answer but no dialog may follow; when it goes
        // during the dialog, the path chosen there is saved.
        bool dialogShown;
    };
    const std::vector<Case> cases = {
        {"the kit menu, Save as chosen", 600, 50, {saveAs}, false, false, false},
        {"the kit menu, Save as chosen, view released", 600, 50, {saveAs}, true, false, false},
        {"the kit menu, view attached and removed again", 600, 50, {saveAs}, false, true, false},
        {"the save dialog", 650, 80, {}, false, false, true},
        {"the save dialog, view released", 650, 80, {}, true, false, true},
        {"the save dialog, view attached and removed again", 650, 80, {}, false, true, true},
    };
    const std::filesystem::path path = presetsFolder() / "Closing.drumkit";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(path);
        desktop.dialogs.clear();
        desktop.menuAnswers = c.menuAnswers;
        // Scripted for the menu cases as well: a dialog opened there by mistake would write the
        // file, and the check for it below would fail.
        desktop.dialogAnswers = {chosen(path)};
        const int closedBefore = desktop.windowsClosed;
        Editor* const view = editor;
        // Plays the host while the menu or dialog is open. The windows given up here must not be
        // destroyed yet, and the release comes last because view may be used only until then.
        desktop.duringModal = [&] {
            // Static so that its address, which is all that serves as the parent here, stays valid
            // after this function returns.
            static int otherParent = 0;
            view->removed();
            if (c.attachedAgain) {
                ASSERT_EQ(view->attached(&otherParent, "HWND"), Steinberg::kResultTrue);
                view->removed();
            }
            EXPECT_EQ(desktop.windowsClosed, closedBefore) << "destroyed under the running call";
            if (c.released) view->release();
        };
        if (c.released) editor = nullptr;  // the host's release was the last reference
        view->pointerPressed(c.x, c.y);

        // Attaching again made a second window, so two are due once the press has returned.
        EXPECT_EQ(desktop.windowsClosed, closedBefore + (c.attachedAgain ? 2 : 1));
        EXPECT_EQ(desktop.dialogs.size(), c.dialogShown ? 1u : 0u);
        EXPECT_EQ(std::filesystem::exists(path), c.dialogShown);
        EXPECT_TRUE(desktop.warnings.empty());
        // The next case needs an attached view: a new editor where the host released the old one,
        // otherwise the same one attached once more.
        if (editor == nullptr) editor = new Editor(controller);
        attach();
    }
}

}  // namespace
}  // namespace drums::testing
