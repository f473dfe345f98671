/*
 * Runs a single ChannelFX through constants, sines, noise and sudden setting changes, and compares
 * what comes out with gains, coefficients and time constants worked out by hand. Chain owns the
 * part values and the effect; its constructor prepares both, render feeds a signal through chain()
 * and change alters settings on the running effect. The gain tests go through steadyGain, which
 * measures after the stages have settled, while others read coefficients, envelopes and wet
 * amounts directly from ChannelFX. Most tests start from allInsertsOff() and switch on the stage
 * they examine, so that the other inserts do not colour the result.
 */
#include "EffectsTestSupport.h"
#include "engine/ChannelFX.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace drums::test {
namespace {

constexpr double sr = 48000;
constexpr int oneSecond = 48000;

// One part's chain, prepared and cleared the way the engine does it.
struct Chain {
    explicit Chain(const Overrides& overrides, double sampleRate = sr) : part(partValues(0, overrides))
    {
        // The sample rate has to be set before configure, because coefficients and frequency
        // bounds are computed from it; clear comes last, once the settings are in place.
        fx.setUp(sampleRate);
        fx.configure(part.data(), 120);
        fx.clear(part.data());
    }

    // The effect keeps its state from one call to the next, so consecutive renders act as one
    // continuous run. The detector and switching tests depend on that.
    std::vector<double> render(int n, const Signal& signal)
    {
        return run<double>(n, signal, [this](double s) { return fx.chain(s); });
    }

    // Reconfigures without a clear, unlike the constructor: filters, envelopes and gliding amounts
    // carry on from where they are, which is what makes a switch during sound testable.
    void change(const Overrides& overrides)
    {
        for (const auto& [field, value] : overrides) part[field] = value;
        fx.configure(part.data(), 120);
    }

