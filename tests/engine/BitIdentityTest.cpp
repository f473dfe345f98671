// The optimised voice (hoisted per-voice constants, skipped unused terms)
// and engine (inactive voices not called) must give exactly the samples of
// the formulas evaluated as written.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "EngineSupport.h"
#include "PlainReference.h"
#include "engine/DenormalGuard.h"

namespace drums::test {
namespace {

std::uint64_t bits(double value)
{
    std::uint64_t word = 0;
    std::memcpy(&word, &value, sizeof word);
    return word;
}

struct Settings {
    double tune, decay, tone, snap, kickClick, kickClickTone;
};

// Corners and defaults of the settings that shape a voice.
constexpr Settings settingsRows[] = {
    {0, 0.65, 65, 72, 52, 4200},
    {-12, 0.025, 0, 0, 0, 700},
    {12, 5, 100, 100, 100, 12000},
    {-3.7, 1.6, 48, 55, 20, 9000},
};

constexpr double rates[] = {8000, 44100, 48000, 96000};

// Renders both voices to their end (or a cap), choking half-way for the
// second half of the settings rows, and compares every sample bit for bit.
void expectIdentical(const VoiceStart& start, double rate, bool choke)
{
    Voice optimised{};
    optimised.start(start, rate);
    Voice reference{};
    plainStart(reference, start, rate);
    const long cap = static_cast<long>(0.4 * rate);
    for (long i = 0; i < cap && (optimised.active || reference.active); ++i) {
        if (choke && i == cap / 4) optimised.choke = reference.choke = 0.99;
        const double a = optimised.tick(rate);
        const double b = plainTick(reference, rate);
        ASSERT_EQ(bits(a), bits(b)) << "part " << start.part << " model " << start.model << " rate " << rate
                                    << " sample " << i << ": " << a << " vs " << b;
        ASSERT_EQ(optimised.active, reference.active) << "part " << start.part << " model " << start.model
                                                      << " rate " << rate << " sample " << i << " amp "
                                                      << optimised.amp << " vs " << reference.amp;
    }
}

TEST(BitIdentity, EveryPartModelAndRateMatchesThePlainFormulas)
{
    std::uint32_t hit = 1;
    for (double rate : rates)
        for (int part = 0; part < 10; ++part)
            for (int model = 0; model < 4; ++model)
                for (std::size_t row = 0; row < std::size(settingsRows); ++row) {
                    const Settings& s = settingsRows[row];
                    const VoiceStart start{part, model, 0.85, ++hit * 0x9E3779B9u, s.tune, s.decay, s.tone,
                                           s.snap, s.kickClick, s.kickClickTone};
                    expectIdentical(start, rate, row >= 2);
                }
}

// The running values of a chain and its delay: a difference too small to
// reach the output this time (a time glide one bit off) still shows here.
constexpr double ChannelFX::*chainStates[] = {
    &ChannelFX::filterState1,  &ChannelFX::filterState2,   &ChannelFX::filterG,        &ChannelFX::filterK,
    &ChannelFX::filterWet,     &ChannelFX::lowPassWeight,  &ChannelFX::highPassWeight, &ChannelFX::bandPassWeight,
    &ChannelFX::peakZ1,        &ChannelFX::peakZ2,         &ChannelFX::lowShelfState,  &ChannelFX::highShelfState,
    &ChannelFX::warmthState,   &ChannelFX::previousInput,  &ChannelFX::compEnvelope,   &ChannelFX::compGain,
    &ChannelFX::eqAmount,      &ChannelFX::driveAmount,    &ChannelFX::compAmount,     &ChannelFX::delayAmount,
    &ChannelFX::reverbAmount,  &ChannelFX::delayToneLeft,  &ChannelFX::delayToneRight, &ChannelFX::pingPong,
    &ChannelFX::delaySamples,
};

// Applies one edit to both engines the way the processor would.
void edit(Engine& a, Engine& b, ParamId id, double plainValue)
{
    setPlain(a, id, plainValue);
    setPlain(b, id, plainValue);
}

// Ticks both engines once and compares every output, the meter, every
// running value and each delay's write position; `frame` receives the
// optimised engine's output.
void expectSameTick(Engine& optimised, Engine& reference, const std::string& where, std::pair<double, double>& frame)
{
    frame = optimised.tick();
    const auto [aL, aR] = frame;
    const auto [bL, bR] = plainEngineTick(reference);
    ASSERT_EQ(bits(aL), bits(bL)) << where;
    ASSERT_EQ(bits(aR), bits(bR)) << where;
    ASSERT_EQ(bits(optimised.meter), bits(reference.meter)) << where;
    for (unsigned p = 0; p < PartCount; ++p) {
        ASSERT_EQ(optimised.fx[p].writeIndex, reference.fx[p].writeIndex) << where << " part " << p;
        for (const auto state : chainStates)
            ASSERT_EQ(bits(optimised.fx[p].*state), bits(reference.fx[p].*state)) << where << " part " << p;
        ASSERT_EQ(bits(optimised.levelSmoothed[p]), bits(reference.levelSmoothed[p])) << where << " part " << p;
        ASSERT_EQ(bits(optimised.panLeftSmoothed[p]), bits(reference.panLeftSmoothed[p])) << where << " part " << p;
    }
}

struct PerformanceRun {
    double rate;
    bool flushDenormals;  // as the processor runs the engine
};

// A performance with everything on the way: random settings, hits of every
// part, live edits, tempo changes, bypass, width and a stop-all.
TEST(BitIdentity, EngineMatchesThePlainFormulasThroughARichPerformance)
{
    // At 8 kHz the delay lines (8.02 s) have wrapped before the stop-all.
    for (const auto [rate, flushDenormals] : {PerformanceRun{44100, false}, PerformanceRun{48000, false},
                                               PerformanceRun{48000, true}, PerformanceRun{8000, true}}) {
        std::unique_ptr<DenormalGuard> guard;
        if (flushDenormals) guard = std::make_unique<DenormalGuard>();
        std::mt19937 random(static_cast<unsigned>(rate));
        auto optimised = std::make_unique<Engine>();
        randomiseSound(*optimised, random);
        for (unsigned p = 0; p < PartCount; ++p)
            setPlain(*optimised, p, Decay, 0.3 + p * 0.4);  // voices overlap and steal
        optimised->prepare(rate);
        auto reference = std::make_unique<Engine>(*optimised);
        std::uniform_int_distribution<unsigned> anyPart(0, PartCount - 1);
        std::uniform_int_distribution<int> anyField(0, FieldCount - 1);
        std::uniform_real_distribution<double> unit(0, 1);
        long audible = 0;
        for (long i = 0; i < 120000; ++i) {
            if (i % 700 == 0) {
                const unsigned part = anyPart(random);
                const double velocity = unit(random);
                optimised->hit(part, velocity);
                reference->hit(part, velocity);
            }
            if (i % 9000 == 4500) {
                const ParamId id = paramId(static_cast<int>(anyPart(random)), static_cast<Field>(anyField(random)));
                edit(*optimised, *reference, id, plain(id, unit(random)));
            }
            if (i == 30000) {
                optimised->setTempo(87);
                reference->setTempo(87);
                edit(*optimised, *reference, StereoWidth, 150);
            }
            if (i == 50000) edit(*optimised, *reference, Bypass, 1);
            if (i == 52000) edit(*optimised, *reference, Bypass, 0);
            if (i == 80000) {
                optimised->reset();
                plainReset(*reference);
            }
            std::pair<double, double> frame;
            expectSameTick(*optimised, *reference,
                           std::to_string(rate) + (flushDenormals ? " flushed" : "") + " sample " + std::to_string(i),
                           frame);
            if (::testing::Test::HasFatalFailure()) return;
            audible += std::abs(frame.first) > 1e-4;
        }
        EXPECT_GT(audible, 60000) << "the performance must actually sound";
    }
}

unsigned replayingParts(const Engine& engine, bool onlyRinging = false)
{
    unsigned count = 0;
    for (unsigned p = 0; p < PartCount; ++p)
        count += engine.replaying(p) && !(onlyRinging && engine.fx[p].linesAreSilent()) ? 1 : 0;
    return count;
}

// Parts that have fallen quiet are replayed rather than computed once their
// ticks repeat. Through long quiet stretches, and whatever ends a replay (an
// edit, a hit, a tempo change, a change of floating-point mode, a stop-all),
// the engine must still give exactly what computing every tick gives.
TEST(BitIdentity, QuietPartsReplayExactlyWhatComputingThemGives)
{
    constexpr double rate = 8000;  // the lines fall silent 8 s after their last echo
    constexpr long seconds = static_cast<long>(rate);
    for (const bool flushDenormals : {true, false}) {
        std::unique_ptr<DenormalGuard> guard;
        if (flushDenormals) guard = std::make_unique<DenormalGuard>();
        auto optimised = preparedEngine(rate);
        auto reference = std::make_unique<Engine>(*optimised);
        const auto hitBoth = [&](unsigned part, double velocity) {
            optimised->hit(part, velocity);
            reference->hit(part, velocity);
        };
        std::unique_ptr<DenormalGuard> modeChange;
        for (long i = 0; i < 50 * seconds; ++i) {
            const std::string where = std::string(flushDenormals ? "flushed" : "not flushed") + " sample " +
                                      std::to_string(i);
            if (i == 0) {
                // A delay time that follows the tempo, for the tempo change.
                edit(*optimised, *reference, paramId(Tom3Part, DelayDivision), 9);
                for (unsigned part : {KickPart, SnarePart, Tom1Part, ClosedHatPart, ClapPart, CrashPart})
                    hitBoth(part, 0.9);
            }
            if (i == seconds / 2) hitBoth(OpenHatPart, 0.6);
            // Parts whose delays still ring have settled where their chains replay.
            if (i == 10 * seconds) {
                EXPECT_GE(replayingParts(*optimised, true), 5u) << where;
            }
            // Without flushing, denormal tails keep the parts that played
            // moving for much longer; the parts never hit replay either way.
            const unsigned settled = flushDenormals ? 8 : 3;
            if (i == 30 * seconds) {
                EXPECT_GE(replayingParts(*optimised), settled) << where;
                EXPECT_TRUE(optimised->replaying(RidePart)) << where;
                edit(*optimised, *reference, paramId(RidePart, Level), -7);
            }
            if (i == 31 * seconds) {
                EXPECT_TRUE(optimised->replaying(Tom2Part)) << where;
                hitBoth(Tom2Part, 1);
            }
            if (i == 33 * seconds) {
                EXPECT_TRUE(optimised->replaying(Tom3Part)) << where;
                optimised->setTempo(97);
                reference->setTempo(97);
            }
            if (!flushDenormals && i >= 36 * seconds && i < 38 * seconds) {
                // Flushing on every other tick: a replay meets a new mode, and
                // a try begins in one mode and ends in the other.
                modeChange.reset();
                if (i % 2 == 0) modeChange = std::make_unique<DenormalGuard>();
            }
            if (i == 38 * seconds) modeChange.reset();
            if (i == 45 * seconds) {
                EXPECT_GE(replayingParts(*optimised), settled) << where;
                optimised->reset();
                plainReset(*reference);
            }
            std::pair<double, double> frame;
            expectSameTick(*optimised, *reference, where, frame);
            if (::testing::Test::HasFatalFailure()) return;
        }
        EXPECT_GE(replayingParts(*optimised), 8u) << "after the stop-all";
    }
}

}  // namespace
}  // namespace drums::test
