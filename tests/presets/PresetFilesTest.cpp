#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "EncodedKit.h"
#include "TempFolder.h"
#include "UserPresets/AtomicFile.h"
#include "UserPresets/PresetFiles.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace drums {
namespace {

namespace fs = std::filesystem;
using presets_test::TempFolder;
using presets_test::encoded;
using Bytes = std::vector<unsigned char>;

const std::string cannotSaveHere = "Cannot save in this folder. Choose a writable location.";
const std::string cannotFinish = "Cannot finish saving. The previous preset was preserved.";

UserPreset kit(const std::string& name, double value)
{
    UserPreset preset{name, defaults()};
    for (ParamId id = 0; id < SoundParamCount; ++id) preset.values[id] = value;
    return preset;
}

std::string saveError(const fs::path& path, const UserPreset& preset)
{
    std::string message = "stale";
    const bool saved = writePresetFile(path, preset, message);
    EXPECT_EQ(saved, message.empty()) << message;
    return message;
}

std::string readError(const fs::path& path)
{
    UserPreset preset = kit("Untouched", 0.25);
    std::string message = "stale";
    const bool read = readPresetFile(path, preset, message);
    EXPECT_EQ(read, message.empty()) << message;
    if (!read) {
        EXPECT_EQ(preset.name, "Untouched");
    }
    return message;
}

TEST(PresetFiles, SaveAndReadBack)
{
    TempFolder folder;
    const fs::path target = folder / "Kit \xC3\xA9 \xE2\x9C\x93.drumkit";
    ASSERT_EQ(saveError(target, kit("First", 0.25)), "");
    ASSERT_EQ(saveError(target, kit("Second", 0.75)), "");

    UserPreset back;
    std::string message;
    ASSERT_TRUE(readPresetFile(target, back, message)) << message;
    EXPECT_EQ(back.name, "Second");
    EXPECT_EQ(back.values[100], 0.75);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"Kit \xC3\xA9 \xE2\x9C\x93.drumkit"});
}

TEST(PresetFiles, NothingIsWrittenForAnInvalidKit)
{
    TempFolder folder;
    EXPECT_EQ(saveError(folder / "bad.drumkit", kit("", 0.5)),
              "Use a non-empty name (up to 512 UTF-8 bytes), without control characters.");
    EXPECT_EQ(saveError(folder / "bad.drumkit", kit("Kit", 2)), "Invalid sound setting. The preset was not saved.");
    EXPECT_TRUE(folder.names().empty());
}

TEST(PresetFiles, PathWithoutFileName)
{
    TempFolder folder;
    fs::path withSeparator = folder.path();
    withSeparator += fs::path::preferred_separator;
    EXPECT_EQ(saveError(withSeparator, kit("Kit", 0.5)), "Choose a preset filename.");
    EXPECT_EQ(saveError(fs::path(), kit("Kit", 0.5)), "Choose a preset filename.");
    EXPECT_TRUE(folder.names().empty());
}

// The final move cannot replace a folder: the save must fail without touching
// what is there and without leaving its temporary file behind.
TEST(PresetFiles, FailedMoveKeepsTheTargetAndRemovesTheTemporaryFile)
{
    TempFolder folder;
    const fs::path target = folder / "Taken.drumkit";
    fs::create_directory(target);
    presets_test::writeBytes(target / "inside", {1, 2, 3});
    EXPECT_EQ(saveError(target, kit("Kit", 0.5)), cannotFinish);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"Taken.drumkit"});
    EXPECT_EQ(presets_test::readBytes(target / "inside"), (Bytes{1, 2, 3}));
}

#ifdef _WIN32
TEST(PresetFiles, LockedTargetIsPreserved)
{
    TempFolder folder;
    const fs::path target = folder / "Locked.drumkit";
    ASSERT_EQ(saveError(target, kit("Old", 0.25)), "");
    const Bytes old = presets_test::readBytes(target);
    const HANDLE lock = CreateFileW(target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    EXPECT_EQ(saveError(target, kit("New", 0.75)), cannotFinish);
    CloseHandle(lock);
    EXPECT_EQ(presets_test::readBytes(target), old);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"Locked.drumkit"});
}
#endif

