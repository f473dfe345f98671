#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "EncodedKit.h"
#include "UserPresets/UserPreset.h"

namespace drums {
namespace {

const std::string notAKit = "This is not an Veltrane 1.4 .drumkit file.";
const std::string badVersion = "This preset uses an unsupported format version.";
const std::string incomplete = "The preset is incomplete or invalid.";
const std::string damaged = "The preset is damaged (checksum mismatch).";
const std::string badName = "The preset name is invalid.";
const std::string unknownIds = "The preset contains unknown or duplicate settings.";
const std::string badSetting = "The preset contains an invalid sound setting.";
const std::string encoderName = "Use a non-empty name (up to 512 UTF-8 bytes), without control characters.";
const std::string encoderValue = "Invalid sound setting. The preset was not saved.";

using Bytes = std::vector<unsigned char>;
using presets_test::encoded;

void put32(Bytes& out, std::uint32_t v)
{
    for (int s = 0; s < 32; s += 8) out.push_back(static_cast<unsigned char>(v >> s));
}

void put64(Bytes& out, double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, 8);
    for (int s = 0; s < 64; s += 8) out.push_back(static_cast<unsigned char>(bits >> s));
}

void seal(Bytes& bytes) { put32(bytes, crc32(bytes.data(), bytes.size())); }

// A hand-made file with a correct checksum, for the checks past the checksum.
struct RawKit {
    std::string name = "Raw";
    std::vector<std::pair<std::uint32_t, double>> records;
    std::uint32_t version = 1;

