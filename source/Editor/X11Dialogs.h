// The Linux desktop's own tools for what the editor window cannot draw itself:
// file dialogs and message boxes through zenity (else kdialog), the folder
// opened by xdg-open, and the per-user data folder. Programs are started with
// an argument list, never through a shell. No windowing headers here.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "Editor/Desktop.h"

namespace drums::x11 {

// While a tool runs, the caller's display connection is watched: `displayFd`
// becoming readable calls `pumpDisplay`, so the editor can repaint under the
// dialog. A negative fd watches nothing.
struct ToolWait {
    int displayFd = -1;
    std::function<void()> pumpDisplay;
};

// `owner` is the X window the dialog is kept above (0 for none).
FileDialogResult runFileDialog(const FileDialogRequest& request, unsigned long owner, const ToolWait& wait);

// false when no dialog tool could be started (the caller then shows the text
// itself).
bool runWarning(const std::string& text, const std::string& caption, unsigned long owner, const ToolWait& wait);

// Starts xdg-open on the folder without waiting for it; false when it cannot
// be started. The child is reaped later by reapFinishedTools.
bool openInFileManager(const std::filesystem::path& folder);
// Collects tools that were started without waiting and have ended.
void reapFinishedTools();

// $XDG_DATA_HOME when set and absolute, else ~/.local/share (the home from
// HOME, else the password database); false when no home can be found.
bool userDataFolder(std::filesystem::path& folder);

}  // namespace drums::x11
