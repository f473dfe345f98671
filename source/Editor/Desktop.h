// What the editor asks of the desktop it runs on: repaints, the pointer, the
// refresh timer, pop-up menus, message boxes, file dialogs and the user's
// folders. One implementation per platform (its editor window); tests script
// one. All text is UTF-8; a platform converts at its own calls.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace drums {

struct MenuEntry {
    enum class Kind { Item, Separator, Submenu };
    Kind kind = Kind::Item;
    // Shown with the Windows menu convention: "&&" shows one ampersand, a
    // single "&" underlines the next character.
    std::string text;
    int command = 0;  // returned when chosen; items only
    bool checked = false;
    bool grayed = false;  // shown but cannot be chosen
    std::vector<MenuEntry> submenu;  // Kind::Submenu only

    static MenuEntry item(std::string text, int command, bool checked = false);
    static MenuEntry grayedItem(std::string text);
    static MenuEntry separator();
    static MenuEntry popup(std::string text, std::vector<MenuEntry> entries);
};

struct FileDialogRequest {
    bool save = false;             // the save dialog, else the open dialog
    std::string title;
    std::string filterName;        // e.g. "Veltrane 1.4 presets (*.drumkit)"
    std::string filterPattern;     // e.g. "*.drumkit"
    std::filesystem::path folder;  // where the dialog starts
    std::string suggestedName;     // pre-filled file name; empty for none
    std::string defaultExtension;  // appended to a name typed without one, no dot
    bool overwritePrompt = false;  // ask before choosing an existing file
    bool pathMustExist = false;
    bool fileMustExist = false;
    bool keepWorkingFolder = false;  // the dialog leaves the process's current folder alone
    bool hideReadOnly = false;       // no "open as read-only" box
};

struct FileDialogResult {
    enum class Outcome { Chosen, Cancelled, Failed };
    Outcome outcome = Outcome::Cancelled;
    std::filesystem::path path;  // Chosen only
};

class Desktop {
public:
    virtual ~Desktop() = default;

    // Repaint the whole window soon (no erase).
    virtual void invalidate() = 0;
    // Keep sending pointer moves and the release here even outside the window.
    virtual void capturePointer() = 0;
    virtual void releasePointer() = 0;
    // Send one "pointer left" event when the pointer leaves the window.
    virtual void requestLeaveNotice() = 0;
    // Whether a Shift key is held right now.
    virtual bool shiftDown() = 0;
    // The 50 ms refresh timer that drives Editor::timerTick.
    virtual void startRefreshTimer() = 0;
    virtual void stopRefreshTimer() = 0;

    // Shows a pop-up menu with its top-left corner at window pixel (x, y) and
    // waits; returns the command of the chosen item, 0 when none was chosen.
    virtual int popupMenu(const std::vector<MenuEntry>& entries, int x, int y) = 0;
    // A warning message box with an OK button, owned by the window; returns
    // when the user closes it.
    virtual void warning(const std::string& text, const std::string& caption) = 0;
    virtual FileDialogResult fileDialog(const FileDialogRequest& request) = 0;
    // The user's roaming application-data folder (created if missing); false
    // when it cannot be found.
    virtual bool applicationDataFolder(std::filesystem::path& folder) = 0;
    // Opens a folder in the file manager; false when that fails.
    virtual bool showFolder(const std::filesystem::path& folder) = 0;

    // What the editor says when those two fail, in this desktop's own words.
    virtual const char* dataFolderMissingText() const { return "Cannot locate your Windows user folder."; }
    virtual const char* folderNotShownText() const { return "Cannot open the preset folder in Explorer."; }
};

}  // namespace drums