    PartValues part;
    ChannelFX fx;
};

// Gain as the ratio of output to input RMS over the second half of a one-second run. The first
// half second is left out so that filters, envelopes and gliding amounts can settle; a stage
// slower than that would distort the figure.
double steadyGain(const Overrides& overrides, const Signal& signal)
{
    Chain chain(overrides);
    const auto out = chain.render(oneSecond, signal);
    const auto in = run<double>(oneSecond, signal, [](double s) { return s; });
    return rms(out, oneSecond / 2, oneSecond) / rms(in, oneSecond / 2, oneSecond);
}

TEST(ChannelFXEq, ZeroGainsAreExactlyTransparent)
{
    for (const double midFrequency : {200.0, 850.0, 6000.0}) {
        // The EQ is switched on again after allInsertsOff(), so the exact equality below has to
        // come from the zero gains and not from a disabled stage.
        Chain chain(allInsertsOff() + Overrides{{EqEnable, 1}, {EqLow, 0}, {EqMid, 0}, {EqHigh, 0},
                                                {EqMidFrequency, midFrequency}});
        const Signal input = noise(0.8);
        const auto out = chain.render(4800, input);
        const auto in = run<double>(4800, noise(0.8), [](double s) { return s; });
        EXPECT_EQ(out, in) << "mid frequency " << midFrequency;
    }
}

struct BandCase {
    const char* name;
    Overrides overrides;
    double frequency;  // 0: a constant input
    double minGain, maxGain;
};

TEST(ChannelFXEq, EachBandActsOnItsRange)
{
    // The bounds bracket the decibel settings as factors: +6 dB is 10^(6/20), about 1.995, and -12
    // dB is about 0.251. The high shelf at 20 kHz gets a wide range because its gradual slope has
    // not reached the full cut there.
    const std::vector<BandCase> cases = {
        {"low shelf boosts lows", {{EqLow, 6}}, 0, 1.99, 2.0},
        {"low shelf leaves highs", {{EqLow, 6}}, 12000, 0.99, 1.01},
        {"mid peak boosts its centre", {{EqMid, 6}, {EqMidFrequency, 850}}, 850, 1.98, 2.01},
        {"mid peak cuts its centre", {{EqMid, -12}, {EqMidFrequency, 2000}}, 2000, 0.245, 0.255},
        {"mid peak leaves lows", {{EqMid, 12}, {EqMidFrequency, 4000}}, 0, 0.999, 1.001},
        {"high shelf leaves lows", {{EqHigh, -12}}, 100, 0.99, 1.01},
        {"high shelf cuts highs", {{EqHigh, -12}}, 20000, 0.3, 0.6},
    };
    // Each case's overrides are appended to these zero gains, so a later entry for the same field
    // has to win: {EqLow, 0} followed by {EqLow, 6} must give 6.
    const Overrides eqOnly = allInsertsOff() + Overrides{{EqEnable, 1}, {EqLow, 0}, {EqMid, 0}, {EqHigh, 0}};
    for (const auto& c : cases) {
        const Signal input = c.frequency == 0 ? constant(0.25) : sine(c.frequency, 0.25, sr);
        const double gain = steadyGain(eqOnly + c.overrides, input);
        EXPECT_GE(gain, c.minGain) << c.name;
        EXPECT_LE(gain, c.maxGain) << c.name;
    }
}

struct CompressorCase {
    const char* name;
    Overrides overrides;
    double expectedGain;
    double tolerance;
};

TEST(ChannelFXCompressor, SteadyGainOfAConstantLevel)
{
    // The input is a constant 0.5. A threshold of -20 dB is 0.1, so the level is 5 times the
    // threshold and ratio 4 leaves a gain of 5^(1/4 - 1), about 0.299. Half mix blends the dry 1
    // with the make-up 1.995 to about 1.498. A tolerance of 0 demands a gain of exactly 1.
    const std::vector<CompressorCase> cases = {
        {"ratio 1 leaves only the make-up", {{CompRatio, 1}, {CompMix, 100}, {CompMakeup, 6}, {CompThreshold, -48}},
         std::pow(10.0, 6.0 / 20.0), 1e-12},
        {"ratio 1 at half mix", {{CompRatio, 1}, {CompMix, 50}, {CompMakeup, 6}, {CompThreshold, -48}},
         1 + 0.5 * (std::pow(10.0, 6.0 / 20.0) - 1), 1e-12},
        {"mix 0 removes it with its make-up", {{CompRatio, 12}, {CompMix, 0}, {CompMakeup, 18}, {CompThreshold, -48}},
         1, 0},
        {"ratio 4 above the threshold", {{CompRatio, 4}, {CompMix, 100}, {CompMakeup, 0}, {CompThreshold, -20}},
         std::pow(5.0, 1.0 / 4 - 1), 1e-4},
        {"below the threshold", {{CompRatio, 12}, {CompMix, 100}, {CompMakeup, 0}, {CompThreshold, 0}}, 1, 0},
    };
    for (const auto& c : cases) {
        const double gain = steadyGain(allInsertsOff() + Overrides{{CompEnable, 1}} + c.overrides, constant(0.5));
        EXPECT_NEAR(gain, c.expectedGain, c.tolerance) << c.name;
    }
}

struct TimeConstantCase {
    double attackMs, releaseMs;
};

// The level detector rises towards a louder level with the attack time and
// falls towards a quieter one with the release time.
TEST(ChannelFXCompressor, DetectorFollowsTheAttackAndReleaseTimes)
{
    const TimeConstantCase cases[] = {{0.1, 10}, {12, 120}, {80, 600}};
    for (const auto& c : cases) {
        Chain chain(allInsertsOff() + Overrides{{CompEnable, 1}, {CompAttack, c.attackMs}, {CompRelease, c.releaseMs}});
        // Fraction of a step that a one-pole follower has covered after the given samples. With 12
        // ms the time constant is 576 samples, so 480 samples cover 1 - exp(-0.833), about 0.565,
        // and the envelope should stand near 0.283.
        const auto stepResponse = [](int samples, double ms) { return 1 - std::exp(-samples / (ms * 0.001 * sr)); };
        const int attack = 480;
        chain.render(attack, constant(0.5));
        EXPECT_NEAR(chain.fx.compEnvelope, 0.5 * stepResponse(attack, c.attackMs), 1e-9) << c.attackMs << " ms";

        // Five seconds is over 60 time constants even for the 80 ms attack, so the release starts
        // from 0.5. It then falls by 0.4 times the step response towards 0.1.
        chain.render(5 * oneSecond, constant(0.5));
        const int release = 4800;
        chain.render(release, constant(0.1));
        EXPECT_NEAR(chain.fx.compEnvelope, 0.5 - 0.4 * stepResponse(release, c.releaseMs), 1e-9)
            << c.releaseMs << " ms";
    }
}

struct FilterCase {
    const char* name;
    double mode;
    double frequency;
    double minGain, maxGain;
};

TEST(ChannelFXFilter, ModesPassTheirBands)
{
    // Bypass has equal bounds of 1, so it must leave the level exactly as it was; the other modes
    // get a margin for the filter's slope around the 1000 Hz cutoff.
    const std::vector<FilterCase> cases = {
        {"bypass", 0, 10000, 1, 1},
        {"low-pass passes lows", 1, 100, 0.98, 1.02},
        {"low-pass stops highs", 1, 10000, 0, 0.02},
        {"high-pass passes highs", 2, 10000, 0.98, 1.02},
        {"high-pass stops lows", 2, 100, 0, 0.02},
        {"band-pass has unity gain at its centre", 3, 1000, 0.99, 1.01},
        {"band-pass stops lows", 3, 100, 0, 0.2},
    };
    for (const auto& c : cases) {
        const Overrides filter = {{FilterMode, c.mode}, {FilterCutoff, 1000}, {FilterResonance, 0}};
        const double gain = steadyGain(allInsertsOff() + filter, sine(c.frequency, 0.25, sr));
        EXPECT_GE(gain, c.minGain) << c.name;
        EXPECT_LE(gain, c.maxGain) << c.name;
    }
}

// At its cutoff the low-pass passes the signal with a gain of its Q, which
// the resonance sets from 0.707 to 6.007.
TEST(ChannelFXFilter, ResonanceSetsTheGainAtTheCutoff)
{
    for (const double resonance : {0.0, 50.0, 100.0}) {
        const Overrides filter = {{FilterMode, 1}, {FilterCutoff, 1000}, {FilterResonance, resonance}};
        const double gain = steadyGain(allInsertsOff() + filter, sine(1000, 0.25, sr));
        // The Q is linear in the resonance: 50 % gives 0.707 + 0.053 * 50 = 3.357.
        EXPECT_NEAR(gain, 0.707 + 0.053 * resonance, 0.01) << resonance << " %";
    }
}

// A frequency beyond a bound must render the same samples as the bound itself, actsAs.
struct ClampCase {
    double sampleRate;
    Overrides mode;
    Field frequency;
    double given;
    double actsAs;
    double inside;  // a frequency within the range near the bound, which differs
};

TEST(ChannelFXClamps, FrequenciesAreClampedToTheirBounds)
{
    const Overrides lowPass = {{FilterMode, 1}};
    const Overrides midPeak = {{EqEnable, 1}, {EqMid, 12}};
    // The upper bounds scale with the sample rate: the cutoff stops at 0.45 of it (21600 at 48
    // kHz, 3600 at 8 kHz) and the mid peak at 0.42 (3360 at 8 kHz). The cutoff's lower bound is 20
    // Hz.
    const std::vector<ClampCase> cases = {
        {48000, lowPass, FilterCutoff, 5, 20, 30},
        {48000, lowPass, FilterCutoff, 30000, 21600, 19000},
        {8000, lowPass, FilterCutoff, 20000, 3600, 3000},
        {8000, midPeak, EqMidFrequency, 6000, 3360, 3000},
    };
    const auto render = [](const ClampCase& c, double frequency) {
        Chain chain(allInsertsOff() + c.mode + Overrides{{c.frequency, frequency}}, c.sampleRate);
        return chain.render(2000, noise(0.5));
    };
    for (const auto& c : cases) {
        const auto clamped = render(c, c.given);
        EXPECT_EQ(clamped, render(c, c.actsAs)) << c.sampleRate << " Hz, field " << c.frequency << " " << c.given;
        // Shows that the output does react to the frequency near the bound; without this, a field
        // that had no effect would pass the equality above.
        EXPECT_NE(clamped, render(c, c.inside)) << c.sampleRate << " Hz, field " << c.frequency << " " << c.given;
        EXPECT_TRUE(std::all_of(clamped.begin(), clamped.end(), [](double x) { return std::isfinite(x); }));
    }
}

struct CornerCase {
    double sampleRate;
    Overrides settings;
    double ChannelFX::*coefficient;
    double corner;  // Hz, after the clamp
};

// The one-pole corners of the shelves, the warmth and the delay tone, across
// their ranges and at their clamps (a fraction of a low sample rate).
TEST(ChannelFXClamps, OnePoleCornersFollowTheirSettingsUpToTheirBounds)
{
    // At 8 kHz the corners hit their bounds: 0.4 of the rate for the high shelf and the delay tone
    // (3200 Hz), 0.42 for the warmth (3360 Hz).
    const std::vector<CornerCase> cases = {
        {48000, {}, &ChannelFX::lowShelfCoef, 110},
        {48000, {}, &ChannelFX::highShelfCoef, 6500},
        {8000, {}, &ChannelFX::highShelfCoef, 3200},
        {48000, {{Warmth, 0}}, &ChannelFX::warmthCoef, 18000},
        {48000, {{Warmth, 100}}, &ChannelFX::warmthCoef, 5000},
        {8000, {{Warmth, 0}}, &ChannelFX::warmthCoef, 3360},
        {48000, {{DelayTone, 0}}, &ChannelFX::delayToneCoef, 800},
        {48000, {{DelayTone, 100}}, &ChannelFX::delayToneCoef, 10800},
        {8000, {{DelayTone, 100}}, &ChannelFX::delayToneCoef, 3200},
    };
    for (const auto& c : cases) {
        const Chain chain(c.settings, c.sampleRate);
        // The one-pole coefficient for a corner frequency; 110 Hz at 48 kHz gives about 0.0143.
        const double expected = 1 - std::exp(-2 * 3.14159265358979323846 * c.corner / c.sampleRate);
        EXPECT_NEAR(chain.fx.*c.coefficient, expected, 1e-12) << c.corner << " Hz at " << c.sampleRate;
    }
}

// The member pointer selects the wet amount that should glide towards zero once the off settings
// are applied.
struct SwitchCase {
    const char* name;
    Overrides on;
    Overrides off;
    double ChannelFX::*amount;
};

// Largest jump between neighbouring samples within [from, to), used as the measure of a click. A
// range with fewer than two samples gives 0.
double largestStep(const std::vector<double>& x, std::size_t from, std::size_t to)
{
    double step = 0;
    for (std::size_t i = from + 1; i < to; ++i) step = std::max(step, std::fabs(x[i] - x[i - 1]));
    return step;
}

TEST(ChannelFXSwitching, SwitchingAnInsertOffGlidesWithoutAClick)
{
    const std::vector<SwitchCase> cases = {
        {"EQ", {{EqEnable, 1}, {EqLow, 12}, {EqHigh, 12}}, {{EqEnable, 0}}, &ChannelFX::eqAmount},
        {"overdrive", {{OverdriveEnable, 1}, {Overdrive, 24}, {OverdriveMix, 100}}, {{OverdriveEnable, 0}},
         &ChannelFX::driveAmount},
        {"compressor",
         {{CompEnable, 1}, {CompMix, 100}, {CompThreshold, -40}, {CompRatio, 12}, {CompMakeup, 18}},
         {{CompEnable, 0}}, &ChannelFX::compAmount},
        {"filter", {{FilterMode, 1}, {FilterCutoff, 40}}, {{FilterMode, 0}}, &ChannelFX::filterWet},
    };
    // A 100 Hz sine, switched at one of its peaks, where the wet and the dry
    // signal differ most.
    const Signal input = sine(100, 0.5, sr);
    // The sine's period is 480 samples, so sample 24000 starts a cycle and 120 more reach its
    // positive peak.
    const int switchAt = oneSecond / 2 + 120;
    const int eightMs = 384;
    for (const auto& c : cases) {
        Chain chain(allInsertsOff() + c.on);
        auto out = chain.render(switchAt, input);
        const double wetStep = largestStep(out, switchAt - 960, switchAt);
        // What a hard switch from wet to dry would jump by at this point. It must be well above
        // the allowed step, or the test could pass without any glide.
        const double jumpIfInstant = std::fabs(out.back() - input(switchAt - 1));
        const double amountBefore = chain.fx.*c.amount;

        chain.change(c.off);
        for (int i = switchAt; i < switchAt + oneSecond / 2; ++i) {
            out.push_back(chain.fx.chain(input(i)));
            // This is the 384th sample after the switch, one 8 ms time constant, so the amount
            // should have dropped to 1/e, about 0.368, of its earlier value.
            if (i == switchAt + eightMs - 1) {
                EXPECT_NEAR(chain.fx.*c.amount / amountBefore, std::exp(-1.0), 1e-6) << c.name;
            }
        }

        // Steepest step of the dry sine itself, 2π * 100 / 48000 * 0.5, about 0.0065. The glide
        // may move no faster than the steeper of wet and dry, plus a small margin.
        const double dryStep = 2 * 3.14159265358979323846 * 100 / sr * 0.5;
        const double allowedStep = std::max(wetStep, dryStep) + 1e-3;
        EXPECT_GT(jumpIfInstant, 5 * allowedStep) << c.name << ": the switch would not be audible";
        EXPECT_LE(largestStep(out, switchAt - 480, switchAt + 2 * eightMs), allowedStep) << c.name;
        // After ten time constants about 0.00005 of the wet amount is left, so the output has to
        // follow the dry input.
        const std::size_t settled = switchAt + 10 * eightMs;
        for (std::size_t i = settled; i < out.size(); ++i)
            ASSERT_NEAR(out[i], input(static_cast<int>(i)), 1e-3) << c.name << " at sample " << i;
    }
}

TEST(ChannelFXClear, ClearingReturnsToAFreshChain)
{
    const Overrides everythingOn = {{EqLow, 6}, {Overdrive, 12}, {CompThreshold, -30}, {FilterMode, 3},
                                    {DelayMix, 50}, {DelayFeedback, 60}, {DelayTime, 25}};
    Chain used(everythingOn);
    Chain fresh(everythingOn);
    // Records the dry output and both delay outputs for each sample, so state left over in the
    // chain or in the delay lines shows up in the comparison.
    const auto feed = [](Chain& chain, int n, const Signal& signal, std::vector<double>& out) {
        for (int i = 0; i < n; ++i) {
            const double dry = chain.fx.chain(signal(i));
            const auto [left, right] = chain.fx.delay(dry);
            out.insert(out.end(), {dry, left, right});
        }
    };
    const auto modeWeights = [](const ChannelFX& fx) {
        return std::array<double, 4>{fx.filterWet, fx.lowPassWeight, fx.highPassWeight, fx.bandPassWeight};
    };
    std::vector<double> ignored;
    feed(used, 10000, noise(0.9), ignored);
    const auto weightsBefore = modeWeights(used.fx);
    used.fx.clear(used.part.data());
    // The filter's mode weights are meant to survive a clear.
    EXPECT_EQ(modeWeights(used.fx), weightsBefore);
    // Since clear keeps these weights, the fresh chain takes them over from the used one. Any
    // difference in the following 5000 samples then has to come from state that clear failed to
    // reset.
    fresh.fx.filterWet = used.fx.filterWet;
    fresh.fx.lowPassWeight = used.fx.lowPassWeight;
    fresh.fx.highPassWeight = used.fx.highPassWeight;
    fresh.fx.bandPassWeight = used.fx.bandPassWeight;

    std::vector<double> afterClear, fromFresh;
    feed(used, 5000, noise(0.9), afterClear);
    feed(fresh, 5000, noise(0.9), fromFresh);
    EXPECT_EQ(afterClear, fromFresh);
}

}  // namespace
}  // namespace drums::test
