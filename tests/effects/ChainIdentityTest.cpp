// ChannelFX::chain skips work whose result is exactly known (silent stages,
// tanh of zero, zero numerators). This test keeps the chain's formulas in
// their plain form and checks, bit for bit, that the output and every state
// agree with them through silence, signed zeros, sound, decay and a change.
#include "EffectsTestSupport.h"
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

double glide(double x, double target, double c) { return x + (target - x) * c; }

double plainChain(ChannelFX& f, double s, const double* part)
{
    f.eqAmount = glide(f.eqAmount, part[EqEnable], f.smoothing);
    f.lowShelfState += (s - f.lowShelfState) * f.lowShelfCoef;
    const double x = s + (f.lowGain - 1.0) * f.lowShelfState;
    const double y = f.peakB0 * x + f.peakZ1;
    f.peakZ1 = f.peakB1 * x - f.peakA1 * y + f.peakZ2;
    f.peakZ2 = f.peakB2 * x - f.peakA2 * y;
    f.highShelfState += (y - f.highShelfState) * f.highShelfCoef;
    const double e = y + (f.highGain - 1.0) * (y - f.highShelfState);
    s = s + (e - s) * f.eqAmount;

    f.driveAmount = glide(f.driveAmount, part[OverdriveEnable] * part[OverdriveMix] / 100.0, f.smoothing);
    const double a = std::tanh((f.previousInput + s) * 0.5 * f.driveGain);
    const double b = std::tanh(f.driveGain * s);
    f.previousInput = s;
    const double d = (a + b) * 0.5 * f.driveTrim;
    f.warmthState += (d - f.warmthState) * f.warmthCoef;
    const double w = d + (f.warmthState - d) * part[Warmth] / 100.0;
    s = s + (w - s) * f.driveAmount;

    const double c = std::fabs(s) > f.compEnvelope ? f.attackCoef : f.releaseCoef;
    f.compEnvelope = c * f.compEnvelope + (1.0 - c) * std::fabs(s);
    const double g = f.compEnvelope <= f.threshold
                         ? 1.0
                         : std::pow(std::max(1.0, f.compEnvelope / f.threshold), 1.0 / f.ratio - 1.0);
    const double c2 = g < f.compGain ? f.attackCoef : f.releaseCoef;
    f.compGain = c2 * f.compGain + (1.0 - c2) * g;
    f.compAmount = glide(f.compAmount, part[CompEnable] * part[CompMix] / 100.0, f.smoothing);
    s = s * (1.0 + f.compAmount * (f.compGain * f.makeup - 1.0));

    f.filterG = glide(f.filterG, f.filterGTarget, f.smoothing);
    f.filterK = glide(f.filterK, f.filterKTarget, f.smoothing);
    const double band = (f.filterState1 + f.filterG * (s - f.filterState2)) / (1.0 + f.filterG * (f.filterG + f.filterK));
    const double low = f.filterState2 + f.filterG * band;
    f.filterState1 = 2.0 * band - f.filterState1;
    f.filterState2 = 2.0 * low - f.filterState2;
    const double high = s - f.filterK * band - low;
    const double bandPass = f.filterK * band;
    const double mode = std::floor(part[FilterMode]);
    f.filterWet = glide(f.filterWet, mode < 1 ? 0.0 : 1.0, f.smoothing);
    f.lowPassWeight = glide(f.lowPassWeight, mode == 1 ? 1.0 : 0.0, f.smoothing);
    f.highPassWeight = glide(f.highPassWeight, mode == 2 ? 1.0 : 0.0, f.smoothing);
    f.bandPassWeight = glide(f.bandPassWeight, mode == 3 ? 1.0 : 0.0, f.smoothing);
    return s + (f.lowPassWeight * low + f.highPassWeight * high + f.bandPassWeight * bandPass - s) * f.filterWet;
}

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
// mode and more silence.
double scenarioInput(int i, const Signal& burst)
{
    if (i < 500) return 0.0;
    if (i < 520) return -0.0;
    if (i < 820) return burst(i);
    return 0.0;
}

struct IdentityCase {
    const char* name;
    double sampleRate;
    Overrides overrides;
};

TEST(ChannelFXChain, MatchesThePlainFormulasBitForBit)
{
    const std::vector<IdentityCase> cases = {
        {"KICK defaults", 48000, {}},
        // b2 < 0 < a2: the silent biquad leaves peakZ2 at -0.
        {"steep mid peak", 24000, {{EqMid, 12}, {EqMidFrequency, 6000}, {FilterMode, 3}}},
        {"everything hard", 48000,
         {{EqLow, -12}, {EqHigh, 12}, {Overdrive, 24}, {OverdriveMix, 100}, {Warmth, 100}, {CompThreshold, -48},
          {CompRatio, 12}, {CompMix, 100}, {FilterMode, 2}, {FilterResonance, 100}}},
        {"inserts off", 48000, allInsertsOff()},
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
            for (int i = 0; i < 60000; ++i) {
                if (i == 30000) {
                    part[FilterMode] = 1;
                    fx.configure(part.data(), 120);
                    reference.configure(part.data(), 120);
                }
                const double s = scenarioInput(i, burst);
                ASSERT_EQ(bits(fx.chain(s, part.data())), bits(plainChain(reference, s, part.data())))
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
