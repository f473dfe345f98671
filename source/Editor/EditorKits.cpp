// Kit commands: the kit menu, stepping through factory and user kits, the
// save and load dialogs, and the user preset folder.
#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "Editor/Editor.h"
#include "Plugin/Controller.h"
#include "UserPresets/PresetFiles.h"
#include "factory_kits/FactoryKits.h"

namespace drums {

namespace {

constexpr const char* messageCaption = "Veltrane 1.4 - Presets";
constexpr const char* kitExtension = ".drumkit";

enum KitCommand : int {
    SaveAsCommand = 1,
    LoadFileCommand = 2,
    OpenFolderCommand = 3,
    FirstFactoryCommand = 100,
    FirstUserCommand = 1000,
};

int factoryCount()
{
    return static_cast<int>(presets().size());
}

std::string factoryName(int index)
{
    return std::string(presets()[static_cast<std::size_t>(index)].name);
}

// Menus take "&" as a mnemonic mark; doubling shows it as itself.
std::string menuText(const std::string& name)
{
    std::string text;
    for (char c : name) {
        text += c;
        if (c == '&') text += '&';
    }
    return text;
}

// Control characters and the nine characters file names cannot hold become "-".
std::string fileNameFrom(std::string name)
{
    static const std::string forbidden = "<>:\"/\\|?*";
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 32 || forbidden.find(c) != std::string::npos) c = '-';
    return name + kitExtension;
}

}  // namespace

// Every kit command below may follow a menu, dialog or message box whose
// modal loop let the host close the window: each checks that it is still
// there before it asks the window for anything.
bool Editor::presetFolder(std::filesystem::path& folder)
{
    std::filesystem::path appData;
    if (!window) return false;
    if (!window->applicationDataFolder(appData)) {
        presetError(window->dataFolderMissingText());
        return false;
    }
    const std::filesystem::path presetsFolder = appData / "Orrel Audio" / "Veltrane 1.4" / "Presets";
    std::error_code error;
    std::filesystem::create_directories(presetsFolder, error);
    if (error) {
        presetError("Cannot create your user preset folder.");
        return false;
    }
    folder = presetsFolder;
    return true;
}

void Editor::presetError(const std::string& message)
{
    if (window) window->warning(message, messageCaption);
}

void Editor::openPresetFolder()
{
    std::filesystem::path folder;
    if (!presetFolder(folder)) return;
    if (!window->showFolder(folder)) presetError(window->folderNotShownText());
}

// The user's kit files, read afresh; empty when the folder cannot be had. A
// listing error is shown and what was listed is still used.
std::vector<PresetFile> Editor::userKitFiles()
{
    std::filesystem::path folder;
    if (!presetFolder(folder)) return {};
    std::string error;
    std::vector<PresetFile> files = listPresetFiles(folder, error);
    if (!error.empty()) presetError(error);
    return files;
}

void Editor::presetMenu()
{
    const std::vector<PresetFile> files = userKitFiles();
    if (!window) return;
    const std::string& userName = controller->userPreset.name;
    const int current = userName.empty() ? controller->presetIndex() : -1;

    std::vector<MenuEntry> factory;
    for (int i = 0; i < factoryCount(); ++i)
        factory.push_back(MenuEntry::item(factoryName(i), FirstFactoryCommand + i, i == current));

    std::vector<MenuEntry> user;
    if (files.empty()) user.push_back(MenuEntry::grayedItem("No presets yet - use SAVE AS..."));
    for (std::size_t k = 0; k < files.size(); ++k)
        user.push_back(MenuEntry::item(menuText(files[k].name), FirstUserCommand + static_cast<int>(k),
                                       files[k].name == userName));

    const std::vector<MenuEntry> root{MenuEntry::popup("FACTORY PRESETS", std::move(factory)),
                                      MenuEntry::popup("USER PRESETS", std::move(user)),
                                      MenuEntry::separator(),
                                      MenuEntry::item("Save as...", SaveAsCommand),
                                      MenuEntry::item("Load file...", LoadFileCommand),
                                      MenuEntry::item("Open user preset folder", OpenFolderCommand)};
    const int result = popupMenuAt(root, 478, 72);

    const int fileCount = static_cast<int>(files.size());
    if (result >= FirstFactoryCommand && result < FirstFactoryCommand + factoryCount())
        controller->loadPreset(result - FirstFactoryCommand);
    else if (result >= FirstUserCommand && result < FirstUserCommand + fileCount)
        loadFile(files[static_cast<std::size_t>(result - FirstUserCommand)].path);
    else if (result == SaveAsCommand)
        fileDialog(true);
    else if (result == LoadFileCommand)
        fileDialog(false);
    else if (result == OpenFolderCommand)
        openPresetFolder();
    repaint();
}

