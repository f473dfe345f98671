// The life of one voice: fade-in, envelope end, sweep and burst, frequency
// clamps, and settings frozen at the trigger.
#include <gtest/gtest.h>

#include <cmath>

#include "EngineSupport.h"

namespace drums::test {
namespace {

constexpr double twoPi = 2 * 3.14159265358979323846;

// A KICK reduced to its plain sine: no sweep (Snap 0), no click, no burst
// and no harmonic (Tone 0), model "NEON PUNCH" at 52 Hz.
std::unique_ptr<Engine> pureSineKick(double snap = 0)
{
    auto engine = preparedEngine();
    setPlain(*engine, KickClick, 0);
    setPlain(*engine, KickPart, Tone, 0);
    setPlain(*engine, KickPart, Snap, snap);
    setPlain(*engine, KickPart, Tune, 0);
    setPlain(*engine, KickPart, Sound, 0);
    return engine;
}

TEST(VoiceShape, FirstSampleIsZeroForEveryPartAndModel)
{
    for (unsigned part = 0; part < PartCount; ++part) {
        for (int model = 0; model < 4; ++model) {
            auto engine = preparedEngine();
            setPlain(*engine, part, Sound, model);
            engine->hit(part, 1);
            Voice voice = voiceOf(*engine, part, 0);
            EXPECT_EQ(voice.tick(48000), 0) << part << "/" << model;
            EXPECT_NE(voice.tick(48000), 0) << part << "/" << model;
        }
    }
}

TEST(VoiceShape, SnapZeroGivesAConstantPitchSineWithALinearSevenTenthsMillisecondFadeIn)
{
    auto engine = pureSineKick();
    engine->hit(KickPart, 1);
    Voice voice = voiceOf(*engine, KickPart, 0);
    EXPECT_EQ(voice.pitchDepth, 0);
    const double fadeSamples = 0.0007 * 48000;  // 33.6
    double amp = 1;
    for (int k = 0; k < 200; ++k) {
        const double out = voice.tick(48000);
        const double sine = std::sin(twoPi * std::fmod((k + 1) * 52.0 / 48000, 1.0));
        const double fade = std::min(1.0, k / fadeSamples);
        ASSERT_NEAR(out, amp * 0.85 * fade * sine, 1e-9) << "sample " << k;
        amp *= voice.ampDecay;
    }
}

TEST(VoiceShape, SnapSweepsThePitchAndAddsTheBurst)
{
    auto engine = pureSineKick(100);
    engine->hit(KickPart, 1);
    Voice voice = voiceOf(*engine, KickPart, 0);
    EXPECT_EQ(voice.pitchDepth, 3);
    voice.tick(48000);
    EXPECT_DOUBLE_EQ(voice.phase, 52.0 * (1 + 3) / 48000);  // four times the pitch at the start
    EXPECT_NE(voice.bandHigh, 0);
}

// The burst is this kick's only noise, so two hits, each with its own noise
// seed, sound alike without Snap and apart with it.
TEST(VoiceShape, TheBurstBringsTheOnlyNoiseIntoThePlainKick)
{
    for (const double snap : {0.0, 100.0}) {
        auto engine = pureSineKick(snap);
        engine->hit(KickPart, 1);
        engine->hit(KickPart, 1);
        Voice first = voiceOf(*engine, KickPart, 0);
        Voice second = voiceOf(*engine, KickPart, 1);
        double difference = 0;
        for (int i = 0; i < 480; ++i) difference += std::abs(first.tick(48000) - second.tick(48000));
        if (snap == 0) EXPECT_EQ(difference, 0);
        else EXPECT_GT(difference, 1);
    }
}

TEST(VoiceShape, SnapZeroMeansNoSweepForAnyPart)
{
    for (unsigned part = 0; part < PartCount; ++part) {
        for (int model = 0; model < 4; ++model) {
            auto engine = preparedEngine();
            setPlain(*engine, part, Snap, 0);
            setPlain(*engine, part, Sound, model);
            engine->hit(part, 1);
            EXPECT_EQ(voiceOf(*engine, part, 0).pitchDepth, 0) << part << "/" << model;
        }
    }
}

TEST(VoiceShape, EndsWhenTheEnvelopeFallsBelowThreeTimesTenToTheMinusFive)
{
    for (double decay : {0.025, 0.65, 5.0}) {
        auto engine = preparedEngine();
        setPlain(*engine, SnarePart, Decay, decay);
        engine->hit(SnarePart, 1);
        Voice voice = voiceOf(*engine, SnarePart, 0);
        long samples = 0;
        while (voice.active) {
            const double ampBefore = voice.amp;
            voice.tick(48000);
            ++samples;
            if (voice.active) ASSERT_GE(voice.amp, 3e-5);
            else EXPECT_GE(ampBefore, 3e-5);
        }
        EXPECT_LT(voice.amp, 3e-5);
        EXPECT_NEAR(samples / 48000.0, 1.5076 * decay, 1e-4 * decay + 1 / 48000.0) << decay;
    }
}

TEST(VoiceShape, NeverLastsBeyondFourteenSeconds)
{
    for (double rate : {8000.0, 48000.0}) {
        auto engine = preparedEngine(rate);
        engine->hit(RidePart, 1);
        Voice voice = voiceOf(*engine, RidePart, 0);
        voice.ampDecay = 1;  // an envelope that never falls
        long samples = 0;
        while (voice.active && samples < 20 * static_cast<long>(rate)) {
            voice.tick(rate);
            ++samples;
        }
        EXPECT_EQ(samples, 14 * static_cast<long>(rate) + 1) << rate;
    }
}

// The voice constants, part by part and model by model: base frequency
// times the model's factor, sweep depth per unit of Snap, and the pitch
// envelope's time constant.
TEST(VoiceStart, FrequencySweepAndPitchTimeOfEveryPartAndModel)
{
    const double baseFrequency[] = {52, 185, 150, 110, 75, 3200, 2900, 500, 970, 1350};
    const double depth[] = {3, 0.65, 0.65, 0.65, 0.65, 0.025, 0.025, 0.025, 0.025, 0.025};
    const double modelFactor[] = {1.0, 0.82, 1.12, 0.94};
    for (unsigned part = 0; part < PartCount; ++part) {
        for (int model = 0; model < 4; ++model) {
            auto engine = preparedEngine();
            setPlain(*engine, part, Tune, 0);
            setPlain(*engine, part, Snap, 50);
            setPlain(*engine, part, Sound, model);
            engine->hit(part, 1);
            const Voice& voice = voiceOf(*engine, part, 0);
            const bool laserTom = part >= Tom1Part && part <= Tom3Part && model == 3;
            const double tau = part == KickPart ? 0.024 : 0.038;
            EXPECT_DOUBLE_EQ(voice.frequency, baseFrequency[part] * modelFactor[model]) << part << "/" << model;
            EXPECT_DOUBLE_EQ(voice.pitchDepth, 0.5 * depth[part] * (laserTom ? 3 : 1)) << part << "/" << model;
            EXPECT_DOUBLE_EQ(voice.pitchDecay, std::exp(-1 / (tau * 48000))) << part << "/" << model;
        }
    }
}

struct StartClampCase {
    double rate;
    double tune, tone;
    double noiseCorner;  // Hz of the tone low-pass
    double holdRate;     // Hz of the hi-hat sample-and-hold
};

TEST(FrequencyClamps, NoiseLowPassAndHoldRateFollowToneAndTuneUpToTheirBounds)
{
    const StartClampCase cases[] = {
        {48000, 0, 0, 500, 11000},
        {48000, 12, 100, 11000, 21600},  // 22 kHz wanted
        {48000, -12, 50, 5750, 5500},
        {8000, 12, 100, 3200, 3600},  // 0.4 and 0.45 of the rate
        {8000, -12, 0, 500, 3600},
    };
    for (const auto& c : cases) {
        auto engine = preparedEngine(c.rate);
        setPlain(*engine, ClosedHatPart, Tune, c.tune);
        setPlain(*engine, ClosedHatPart, Tone, c.tone);
        engine->hit(ClosedHatPart, 1);
        const Voice& voice = voiceOf(*engine, ClosedHatPart, 0);
        EXPECT_NEAR(voice.noiseCoef, 1 - std::exp(-twoPi * c.noiseCorner / c.rate), 1e-12) << c.rate << " " << c.tone;
        EXPECT_NEAR(voice.holdRate, c.holdRate, 1e-9) << c.rate << " " << c.tune;
    }
}

struct ClampCase {
    unsigned part;
    int model;
    double tune;
    double rate;
    double phaseStep;  // phase after the first tick
};

TEST(FrequencyClamps, InstantaneousFrequencyStopsAtFifteenHundredthsOfTheRate)
{
    const ClampCase cases[] = {
        {ClosedHatPart, 0, 12, 8000, 0.15},                     // 6488 Hz wanted, 1200 Hz allowed
        {ClosedHatPart, 2, 12, 48000, 0.15},                    // 7168 Hz x 1.01375 > 7200 Hz
        {ClosedHatPart, 0, 12, 48000, 6400 * 1.01375 / 48000},  // just below the clamp
        {OpenHatPart, 0, -12, 48000, 1450 * 1.01375 / 48000},
        {CrashPart, 0, 12, 8000, 0.15},
    };
    for (const ClampCase& c : cases) {
        auto engine = preparedEngine(c.rate);
        setPlain(*engine, c.part, Tune, c.tune);
        setPlain(*engine, c.part, Snap, 55);
        setPlain(*engine, c.part, Sound, c.model);
        engine->hit(c.part, 1);
        Voice voice = voiceOf(*engine, c.part, 0);
        voice.tick(c.rate);
        EXPECT_DOUBLE_EQ(voice.phase, c.phaseStep) << c.part << " at " << c.rate;
    }
}

TEST(FrequencyClamps, ClickToneStopsAtFourTenthsOfTheRate)
{
    const struct {
        double rate;
        double clickTone;
        double expected;
    } cases[] = {{48000, 12000, 12000}, {8000, 4200, 3200}, {44100, 12000, 12000}, {8000, 700, 700}};
    for (const auto& c : cases) {
        auto engine = preparedEngine(c.rate);
        setPlain(*engine, KickClickTone, c.clickTone);
        engine->hit(KickPart, 1);
        EXPECT_NEAR(voiceOf(*engine, KickPart, 0).clickTone, c.expected, 1e-9) << c.rate;
    }
}

// A second engine gets the same hit, then one setting changes: the sounding
// voice must not notice, while the next hit must.
class FrozenSettings : public ::testing::TestWithParam<std::pair<Field, double>> {};

TEST_P(FrozenSettings, ChangesReachOnlyLaterHits)
{
    const auto [field, value] = GetParam();
    auto unchanged = preparedEngine();
    auto changed = preparedEngine();
    unchanged->hit(Tom1Part, 1);
    changed->hit(Tom1Part, 1);
    render(*unchanged, 50);
    render(*changed, 50);
    setPlain(*changed, Tom1Part, field, value);
    for (int i = 0; i < 2000; ++i) {
        Voice& a = unchanged->voices[Tom1Part * VoicesPerPart];
        Voice& b = changed->voices[Tom1Part * VoicesPerPart];
        ASSERT_EQ(a.tick(48000), b.tick(48000)) << "sample " << i;
    }
    unchanged->hit(Tom1Part, 1);
    changed->hit(Tom1Part, 1);
    Voice a = voiceOf(*unchanged, Tom1Part, 1);
    Voice b = voiceOf(*changed, Tom1Part, 1);
    bool differs = false;
    for (int i = 0; i < 2000; ++i) differs = differs || a.tick(48000) != b.tick(48000);
    EXPECT_TRUE(differs);
}

INSTANTIATE_TEST_SUITE_P(Fields, FrozenSettings,
                         ::testing::Values(std::pair{Tune, 7.0}, std::pair{Decay, 0.05}, std::pair{Tone, 5.0},
                                           std::pair{Snap, 0.0}, std::pair{Sound, 2.0}));

TEST(Noise, TwoHitsDifferInNoiseButShareTheirTone)
{
    auto engine = preparedEngine();
    engine->hit(SnarePart, 1);
    engine->hit(SnarePart, 1);
    Voice first = voiceOf(*engine, SnarePart, 0);
    Voice second = voiceOf(*engine, SnarePart, 1);
    EXPECT_NE(first.seed, second.seed);
    double difference = 0;
    for (int i = 0; i < 480; ++i) {
        difference += std::abs(first.tick(48000) - second.tick(48000));
        EXPECT_EQ(first.phase, second.phase);
    }
    EXPECT_GT(difference, 1);
}

}  // namespace
}  // namespace drums::test
