// Saves killed at arbitrary moments must leave the old kit or the new one,
// never a damaged file.
#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

#include "TempFolder.h"
#include "UserPresets/PresetFiles.h"

namespace drums {
namespace {

UserPreset kit(const std::string& name, double value)
{
    UserPreset preset{name, defaults()};
    for (ParamId id = 0; id < SoundParamCount; ++id) preset.values[id] = value;
    return preset;
}

[[noreturn]] void saveForever(const std::filesystem::path& target, const UserPreset& preset)
{
    std::string message;
    for (int i = 0; i < 100000; ++i)
        if (!writePresetFile(target, preset, message)) ::_exit(1);
    ::_exit(0);
}

TEST(CrashSafety, KilledSavesLeaveTheOldOrTheNewKit)
{
    presets_test::TempFolder folder;
    const std::filesystem::path target = folder / "Kit.drumkit";
    const UserPreset old = kit("Old", 0.25);
    const UserPreset fresh = kit("New", 0.75);
    std::string message;
    ASSERT_TRUE(writePresetFile(target, old, message)) << message;

    std::mt19937 random(1234);
    std::uniform_int_distribution<int> delayMicroseconds(0, 3000);
    int sawNew = 0;
    for (int kill = 0; kill < 300; ++kill) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) saveForever(target, kill % 2 ? fresh : old);
        ::usleep(static_cast<useconds_t>(delayMicroseconds(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped saving on its own, status " << status;

        UserPreset read;
        ASSERT_TRUE(readPresetFile(target, read, message)) << "after kill " << kill << ": " << message;
        ASSERT_TRUE(read.name == "Old" || read.name == "New") << read.name;
        const UserPreset& expected = read.name == "Old" ? old : fresh;
        ASSERT_EQ(read.values, expected.values);
        sawNew += read.name == "New";
    }
    // The kills must land after some completed saves, or the test saw nothing.
    EXPECT_GT(sawNew, 0);
}

}  // namespace
}  // namespace drums
