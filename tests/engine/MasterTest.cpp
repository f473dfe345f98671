// The master bus: bypass, width, pan, reset and the meter.
#include <gtest/gtest.h>

#include <cmath>

#include "EngineSupport.h"

namespace drums::test {
namespace {

// A few parts sounding at once, panned apart, with rooms and delays running.
void playSomething(Engine& engine)
{
    setPlain(engine, SnarePart, DelayMix, 50);
    for (unsigned part : {KickPart, SnarePart, Tom1Part, ClosedHatPart, CrashPart}) engine.hit(part, 1);
}

TEST(Master, BypassGivesExactZerosWhileTheMeterFalls)
{
    auto engine = preparedEngine();
    playSomething(*engine);
    render(*engine, 2000);
    ASSERT_GT(engine->meter, 0.1);
    setPlain(*engine, Bypass, 1);
    for (int i = 0; i < 4800; ++i) {
        const double before = engine->meter;
        const auto [left, right] = engine->tick();
        ASSERT_EQ(left, 0);
        ASSERT_EQ(right, 0);
        ASSERT_EQ(engine->meter, 0.9995 * before);
    }
    setPlain(*engine, Bypass, 0);  // everything kept running underneath
    const auto [left, right] = engine->tick();
    EXPECT_NE(left, 0);
    EXPECT_NE(right, 0);
}

TEST(Master, WidthZeroGivesIdenticalChannels)
{
    auto engine = preparedEngine();
    setPlain(*engine, StereoWidth, 0);
    playSomething(*engine);
    for (const auto& [left, right] : render(*engine, 4800)) ASSERT_EQ(left, right);
}

TEST(Master, WidthScalesTheSideSignal)
{
    // Same performance through three engines: the side (L - R) before the
    // soft clip grows with the width, the mid stays.
    double side[3] = {};
    double mid[3] = {};
    const double widths[3] = {50, 100, 150};
    for (int w = 0; w < 3; ++w) {
        auto engine = preparedEngine();
        setPlain(*engine, StereoWidth, widths[w]);
        setPlain(*engine, Output, -36);  // keeps tanh close to linear
        playSomething(*engine);
        render(*engine, 1000);
        const auto [left, right] = engine->tick();
        side[w] = std::atanh(left) - std::atanh(right);
        mid[w] = std::atanh(left) + std::atanh(right);
    }
    ASSERT_GT(std::abs(side[1]), 1e-6);
    EXPECT_NEAR(side[0] / side[1], 0.5, 1e-9);
    EXPECT_NEAR(side[2] / side[1], 1.5, 1e-9);
    EXPECT_NEAR(mid[0], mid[1], 1e-12);
    EXPECT_NEAR(mid[2], mid[1], 1e-12);
}

TEST(Master, PartPannedHardLeftAddsNothingToTheRight)
{
    for (double reverbMode : {0.0, 1.0}) {
        auto engine = preparedEngine();
        setPlain(*engine, SnarePart, Pan, -100);
        setPlain(*engine, SnarePart, DelayMix, 75);
        setPlain(*engine, SnarePart, DelayMode, 0);
        setPlain(*engine, SnarePart, ReverbMode, reverbMode);
        engine->reset();  // the pan gains jump to their targets instead of gliding there
        engine->hit(SnarePart, 1);
        double leftEnergy = 0;
        for (const auto& [left, right] : render(*engine, 24000)) {
            ASSERT_EQ(right, 0);
            leftEnergy += left * left;
        }
        EXPECT_GT(leftEnergy, 1);
    }
}

TEST(Master, ResetSilencesTheNextFrameAndTheMeter)
{
    auto engine = preparedEngine();
    setPlain(*engine, Output, 6);
    playSomething(*engine);
    render(*engine, 12000);
    ASSERT_GT(engine->meter, 0.1);
    engine->reset();
    EXPECT_EQ(engine->meter, 0);
    for (const Voice& voice : engine->voices) EXPECT_FALSE(voice.active);
    for (const auto& [left, right] : render(*engine, 48000)) {  // echoes and rooms are gone too
        ASSERT_EQ(left, 0);
        ASSERT_EQ(right, 0);
    }
    EXPECT_EQ(engine->meter, 0);
}

TEST(Master, MeterHoldsThePeakAndDecays)
{
    auto engine = preparedEngine();
    setPlain(*engine, Output, 6);
    engine->hit(KickPart, 1);
    double peak = 0;
    for (int i = 0; i < 4800; ++i) {
        const auto [left, right] = engine->tick();
        peak = std::max({peak * 0.9995, std::abs(left), std::abs(right)});
        ASSERT_EQ(engine->meter, peak);
        ASSERT_LE(engine->meter, 1);
    }
    EXPECT_GT(peak, 0.2);
}

TEST(Master, LevelPanAndOutputGlideWithFiveMillisecondSmoothing)
{
    auto engine = preparedEngine();
    EXPECT_DOUBLE_EQ(engine->masterSmoothing, 1 - std::exp(-1 / (0.005 * 48000)));
    EXPECT_NEAR(engine->panLeft[KickPart], 0.70711, 5e-6);
    EXPECT_NEAR(engine->levelGain[SnarePart], std::pow(10, -2 / 20.0), 1e-12);
    setPlain(*engine, KickPart, Level, -60);
    setPlain(*engine, KickPart, Pan, 100);
    const double outputBefore = engine->outputGain;
    setPlain(*engine, Output, -36);
    EXPECT_EQ(engine->levelSmoothed[KickPart], 1);  // targets only; the glide runs in tick
    EXPECT_EQ(engine->outputGainSmoothed, outputBefore);
    EXPECT_NEAR(engine->panRight[KickPart], 1, 1e-12);
    EXPECT_NEAR(engine->panLeft[KickPart], 0, 1e-12);
    render(*engine, 240);  // one time constant: e^-1 of each step is left
    const double centre = std::sqrt(0.5);
    const double levelLeft = (engine->levelSmoothed[KickPart] - 0.001) / (1 - 0.001);
    const double panRightLeft = (1 - engine->panRightSmoothed[KickPart]) / (1 - centre);
    const double panLeftLeft = engine->panLeftSmoothed[KickPart] / centre;
    const double outputLeft = (engine->outputGainSmoothed - engine->outputGain) / (outputBefore - engine->outputGain);
    for (const double remaining : {levelLeft, panRightLeft, panLeftLeft, outputLeft})
        EXPECT_NEAR(remaining, std::exp(-1), 1e-3);
}

}  // namespace
}  // namespace drums::test
