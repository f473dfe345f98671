// Saves with each allocation they make failing in turn: what a save reports
// must be what the target then holds.
#include <gtest/gtest.h>

#include "../plugin/FailingAllocation.h"
#include "EncodedKit.h"
#include "TempFolder.h"
#include "UserPresets/PresetFiles.h"

namespace drums {
namespace {

TEST(SaveOutOfMemory, TheOutcomeMatchesTheTarget)
{
    presets_test::TempFolder folder;
    const std::filesystem::path target = folder / "Kit.drumkit";
    const UserPreset oldKit{"Old", defaults()};
    UserPreset newKit{"New", defaults()};
    newKit.values[0] = 0.75;
    const std::vector<unsigned char> oldBytes = presets_test::encoded(oldKit);
    std::string message;
    ASSERT_TRUE(writePresetFile(target, oldKit, message)) << message;

    bool reached = true;
    for (long n = 0; reached; ++n) {
        bool saved = false;
        reached = refusedAllocation(n, [&] { saved = writePresetFile(target, newKit, message); });
        const bool holdsOld = presets_test::readBytes(target) == oldBytes;
        EXPECT_NE(saved, holdsOld) << "allocation " << n << " failed; message: " << message;
        ASSERT_TRUE(writePresetFile(target, oldKit, message)) << message;
    }
    EXPECT_EQ(folder.names(), std::vector<std::string>{"Kit.drumkit"}) << "no temporary file is left behind";
}

}  // namespace
}  // namespace drums