// The factory kits, then the user files, as one list that wraps around.
void Editor::stepPreset(int direction)
{
    const std::vector<PresetFile> files = userKitFiles();
    const int factory = factoryCount();
    const int total = factory + static_cast<int>(files.size());
    const std::string& userName = controller->userPreset.name;

    int current = -1;
    if (!userName.empty()) {
        if (files.empty()) {
            controller->loadPreset(0);
            return;
        }
        // Files can share a kit name (Kit.drumkit and Kit.DRUMKIT where case
        // counts); the one this window last loaded or saved is the current one.
        const auto named = [&userName](const PresetFile& file) { return file.name == userName; };
        auto found = std::find_if(files.begin(), files.end(),
                                  [&](const PresetFile& file) { return named(file) && file.path == userKitFile; });
        if (found == files.end()) found = std::find_if(files.begin(), files.end(), named);
        if (found != files.end()) current = factory + static_cast<int>(found - files.begin());
    } else {
        current = controller->presetIndex();
    }
    // A kit that is in neither list steps to the first factory kit. A file
    // that cannot be loaded is passed over after its warning: stopping at it
    // would leave the sound where it was, and the next press would try the
    // same file again. A factory kit always loads, so this ends.
    int next = current < 0 ? 0 : (current + direction + total) % total;
    while (next >= factory && !loadFile(files[static_cast<std::size_t>(next - factory)].path))
        next = (next + direction + total) % total;
    if (next < factory) controller->loadPreset(next);
}

std::string Editor::suggestedFileName()
{
    std::string base = controller->userPreset.name;
    if (base.empty()) {
        const int index = controller->presetIndex();
        base = index >= 0 ? factoryName(index) : "My Kit";
    }
    return fileNameFrom(base);
}

void Editor::fileDialog(bool save)
{
    std::filesystem::path folder;
    if (!presetFolder(folder)) return;

    FileDialogRequest request;
    request.save = save;
    request.title = save ? "Save Veltrane 1.4 preset - choose a name" : "Load Veltrane 1.4 preset";
    request.filterName = "Veltrane 1.4 presets (*.drumkit)";
    request.filterPattern = "*.drumkit";
    request.folder = folder;
    request.suggestedName = save ? suggestedFileName() : std::string();
    request.defaultExtension = "drumkit";
    request.overwritePrompt = save;
    request.pathMustExist = true;
    request.fileMustExist = !save;
    request.keepWorkingFolder = true;
    request.hideReadOnly = true;

    if (!window) return;
    const FileDialogResult result = window->fileDialog(request);
    if (result.outcome == FileDialogResult::Outcome::Failed) presetError("The file dialog could not be opened.");
    if (result.outcome != FileDialogResult::Outcome::Chosen) return;
    if (!presetExtension(result.path)) {
        presetError("Please use the .drumkit file extension.");
        return;
    }
    if (save)
        saveKit(result.path);
    else
        loadFile(result.path);
}

// The file name is the kit's name.
void Editor::saveKit(const std::filesystem::path& path)
{
    UserPreset preset;
    if (!presetNameOf(path, preset.name)) {
        presetError("Cannot save this preset file.");
        return;
    }
    preset.values = controller->soundValues();
    std::string error;
    if (!writePresetFile(path, preset, error)) {
        presetError(error);
        return;
    }
    controller->rememberUserPreset(preset);
    userKitFile = path;
    repaint();
}

bool Editor::loadFile(const std::filesystem::path& path)
{
    UserPreset preset;
    preset.values = defaults();
    std::string error;
    if (!readPresetFile(path, preset, error)) {
        presetError(error);
        return false;
    }
    // The file name is the kit's name, whatever name the file holds.
    if (!presetNameOf(path, preset.name)) {
        presetError("Cannot read this preset file.");
        return false;
    }
    const bool loaded = controller->loadUserPreset(preset);
    if (loaded)
        userKitFile = path;
    else
        presetError("Invalid preset name or settings. The current sound was kept.");
    repaint();
    return loaded;
}

}  // namespace drums
