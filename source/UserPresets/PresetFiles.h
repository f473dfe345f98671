// Reading, atomically saving and listing .drumkit files.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "UserPresets/UserPreset.h"

namespace drums {

struct PresetFile {
    std::filesystem::path path;  // as the directory listing gave it
    std::string name;            // the stem, UTF-8
};

// True when the extension, ASCII-folded to lower case, is ".drumkit".
bool presetExtension(const std::filesystem::path& path);
// A kit's name from its file: the file name without its extension, in UTF-8;
// false when the name has no UTF-8 form (an unpaired surrogate on Windows).
bool presetNameOf(const std::filesystem::path& path, std::string& name);

// Reads and decodes one file; `preset` is untouched on failure.
bool readPresetFile(const std::filesystem::path& path, UserPreset& preset, std::string& message);

// Encodes `preset` and replaces the file at `path` atomically: the target is
// either the previous file or the complete new one, never a partial write.
bool writePresetFile(const std::filesystem::path& path, const UserPreset& preset, std::string& message);

// The kits of `folder`, sorted by ASCII-folded name. `message` is non-empty
// when anything went wrong; the entries found are still returned.
std::vector<PresetFile> listPresetFiles(const std::filesystem::path& folder, std::string& message);

}  // namespace drums
