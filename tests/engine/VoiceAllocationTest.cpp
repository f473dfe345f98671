// Triggering: which voice a hit takes, the hi-hat choke, velocity and seeds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "EngineSupport.h"

namespace drums::test {
namespace {

// The voice of the part that the last hit started: the one with age 0 and
// the newest seed.
int newestVoice(const Engine& engine, unsigned part, std::uint32_t seed)
{
    for (int i = 0; i < VoicesPerPart; ++i) {
        const Voice& voice = voiceOf(engine, part, i);
        if (voice.active && voice.age == 0 && voice.seed == seed) return i;
    }
    return -1;
}

std::uint32_t seedOfHit(std::uint32_t n) { return n * 0x9E3779B9u; }

struct StealCase {
    const char* name;
    std::vector<int> ticksAfterHits;  // the hits before the one under test
    int expectedVictim;
};

void PrintTo(const StealCase& c, std::ostream* out) { *out << c.name; }

class VoiceStealing : public ::testing::TestWithParam<StealCase> {};

TEST_P(VoiceStealing, ReplacesTheOldestVoiceLowestIndexOnEqualAges)
{
    const StealCase& c = GetParam();
    auto engine = preparedEngine();
    setPlain(*engine, SnarePart, Decay, 5);
    for (int ticks : c.ticksAfterHits) {
        engine->hit(SnarePart, 1);
        render(*engine, ticks);
    }
    for (int i = 0; i < VoicesPerPart; ++i) ASSERT_TRUE(voiceOf(*engine, SnarePart, i).active);
    const std::uint32_t n = engine->hitCount;
    engine->hit(SnarePart, 1);
    EXPECT_EQ(newestVoice(*engine, SnarePart, seedOfHit(n)), c.expectedVictim);
}

// Ages before the hit under test, voices 0 to 3:
INSTANTIATE_TEST_SUITE_P(Cases, VoiceStealing,
                         ::testing::Values(StealCase{"AllEqual", {0, 0, 0, 0}, 0},         // 0 0 0 0
                                           StealCase{"Staggered", {5, 5, 5, 5}, 0},        // 20 15 10 5
                                           StealCase{"AfterASteal", {5, 5, 5, 5, 5}, 1},   // 5 20 15 10
                                           StealCase{"OldestAfterTie", {0, 3, 0, 0, 0}, 1},  // 0 3 0 0
                                           StealCase{"ThirdOldest", {0, 0, 3, 0, 0, 0}, 2}), // 0 0 3 0
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(VoiceStealing, HitsUseFreeVoicesInIndexOrder)
{
    auto engine = preparedEngine();
    for (int i = 0; i < VoicesPerPart; ++i) {
        const std::uint32_t n = engine->hitCount;
        engine->hit(Tom2Part, 1);
        EXPECT_EQ(newestVoice(*engine, Tom2Part, seedOfHit(n)), i);
        render(*engine, 3);
    }
}

TEST(Choke, ClosedHatFadesSoundingOpenHatsWithATwoMillisecondTimeConstant)
{
    auto engine = preparedEngine();
    engine->hit(OpenHatPart, 1);
    engine->hit(OpenHatPart, 1);
    render(*engine, 100);
    engine->hit(ClosedHatPart, 1);
    const double expected = std::exp(-1 / (0.002 * 48000));
    EXPECT_NEAR(voiceOf(*engine, OpenHatPart, 0).choke, 0.98964, 5e-6);
    for (int i = 0; i < 2; ++i) {
        const Voice& open = voiceOf(*engine, OpenHatPart, i);
        EXPECT_EQ(open.choke, expected);
        const double amp = open.amp;
        render(*engine, 1);
        EXPECT_DOUBLE_EQ(open.amp, amp * open.ampDecay * expected);
    }
    EXPECT_FALSE(voiceOf(*engine, OpenHatPart, 2).active);  // never sounded: stays free, unchoked
    EXPECT_EQ(voiceOf(*engine, OpenHatPart, 2).choke, 1);
    EXPECT_EQ(voiceOf(*engine, ClosedHatPart, 0).choke, 1);
    render(*engine, 2000);  // 2 ms time constant: gone long before its 0.8 s decay
    EXPECT_FALSE(voiceOf(*engine, OpenHatPart, 0).active);
    EXPECT_TRUE(voiceOf(*engine, ClosedHatPart, 0).active);
}

TEST(Choke, OnlyClosedHatHitsChoke)
{
    for (unsigned part = 0; part < PartCount; ++part) {
        if (part == ClosedHatPart) continue;
        auto engine = preparedEngine();
        engine->hit(ClosedHatPart, 1);
        engine->hit(OpenHatPart, 1);
        render(*engine, 10);
        engine->hit(part, 1);
        EXPECT_EQ(voiceOf(*engine, ClosedHatPart, 0).choke, 1) << "part " << part;
        EXPECT_EQ(voiceOf(*engine, OpenHatPart, 0).choke, 1) << "part " << part;
    }
}

TEST(Velocity, GainIsVelocityToThePowerOf1Point25TimesPoint85)
{
    const struct {
        double velocity;
        double gain;
    } cases[] = {{1, 0.85}, {0.5, 0.35738}, {0.25, 0.85 * std::pow(0.25, 1.25)},
                 {3, 0.85}, {std::numeric_limits<double>::infinity(), 0.85}};  // above 1 counts as 1
    for (const auto& c : cases) {
        auto engine = preparedEngine();
        engine->hit(ClapPart, c.velocity);
        EXPECT_NEAR(voiceOf(*engine, ClapPart, 0).velocityGain, c.gain, 5e-6) << c.velocity;
    }
}

TEST(Seeds, FollowTheHitCountFromOne)
{
    auto engine = preparedEngine();
    engine->hit(KickPart, 1);
    engine->hit(CrashPart, 1);
    EXPECT_EQ(voiceOf(*engine, KickPart, 0).seed, 0x9E3779B9u);
    EXPECT_EQ(voiceOf(*engine, CrashPart, 0).seed, 0x3C6EF372u);
    EXPECT_EQ(engine->hitCount, 3u);
}

TEST(Seeds, SurviveResetAndWrapAroundToANonZeroSeed)
{
    auto engine = preparedEngine();
    engine->hit(KickPart, 1);
    engine->reset();
    engine->hit(KickPart, 1);
    EXPECT_EQ(voiceOf(*engine, KickPart, 0).seed, 0x3C6EF372u);

    engine->hitCount = 0xFFFFFFFFu;
    engine->hit(SnarePart, 1);
    engine->hit(SnarePart, 1);
    EXPECT_EQ(voiceOf(*engine, SnarePart, 0).seed, 0xFFFFFFFFu * 0x9E3779B9u);
    EXPECT_EQ(voiceOf(*engine, SnarePart, 1).seed, 1u);  // n = 0 would give a stuck generator
    EXPECT_EQ(engine->hitCount, 1u);
}

TEST(InvalidHits, DoNothing)
{
    const struct {
        unsigned part;
        double velocity;
    } cases[] = {{10, 1}, {416, 1}, {0xFFFFFFFFu, 1}, {0, 0}, {3, -0.5}, {5, -0.0},
                 {7, std::numeric_limits<double>::quiet_NaN()}};
    for (const auto& c : cases) {
        auto engine = preparedEngine();
        engine->hit(c.part, c.velocity);
        EXPECT_EQ(engine->hitCount, 1u) << c.part << " " << c.velocity;
        for (const Voice& voice : engine->voices) EXPECT_FALSE(voice.active);
        for (const GatedRoom& room : engine->rooms) EXPECT_FALSE(room.active);
        for (const auto& [left, right] : render(*engine, 64)) {
            EXPECT_EQ(left, 0);
            EXPECT_EQ(right, 0);
        }
    }
}

TEST(Hits, OpenThePartsRoomWhateverTheReverbSettings)
{
    auto engine = preparedEngine();
    setPlain(*engine, RidePart, ReverbEnable, 0);
    engine->hit(RidePart, 0.3);
    EXPECT_TRUE(engine->rooms[RidePart].active);
    EXPECT_EQ(engine->rooms[RidePart].timer, 0);
    EXPECT_FALSE(engine->rooms[CrashPart].active);
}

}  // namespace
}  // namespace drums::test
