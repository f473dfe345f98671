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

TEST(ChannelFXChain, MatchesThePlainFormulasBitForBit)
{
    const std::vector<IdentityCase> cases = {
        {"KICK defaults", 48000, {}, true},
        // b2 < 0 < a2: the silent biquad leaves peakZ2 at -0.
        {"steep mid peak", 24000, {{EqMid, 12}, {EqMidFrequency, 6000}, {FilterMode, 3}}},
        {"everything hard", 48000,
         {{EqLow, -12}, {EqHigh, 12}, {Overdrive, 24}, {OverdriveMix, 100}, {Warmth, 100}, {CompThreshold, -48},
          {CompRatio, 12}, {CompMix, 100}, {FilterMode, 2}, {FilterResonance, 100}}},
        {"inserts off", 48000, allInsertsOff(), true},
    };
    for (const bool flushDenormals : {false, true}) {
        std::unique_ptr<DenormalGuard> guard;
        if (flushDenormals) guard = std::make_unique<DenormalGuard>();
        for (const auto& c : cases) {
            PartValues part = partValues(0, c.overrides);
            ChannelFX fx;
            fx.setUp(c.sampleRate);
            fx.configure(part.data(), 120);
            fx.clear(part.data());
            ChannelFX reference = fx;
            const Signal burst = noise(0.9);
            for (int i = 0; i < scenarioLength; ++i) {
                if (i == secondBurst && flushDenormals && c.stallsBeforeSecondBurst) {
                    ASSERT_GT(fx.filterStill.period, 0) << c.name << ": the stalled filter must be replayed by now";
                }
                if (i == 30000) {
                    part[FilterMode] = 1;
                    fx.configure(part.data(), 120);
                    reference.configure(part.data(), 120);
                }
                const double s = scenarioInput(i, burst);
                ASSERT_EQ(bits(fx.chain(s)), bits(plainChain(reference, s, part.data())))
                    << c.name << ", flush " << flushDenormals << ", sample " << i;
                for (const auto state : chainStates)
                    ASSERT_EQ(bits(fx.*state), bits(reference.*state))
                        << c.name << ", flush " << flushDenormals << ", sample " << i;
            }
        }
    }
}

}  // namespace
}  // namespace drums::test
