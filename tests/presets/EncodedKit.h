// A kit's .drumkit bytes for the preset tests; the encoding must succeed.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UserPresets/UserPreset.h"

namespace drums::presets_test {

inline std::vector<unsigned char> encoded(const UserPreset& kit)
{
    std::vector<unsigned char> bytes;
    std::string message;
    EXPECT_TRUE(encodePreset(kit, bytes, message)) << message;
    return bytes;
}

}  // namespace drums::presets_test