TEST(PresetFiles, FolderThatCannotHoldFiles)
{
    TempFolder folder;
    presets_test::writeBytes(folder / "plain.txt", {1});
    EXPECT_EQ(saveError(folder / "plain.txt" / "Kit.drumkit", kit("Kit", 0.5)), cannotSaveHere);
    EXPECT_EQ(saveError(folder / "missing" / "Kit.drumkit", kit("Kit", 0.5)), cannotSaveHere);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"plain.txt"});
}

#ifndef _WIN32
TEST(PresetFiles, FolderWithoutWritePermission)
{
    if (::geteuid() == 0) GTEST_SKIP() << "root writes through permission bits; covered by FolderThatCannotHoldFiles";
    TempFolder folder;
    const fs::path locked = folder / "locked";
    fs::create_directory(locked);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(saveError(locked / "Kit.drumkit", kit("Kit", 0.5)), cannotSaveHere);
    fs::permissions(locked, fs::perms::owner_all);
    EXPECT_TRUE(fs::is_empty(locked));
}
#endif

#ifndef _WIN32
TEST(PresetFiles, SavingOverAKitKeepsItsPermissions)
{
    TempFolder folder;
    const fs::path target = folder / "Private.drumkit";
    for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0664}}) {
        ASSERT_EQ(saveError(target, kit("Old", 0.25)), "");
        ASSERT_EQ(::chmod(target.c_str(), mode), 0);
        ASSERT_EQ(saveError(target, kit("New", 0.75)), "");
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
    }
}
#endif

TEST(PresetFiles, TakenTemporaryNamesAreSkipped)
{
    TempFolder folder;
    const fs::path target = folder / "Kit.drumkit";
    const std::uint32_t next = upcomingSaveSerial();
    presets_test::writeBytes(temporaryPath(target, next), {7});
    presets_test::writeBytes(temporaryPath(target, next + 1), {8});
    EXPECT_EQ(saveError(target, kit("Kit", 0.5)), "");
    EXPECT_EQ(upcomingSaveSerial(), next + 3);
    EXPECT_EQ(presets_test::readBytes(target), encoded(kit("Kit", 0.5)));
    EXPECT_EQ(presets_test::readBytes(temporaryPath(target, next)), Bytes{7});
    EXPECT_EQ(presets_test::readBytes(temporaryPath(target, next + 1)), Bytes{8});
    EXPECT_EQ(folder.names().size(), 3u);
}

TEST(PresetFiles, GivesUpAfterSixtyFourTakenNames)
{
    TempFolder folder;
    const fs::path target = folder / "Kit.drumkit";
    const std::uint32_t next = upcomingSaveSerial();
    for (std::uint32_t s = 0; s < 64; ++s) presets_test::writeBytes(temporaryPath(target, next + s), {});
    EXPECT_EQ(saveError(target, kit("Kit", 0.5)), "Cannot create a temporary preset file.");
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(folder.names().size(), 64u);
}

// Saves from several threads at once never share a temporary file: the last
// move wins whole and nothing is left behind. Windows may refuse a replace
// while another one is under way; that save then reports it, as any failed
// move does.
TEST(PresetFiles, ConcurrentSavesToOneTarget)
{
    TempFolder folder;
    const fs::path target = folder / "Shared.drumkit";
    constexpr int saversCount = 8, savesEach = 25;
    std::vector<std::vector<std::string>> outcomes(saversCount);
    std::vector<std::thread> savers;
    for (int t = 0; t < saversCount; ++t)
        savers.emplace_back([&, t] {
            const UserPreset mine = kit("Saver " + std::to_string(t), 0.1 * t);
            for (int i = 0; i < savesEach; ++i) {
                std::string message;
                writePresetFile(target, mine, message);
                outcomes[static_cast<std::size_t>(t)].push_back(message);
            }
        });
    for (std::thread& saver : savers) saver.join();
    int saved = 0;
    for (const auto& messages : outcomes)
        for (const std::string& message : messages) {
#ifdef _WIN32
            if (message == cannotFinish) continue;
#endif
            EXPECT_EQ(message, "");
            ++saved;
        }
    EXPECT_GT(saved, 0);

    UserPreset last;
    std::string message;
    ASSERT_TRUE(readPresetFile(target, last, message)) << message;
    const int saver = std::stoi(last.name.substr(6));
    EXPECT_EQ(last.values[0], 0.1 * saver);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"Shared.drumkit"});
}