    Bytes bytes() const
    {
        Bytes out{'V', 'T', 'R', 'K', 'I', 'T', '1', '4'};
        put32(out, version);
        put32(out, static_cast<std::uint32_t>(name.size()));
        put32(out, static_cast<std::uint32_t>(records.size()));
        out.insert(out.end(), name.begin(), name.end());
        for (const auto& [id, value] : records) {
            put32(out, id);
            put64(out, value);
        }
        seal(out);
        return out;
    }
};

UserPreset kitNamed(const std::string& name)
{
    UserPreset kit{name, defaults()};
    for (ParamId id = 0; id < SoundParamCount; ++id) kit.values[id] = (id % 7) / 6.0;
    return kit;
}

// Decodes into a kit that must stay untouched when decoding fails.
std::string decodeError(const Bytes& bytes)
{
    const UserPreset before = kitNamed("Before");
    UserPreset kit = before;
    std::string message = "stale";
    if (decodePreset(bytes.data(), bytes.size(), kit, message)) return message.empty() ? "ok" : "ok with message";
    EXPECT_EQ(kit.name, before.name);
    EXPECT_EQ(std::memcmp(kit.values.data(), before.values.data(), sizeof(SoundValues)), 0);
    return message;
}

// The kit decoded into holds no default anywhere, so that a value the
// decoder fails to write shows as the kit's old value.
UserPreset decoded(const Bytes& bytes)
{
    UserPreset kit{"unset", {}};
    kit.values.fill(0.123);
    std::string message;
    EXPECT_TRUE(decodePreset(bytes.data(), bytes.size(), kit, message)) << message;
    return kit;
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(PresetFormat, Crc32IsTheCommonOne)
{
    const char* check = "123456789";
    EXPECT_EQ(crc32(reinterpret_cast<const unsigned char*>(check), 9), 0xCBF43926u);
    EXPECT_EQ(crc32(nullptr, 0), 0u);
}

TEST(PresetFormat, MyKitLayoutAndRoundTrip)
{
    const UserPreset kit = kitNamed("My Kit");
    const Bytes bytes = encoded(kit);
    ASSERT_EQ(bytes.size(), 4878u);
    const Bytes header{'V', 'T', 'R', 'K', 'I', 'T', '1', '4', 1, 0, 0, 0, 6, 0, 0, 0, 0x94, 0x01, 0, 0};
    EXPECT_TRUE(std::equal(header.begin(), header.end(), bytes.begin()));
    EXPECT_EQ(std::string(bytes.begin() + 20, bytes.begin() + 26), "My Kit");
    // The second record: id 1, then its value, unaligned.
    Bytes second;
    put32(second, 1);
    put64(second, kit.values[1]);
    EXPECT_TRUE(std::equal(second.begin(), second.end(), bytes.begin() + 26 + 12));

    const UserPreset back = decoded(bytes);
    EXPECT_EQ(back.name, "My Kit");
    for (ParamId id = 0; id < SoundParamCount; ++id) EXPECT_TRUE(sameBits(back.values[id], kit.values[id])) << id;
}

TEST(PresetFormat, EncodingIgnoresIdsAboveTheSoundAndKeepsNegativeZero)
{
    UserPreset kit = kitNamed("Commands");
    kit.values[410] = std::numeric_limits<double>::quiet_NaN();
    kit.values[416] = 7;
    kit.values[12] = -0.0;
    const UserPreset back = decoded(encoded(kit));
    EXPECT_TRUE(std::signbit(back.values[12]));
    for (ParamId id = SoundParamCount; id < ParamCount; ++id) EXPECT_EQ(back.values[id], defaults()[id]) << id;
}

TEST(PresetFormat, EncoderRefusesInvalidKitsAndLeavesTheBytes)
{
    struct Case {
        std::string name;
        ParamId id;
        double value;
        const std::string& message;
    } const cases[] = {
        {std::string(513, 'x'), 0, 0.5, encoderName},
        {"Kit", 403, 1.0000001, encoderValue},
        {"Kit", 0, -0.001, encoderValue},
        {"Kit", 200, std::numeric_limits<double>::infinity(), encoderValue},
        {"Kit", 17, std::numeric_limits<double>::quiet_NaN(), encoderValue},
    };
    for (const Case& c : cases) {
        UserPreset kit = kitNamed(c.name);
        kit.values[c.id] = c.value;
        Bytes out{1, 2, 3};
        std::string message;
        EXPECT_FALSE(encodePreset(kit, out, message));
        EXPECT_EQ(message, c.message) << c.id;
        EXPECT_EQ(out, (Bytes{1, 2, 3}));
    }
}

TEST(PresetFormat, MessageIsEmptiedOnSuccess)
{
    Bytes out;
    std::string message = "stale";
    EXPECT_TRUE(encodePreset(kitNamed("Kit"), out, message));
    EXPECT_EQ(message, "");
    UserPreset kit;
    message = "stale";
    EXPECT_TRUE(decodePreset(out.data(), out.size(), kit, message));
    EXPECT_EQ(message, "");
}

TEST(PresetFormat, NameOfFiveHundredTwelveBytes)
{
    const std::string longest(512, 'n');
    const Bytes bytes = encoded(kitNamed(longest));
    EXPECT_EQ(bytes.size(), 5384u);
    EXPECT_EQ(decoded(bytes).name, longest);

    RawKit tooLong;
    tooLong.name = std::string(513, 'n');
    tooLong.records = {{0, 0.5}};
    EXPECT_EQ(decodeError(tooLong.bytes()), incomplete);
}

TEST(PresetFormat, SizeLimits)
{
    Bytes large = encoded(kitNamed("Kit"));
    large.resize(65536);
    EXPECT_EQ(decodeError(large), incomplete);  // past the size check, judged by the layout
    large.resize(65537);
    EXPECT_EQ(decodeError(large), notAKit);
    Bytes small = encoded(kitNamed("Kit"));
    small.resize(23);
    EXPECT_EQ(decodeError(small), notAKit);
    EXPECT_EQ(decodeError({}), notAKit);
}

TEST(PresetFormat, OnlyVersionOne)
{
    for (std::uint32_t version : {0u, 2u}) {
        RawKit kit;
        kit.version = version;
        kit.records = {{0, 0.5}};
        EXPECT_EQ(decodeError(kit.bytes()), badVersion) << version;
    }
}

TEST(PresetFormat, RecordChecks)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<std::pair<std::uint32_t, double>> repeated;
    for (std::uint32_t r = 0; r < 417; ++r) repeated.push_back({r % 404, 0.5});
    std::vector<std::pair<std::uint32_t, double>> tooMany(418, {0, 0.5});
    struct Case {
        std::vector<std::pair<std::uint32_t, double>> records;
        std::string message;
    } const cases[] = {
        {repeated, unknownIds},
        {tooMany, incomplete},
        {{}, incomplete},
        {{{404, 0.5}}, unknownIds},
        {{{5, 0.5}, {5, 0.5}}, unknownIds},
        {{{3, 1.5}}, badSetting},
        {{{3, -0.25}}, badSetting},
        {{{3, nan}}, badSetting},
        {{{3, inf}}, badSetting},
    };
    for (const Case& c : cases) {
        RawKit kit;
        kit.records = c.records;
        EXPECT_EQ(decodeError(kit.bytes()), c.message) << c.records.size();
    }
}

TEST(PresetFormat, MissingIdsTakeTheirDefaults)
{
    RawKit kit;
    kit.records = {{6, 0.75}, {5, -0.0}};
    const UserPreset back = decoded(kit.bytes());
    EXPECT_EQ(back.name, "Raw");
    for (ParamId id = 0; id < ParamCount; ++id) {
        if (id == 5 || id == 6) continue;
        EXPECT_TRUE(sameBits(back.values[id], defaults()[id])) << id;
    }
    EXPECT_EQ(back.values[6], 0.75);
    EXPECT_TRUE(sameBits(back.values[5], -0.0));
}

TEST(PresetFormat, EverySingleByteFlipIsRefused)
{
    const Bytes good = encoded(kitNamed("Flip"));
    for (std::size_t at = 0; at < good.size(); ++at) {
        Bytes bad = good;
        bad[at] ^= 0xFF;
        const std::string message = decodeError(bad);
        if (at >= 20)
            EXPECT_EQ(message, damaged) << at;
        else
            EXPECT_TRUE(message == notAKit || message == badVersion || message == incomplete) << at << message;
    }
}

TEST(PresetFormat, NameRules)
{
    struct Case {
        std::string name;
        bool valid;
    } const cases[] = {
        {"", false},
        {"   ", false},
        {"Tab\there", false},
        {"Del\x7f", false},
        {"Line\nbreak", false},
        {"\xC0\xAF", false},
        {"\xED\xA0\x80", false},
        {"\xC3\x28", false},
        {"Euro \xE2\x82", false},
        {"\xF5\x80\x80\x80", false},
        {"\xF4\x90\x80\x80", false},
        {"\xE0\x80\xAF", false},
        {"\x80", false},
        {std::string(513, 'a'), false},
        {std::string(512, 'a'), true},
        {" x ", true},
        {"Caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9D\x84\x9E", true},
    };
    for (const Case& c : cases) EXPECT_EQ(validName(c.name), c.valid) << c.name;

    for (const Case& c : cases) {
        if (c.valid || c.name.size() > 512) continue;
        RawKit kit;
        kit.name = c.name;
        kit.records = {{0, 0.5}};
        EXPECT_EQ(decodeError(kit.bytes()), badName) << c.name;
    }
}

TEST(PresetFormat, SameSoundTolerance)
{
    struct Case {
        ParamId id;
        double difference;
        bool same;
    } const cases[] = {
        {0, 0.000009, true}, {403, 0.000009, true}, {0, 0.00002, false},
        {403, 0.00002, false}, {404, 0.5, true},    {416, 1.0, true},
        // A host's NaN: the processor plays it as 0, so it matches no kit.
        {7, std::numeric_limits<double>::quiet_NaN(), false},
    };
    for (const Case& c : cases) {
        SoundValues a = defaults();
        SoundValues b = defaults();
        a[c.id] = 0.5;
        b[c.id] = 0.5 + c.difference;
        EXPECT_EQ(sameSound(a, b), c.same) << c.id << " " << c.difference;
    }
}

}  // namespace
}  // namespace drums
