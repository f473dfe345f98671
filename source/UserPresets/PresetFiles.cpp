#include "UserPresets/PresetFiles.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <string>
#include <system_error>

#include "UserPresets/AtomicFile.h"

namespace drums {
namespace fs = std::filesystem;
namespace {

constexpr int maxTemporaryAttempts = 64;

// One counter for the whole process, so concurrent saves never pick the same
// temporary name.
std::atomic<std::uint32_t> saveSerial{0};

// File systems hold names of at most 255 units (bytes here, UTF-16 units on
// Windows); a kit whose name is that long must still get a temporary file.
constexpr std::size_t longestFileName = 255;

// The last position at or before `at` where no character is cut in two: not
// inside a UTF-8 sequence, nor between the halves of a UTF-16 surrogate pair.
std::size_t characterStart(const fs::path::string_type& name, std::size_t at)
{
    const auto continues = [](auto unit) {
        const auto code = static_cast<std::uint32_t>(unit);
        return sizeof unit == 1 ? (code & 0xC0u) == 0x80u : (code & 0xFC00u) == 0xDC00u;
    };
    while (at > 0 && at < name.size() && continues(name[at])) --at;
    return at;
}

bool fail(std::string& message, const char* text)
{
    message = text;
    return false;
}

unsigned char foldAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

std::string foldedAscii(std::string text)
{
    for (char& c : text) c = static_cast<char>(foldAscii(static_cast<unsigned char>(c)));
    return text;
}

bool foldedLess(const std::string& a, const std::string& b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return foldAscii(static_cast<unsigned char>(x)) < foldAscii(static_cast<unsigned char>(y));
    });
}

bool readWholeFile(const fs::path& path, std::vector<unsigned char>& bytes, std::string& message)
{
    // Only a regular file has a size to read up to; opening a named pipe
    // would wait for a writer.
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error || !fs::exists(status)) return fail(message, "Cannot open this preset file.");
    if (!fs::is_regular_file(status)) return fail(message, "The preset file is too large or unreadable.");
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return fail(message, "Cannot open this preset file.");
    const std::streamoff size = in.tellg();
    if (size < 0 || size > static_cast<std::streamoff>(presetMaxBytes))
        return fail(message, "The preset file is too large or unreadable.");
    bytes.resize(static_cast<std::size_t>(size));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), size);
    if (!in || in.gcount() != size) return fail(message, "Cannot read the complete preset file.");
    return true;
}

// Regular files, and links that resolve to regular files.
bool isRegularFile(const fs::directory_entry& entry)
{
    std::error_code error;
    return entry.is_regular_file(error);
}

// `temporary` names the file of the current attempt, and is cleared when that
// name belongs to someone else, so that a clean-up never deletes a file that
// this save did not create.
bool saveAttempts(const fs::path& target, const std::vector<unsigned char>& bytes, fs::path& temporary,
                  std::string& message)
{
    for (int attempt = 0; attempt < maxTemporaryAttempts; ++attempt) {
        temporary = temporaryPath(target, saveSerial.fetch_add(1));
        switch (saveThroughTemporary(temporary, target, bytes)) {
            case TemporaryOutcome::Saved: return true;
            case TemporaryOutcome::NameTaken: temporary.clear(); continue;
            case TemporaryOutcome::CannotCreate:
                return fail(message, "Cannot save in this folder. Choose a writable location.");
            case TemporaryOutcome::CannotFinish:
                return fail(message, "Cannot finish saving. The previous preset was preserved.");
        }
    }
    return fail(message, "Cannot create a temporary preset file.");
}

}  // namespace

fs::path temporaryPath(const fs::path& target, std::uint32_t serial)
{
    const fs::path suffix = ".tmp-" + std::to_string(currentProcessId()) + "-" + std::to_string(serial);
    fs::path::string_type name = target.filename().native();
    const std::size_t room = longestFileName - std::min(longestFileName, suffix.native().size());
    if (name.size() > room) name.resize(characterStart(name, room));
    return target.parent_path() / (name + suffix.native());
}

std::uint32_t upcomingSaveSerial() { return saveSerial.load(); }

bool presetExtension(const fs::path& path)
{
    try {
        return foldedAscii(path.extension().u8string()) == ".drumkit";
    } catch (...) {
        return false;  // an extension that has no UTF-8 form is not ours
    }
}

bool readPresetFile(const fs::path& path, UserPreset& preset, std::string& message)
{
    message.clear();
    try {
        std::vector<unsigned char> bytes;
        if (!readWholeFile(path, bytes, message)) return false;
        return decodePreset(bytes.data(), bytes.size(), preset, message);
    } catch (...) {
        return fail(message, "Cannot read this preset file.");
    }
}

bool writePresetFile(const fs::path& path, const UserPreset& preset, std::string& message)
{
    message.clear();
    fs::path temporary;
    try {
        std::vector<unsigned char> bytes;
        if (!encodePreset(preset, bytes, message)) return false;
        if (!path.has_filename()) return fail(message, "Choose a preset filename.");
        return saveAttempts(path, bytes, temporary, message);
    } catch (...) {
        std::error_code ignored;
        if (!temporary.empty()) fs::remove(temporary, ignored);
        return fail(message, "Cannot save this preset file.");
    }
}

bool presetNameOf(const std::filesystem::path& path, std::string& name)
{
    try {
        name = path.stem().u8string();
        return true;
    } catch (...) {
        return false;
    }
}

std::vector<PresetFile> listPresetFiles(const fs::path& folder, std::string& message)
{
    message.clear();
    std::vector<PresetFile> found;
    try {
        std::error_code error;
        fs::directory_iterator entry(folder, error);
        if (error) {
            message = "Cannot open the user preset folder.";
            return found;
        }
        while (entry != fs::directory_iterator()) {
            if (isRegularFile(*entry) && presetExtension(entry->path()))
                found.push_back({entry->path(), entry->path().stem().u8string()});
            entry.increment(error);
            if (error) {
                message = "Cannot read the complete user preset folder.";
                break;
            }
        }
        std::sort(found.begin(), found.end(),
                  [](const PresetFile& a, const PresetFile& b) { return foldedLess(a.name, b.name); });
    } catch (...) {
        message = "Cannot read the user preset folder.";
    }
    return found;
}

}  // namespace drums