TEST(PresetFiles, TemporaryNameFollowsTheTarget)
{
    const fs::path target = fs::path("kits") / "My Kit.drumkit";
    EXPECT_EQ(temporaryPath(target, 12).filename().u8string(),
              "My Kit.drumkit.tmp-" + std::to_string(currentProcessId()) + "-12");
    EXPECT_EQ(temporaryPath(target, 12).parent_path(), target.parent_path());
}

// File systems allow names of 255 units; a kit name that uses them all still
// saves, through a temporary name cut short rather than one the file system
// refuses.
TEST(PresetFiles, TheLongestFileNameCanBeSaved)
{
    TempFolder folder;
    const std::string name = std::string(247, 'k') + ".drumkit";
    ASSERT_EQ(name.size(), 255u);
    const fs::path target = folder / name;
    EXPECT_EQ(saveError(target, kit("Long", 0.5)), "");
    EXPECT_EQ(presets_test::readBytes(target), encoded(kit("Long", 0.5)));
    EXPECT_EQ(folder.names(), std::vector<std::string>{name});
}

// A cut temporary name keeps whole characters of the target's name: no UTF-8
// sequence, and on Windows no surrogate pair, is cut in two. Each target
// name takes the whole 255 units; serials of one to four digits put the cut
// at every offset inside a character of up to four units.
TEST(PresetFiles, ATooLongTemporaryNameIsCutBetweenCharacters)
{
    for (const std::string character : {"k", "\xC3\xA9", "\xF0\x9F\x98\x80"}) {
        const std::size_t unitsEach = fs::u8path(character).native().size();
        std::string stem(247 % unitsEach, 'k');
        for (std::size_t i = 0; i < 247 / unitsEach; ++i) stem += character;
        const std::string name = stem + ".drumkit";
        ASSERT_EQ(fs::u8path(name).native().size(), 255u);
        for (const std::uint32_t serial : {1u, 12u, 123u, 1234u}) {
            const fs::path temporary = temporaryPath(fs::u8path("kits/" + name), serial);
            const std::string suffix = ".tmp-" + std::to_string(currentProcessId()) + "-" + std::to_string(serial);
            EXPECT_EQ(temporary.parent_path(), fs::path("kits"));
            const std::size_t units = temporary.filename().native().size();
            EXPECT_LE(units, 255u) << name;
            EXPECT_GT(units, 255u - unitsEach) << "no more is cut than a character";
            const std::string shown = temporary.filename().u8string();
            ASSERT_GE(shown.size(), suffix.size());
            EXPECT_EQ(shown.substr(shown.size() - suffix.size()), suffix);
            const std::string kept = shown.substr(0, shown.size() - suffix.size());
            ASSERT_LT(kept.size(), name.size());
            EXPECT_EQ(name.compare(0, kept.size(), kept), 0) << "the start of the target's name";
            EXPECT_NE(static_cast<unsigned char>(name[kept.size()]) & 0xC0, 0x80) << "cut inside a character";
        }
    }
}

TEST(PresetFiles, ReadingErrors)
{
    TempFolder folder;
    Bytes header = encoded(kit("Kit", 0.5));
    header.resize(65536);
    presets_test::writeBytes(folder / "largest.drumkit", header);
    header.resize(65537);
    presets_test::writeBytes(folder / "too large.drumkit", header);
    presets_test::writeBytes(folder / "empty.drumkit", {});
    Bytes damaged = encoded(kit("Kit", 0.5));
    damaged[100] ^= 1;
    presets_test::writeBytes(folder / "damaged.drumkit", damaged);

    EXPECT_EQ(readError(folder / "largest.drumkit"), "The preset is incomplete or invalid.");
    EXPECT_EQ(readError(folder / "too large.drumkit"), "The preset file is too large or unreadable.");
    EXPECT_EQ(readError(folder / "empty.drumkit"), "This is not an Veltrane 1.4 .drumkit file.");
    EXPECT_EQ(readError(folder / "damaged.drumkit"), "The preset is damaged (checksum mismatch).");
    EXPECT_EQ(readError(folder / "missing.drumkit"), "Cannot open this preset file.");
}

