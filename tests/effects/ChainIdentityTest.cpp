// ChannelFX::chain skips work whose result is exactly known (silent stages,
// tanh of zero, zero numerators). This test keeps the chain's formulas in
// their plain form and checks, bit for bit, that the output and every state
// agree with them through silence, signed zeros, sound, decay and a change.
#include "EffectsTestSupport.h"
#include "../engine/PlainReference.h"
#include "engine/ChannelFX.h"
#include "engine/DenormalGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace drums::test {
namespace {

std::uint64_t bits(double x)
{
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

constexpr double ChannelFX::*chainStates[] = {
    &ChannelFX::filterState1, &ChannelFX::filterState2, &ChannelFX::filterG, &ChannelFX::filterK,
    &ChannelFX::filterWet, &ChannelFX::lowPassWeight, &ChannelFX::highPassWeight, &ChannelFX::bandPassWeight,
    &ChannelFX::peakZ1, &ChannelFX::peakZ2, &ChannelFX::lowShelfState, &ChannelFX::highShelfState,
    &ChannelFX::warmthState, &ChannelFX::previousInput, &ChannelFX::compEnvelope, &ChannelFX::compGain,
    &ChannelFX::eqAmount, &ChannelFX::driveAmount, &ChannelFX::compAmount,
};

// Silence, negative zeros, a burst of sound, a long decay, a change of filter
// mode, silence long enough for the decayed states to stall, and a second
// burst that wakes the stages from their replayed cycles.
constexpr int secondBurst = 150000;
constexpr int scenarioLength = 160000;
double scenarioInput(int i, const Signal& burst)
{
    if (i < 500) return 0.0;
    if (i < 520) return -0.0;
    if (i < 820) return burst(i);
    if (i >= secondBurst && i < secondBurst + 300) return burst(i);
    return 0.0;
}

struct IdentityCase {
    const char* name;
    double sampleRate;
    Overrides overrides;
    bool stallsBeforeSecondBurst = false;  // with flush-to-zero: the filter replays a cycle by then
};

const std::vector<IdentityCase>& identityCases()
{
    static const std::vector<IdentityCase> cases = {
        // The EQ wanders near the underflow edge for good, so the stages
        // behind it never get the same input twice in a row and are never
        // replayed.
        {"KICK defaults", 48000, {}},
        // b2 < 0 < a2: the silent biquad leaves peakZ2 at -0.
        {"steep mid peak", 24000, {{EqMid, 12}, {EqMidFrequency, 6000}, {FilterMode, 3}}},
        {"everything hard", 48000,
         {{EqLow, -12}, {EqHigh, 12}, {Overdrive, 24}, {OverdriveMix, 100}, {Warmth, 100}, {CompThreshold, -48},
          {CompRatio, 12}, {CompMix, 100}, {FilterMode, 2}, {FilterResonance, 100}}},
        {"inserts off", 48000, allInsertsOff(), true},
    };
    return cases;
}

// One case's chain beside the plain formulas' copy of it.
struct IdentityRun {
    explicit IdentityRun(const IdentityCase& c) : identity(c), part(partValues(0, c.overrides))
    {
        fx.setUp(c.sampleRate);
        fx.configure(part.data(), 120);
        fx.clear(part.data());
        reference = fx;
    }
    // Sample i's change of filter mode, on both copies.
    void changeAt(int i)
    {
        if (i != 30000) return;
        part[FilterMode] = 1;
        fx.configure(part.data(), 120);
        reference.configure(part.data(), 120);
    }
    // Whether the chain's output for s and every state match the formulas'.
    testing::AssertionResult matchesPlain(double output, double s)
    {
        if (bits(output) != bits(plainChain(reference, s, part.data())))
            return testing::AssertionFailure() << identity.name << ": the outputs differ";
        for (const auto state : chainStates)
            if (bits(fx.*state) != bits(reference.*state))
                return testing::AssertionFailure() << identity.name << ": a state differs";
        return testing::AssertionSuccess();
    }

    const IdentityCase& identity;
    PartValues part;
    ChannelFX fx;
    ChannelFX reference;
};

TEST(ChannelFXChain, MatchesThePlainFormulasBitForBit)
{
    for (const bool flushDenormals : {false, true}) {
        std::unique_ptr<DenormalGuard> guard;
        if (flushDenormals) guard = std::make_unique<DenormalGuard>();
        for (const auto& c : identityCases()) {
            IdentityRun run(c);
            const Signal burst = noise(0.9);
            for (int i = 0; i < scenarioLength; ++i) {
                if (i == secondBurst && flushDenormals && c.stallsBeforeSecondBurst) {
                    ASSERT_GT(run.fx.filterStill.period, 0) << c.name << ": the stalled filter must be replayed by now";
                }
                run.changeAt(i);
                const double s = scenarioInput(i, burst);
                ASSERT_TRUE(run.matchesPlain(run.fx.chain(s), s)) << "flush " << flushDenormals << ", sample " << i;
            }
        }
    }
}

// The engine runs the chains of its computed parts together, stage by stage
// across them: each must still give exactly what it gives alone. Chains that
// sound, decay and stall side by side, and a single one.
TEST(ChannelFXChain, SeveralChainsTogetherMatchThePlainFormulasBitForBit)
{
    const DenormalGuard guard;
    for (const std::size_t count : {identityCases().size(), std::size_t{1}}) {
        std::vector<std::unique_ptr<IdentityRun>> runs;
        std::vector<ChannelFX*> chains;
        for (std::size_t k = 0; k < count; ++k) {
            runs.push_back(std::make_unique<IdentityRun>(identityCases()[k]));
            chains.push_back(&runs.back()->fx);
        }
        const Signal burst = noise(0.9);
        std::vector<double> inputs(count), signals(count);
        for (int i = 0; i < scenarioLength; ++i) {
            // Each chain hears the scenario a few samples after the one before.
            for (std::size_t k = 0; k < count; ++k) {
                runs[k]->changeAt(i);
                inputs[k] = scenarioInput(i - static_cast<int>(7 * k), burst);
            }
            signals = inputs;
            ChannelFX::chainSeveral(chains.data(), signals.data(), count, floatingPointMode());
            for (std::size_t k = 0; k < count; ++k)
                ASSERT_TRUE(runs[k]->matchesPlain(signals[k], inputs[k])) << count << " chains, sample " << i;
        }
    }
}

// A delay that echoes once after 8 s, at 8 kHz ("1/1" at 30 bpm), with no
// feedback. With a low Tone its tone filters decay slowly and stall at tiny
// values rather than at zero.
constexpr double restRate = 8000;
PartValues slowEchoPart(double tone)
{
    return partValues(0, {{DelayDivision, 1}, {DelayFeedback, 0}, {DelayTone, tone}, {DelayMix, 50}, {DelayMode, 0}});
}

ChannelFX slowEcho(const PartValues& part)
{
    ChannelFX fx;
    fx.setUp(restRate);
    fx.configure(part.data(), 30);
    fx.clear(part.data());
    return fx;
}

// One delay step against the plain formulas': its outputs, and the states
// it leaves.
testing::AssertionResult sameStep(const std::pair<double, double>& step, const std::pair<double, double>& plainStep,
                                  const ChannelFX& fx, const ChannelFX& reference)
{
    if (bits(step.first) != bits(plainStep.first) || bits(step.second) != bits(plainStep.second))
        return testing::AssertionFailure() << "the outputs differ";
    if (fx.writeIndex != reference.writeIndex) return testing::AssertionFailure() << "the write positions differ";
    if (bits(fx.delayToneLeft) != bits(reference.delayToneLeft) ||
        bits(fx.delayToneRight) != bits(reference.delayToneRight))
        return testing::AssertionFailure() << "the tone filters differ";
    if (bits(fx.delaySamples) != bits(reference.delaySamples)) return testing::AssertionFailure() << "the delay times differ";
    return testing::AssertionSuccess();
}

// The slow echo of a burst. The lines hold only zeros 8.02 s after the
// burst's last write, 20 ms after its echo was read, when the tone filters
// are still decaying; they stall soon after. On the resting delay then:
// - a second burst lands, and its echo must come back 8 s later;
// - a higher Tone moves the stalled tone filters (the delay remembers the
//   inputs it rests on, and a setting the rest depends on must wake it);
// - a new tempo sets the delay time gliding.
TEST(ChannelFXDelay, MatchesThePlainFormulasBitForBitThroughItsRest)
{
    constexpr int restAt = 100000;
    const PartValues part = slowEchoPart(0);
    const PartValues brighter = slowEchoPart(100);
    struct Case {
        const char* name;
        bool secondBurst;
        const PartValues* after;
        void (*apply)(ChannelFX&, const PartValues&);
    };
    const Case cases[] = {
        {"second burst", true, &part, [](ChannelFX&, const PartValues&) {}},
        {"Tone raised", false, &brighter, [](ChannelFX& fx, const PartValues& p) { fx.configure(p.data(), 30); }},
        {"tempo changed", false, &part, [](ChannelFX& fx, const PartValues& p) { fx.setDelayTarget(p.data(), 45); }},
    };
    for (const Case& c : cases) {
        for (const bool flushDenormals : {false, true}) {
            std::unique_ptr<DenormalGuard> guard;
            if (flushDenormals) guard = std::make_unique<DenormalGuard>();
            ChannelFX fx = slowEcho(part);
            ChannelFX reference = fx;
            const Signal burst = noise(0.9);
            const PartValues* values = &part;
            for (int i = 0; i < 170000; ++i) {
                const std::string where = std::string(c.name) + (flushDenormals ? ", flushed" : ", not flushed") +
                                          ", sample " + std::to_string(i);
                if (i == restAt) {
                    ASSERT_TRUE(fx.linesAreSilent()) << where;
                    ASSERT_NE(fx.delayToneLeft, 0.0) << where << ": the tone filter must have stalled above zero";
                    ASSERT_TRUE(fx.isResting(0.0, floatingPointMode())) << where;
                    values = c.after;
                    for (ChannelFX* delay : {&fx, &reference}) c.apply(*delay, *values);
                }
                const bool sounding = (i >= 500 && i < 800) || (c.secondBurst && i >= restAt && i < restAt + 300);
                const double s = sounding ? burst(i) : 0.0;
                ASSERT_TRUE(sameStep(fx.delay(s), plainDelay(reference, s, values->data()), fx, reference)) << where;
            }
        }
    }
}

}  // namespace
}  // namespace drums::test