TEST(PresetFiles, ListingShowsKitsInFoldedOrder)
{
    TempFolder folder;
    // "C" sorts before "a2" and "b" in byte order, after them once folded.
    for (const char* name :
         {"b.drumkit", "A.DRUMKIT", "c.txt", "a2.drumkit", "C.drumkit", "\xC3\xA9.drumkit", ".drumkit"})
        presets_test::writeBytes(folder / name, {});
    fs::create_directory(folder / "Sub.drumkit");

    std::string message = "stale";
    const std::vector<PresetFile> files = listPresetFiles(folder.path(), message);
    EXPECT_EQ(message, "");
    std::vector<std::string> names;
    for (const PresetFile& file : files) {
        names.push_back(file.name);
        EXPECT_EQ(file.path.parent_path(), folder.path());
        EXPECT_EQ(file.path.stem().u8string(), file.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"A", "a2", "b", "C", "\xC3\xA9"}));
}

#ifndef _WIN32
TEST(PresetFiles, ListingFollowsLinksToFiles)
{
    TempFolder folder;
    presets_test::writeBytes(folder / "real.bin", {});
    fs::create_symlink(folder / "real.bin", folder / "linked.drumkit");
    fs::create_symlink(folder / "gone.bin", folder / "dangling.drumkit");
    fs::create_directory(folder / "dir");
    fs::create_directory_symlink(folder / "dir", folder / "folder.drumkit");
    std::string message;
    const std::vector<PresetFile> files = listPresetFiles(folder.path(), message);
    EXPECT_EQ(message, "");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].name, "linked");
}
#endif

#ifndef _WIN32
// A kit name on something that is not a regular file: the read must give up
// at once, not wait for a writer to a named pipe.
TEST(PresetFiles, ReadingSomethingThatIsNotAFile)
{
    TempFolder folder;
    const fs::path pipe = folder / "Pipe.drumkit";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const fs::path directory = folder / "Folder.drumkit";
    fs::create_directory(directory);
    for (const fs::path& path : {pipe, directory})
        EXPECT_EQ(readError(path), "The preset file is too large or unreadable.") << path;
}
#endif

TEST(PresetFiles, ListingAMissingFolder)
{
    TempFolder folder;
    std::string message;
    EXPECT_TRUE(listPresetFiles(folder / "nowhere", message).empty());
    EXPECT_EQ(message, "Cannot open the user preset folder.");
}

#ifdef _WIN32
// Windows file names are UTF-16 and may hold a lone surrogate, which has no
// UTF-8 form: such a file has no kit name, so it is neither loaded nor
// saved under that name.
TEST(PresetFiles, AFileNameWithoutAUtf8FormHasNoKitName)
{
    struct Case {
        const char* what;
        const wchar_t* fileName;
        bool named;
        const char* name;
    } const cases[] = {
        {"a character beyond the first plane", L"Kick \xD83E\xDD41.drumkit", true, "Kick \xF0\x9F\xA5\x81"},
        {"an accented letter", L"Caf\x00E9.drumkit", true, "Caf\xC3\xA9"},
        {"a lone high surrogate", L"Kick \xD83E.drumkit", false, ""},
        {"a lone low surrogate", L"Kick \xDD41.drumkit", false, ""},
        {"a pair in the wrong order", L"Kick \xDD41\xD83E.drumkit", false, ""},
    };
    for (const Case& c : cases) {
        std::string name;
        EXPECT_EQ(presetNameOf(fs::path(c.fileName), name), c.named) << c.what;
        if (c.named) {
            EXPECT_EQ(name, c.name) << c.what;
        }
    }
}
#endif

TEST(PresetFiles, ExtensionIsDrumkitInAnyCase)
{
    struct Case {
        const char* path;
        bool isKit;
    } const cases[] = {
        {"x.DRUMKIT", true},  {"Kit.DrumKit", true},       {"kits/a.b.drumkit", true},
        {"x.drumkits", false}, {"drumkit", false},         {".drumkit", false},
        {"Kit.drumkit.bak", false}, {"x.drumki", false},   {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(presetExtension(fs::u8path(c.path)), c.isKit) << c.path;
}

}  // namespace
}  // namespace drums
