#include "ChannelFX.h"

#include "parameters/Parameters.h"

#include <algorithm>
#include <cmath>

namespace drums {

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double maxDelaySeconds = 8.0;

double glide(double value, double target, double coefficient)
{
    return value + (target - value) * coefficient;
}

// tanh(±0) is ±0 exactly, and a signed zero divided by a positive number is
// the same signed zero: the per-sample path skips the call or the division
// when the argument is zero, with bit-identical results.
double shape(double x) { return x == 0.0 ? x : std::tanh(x); }
double divideByPositive(double x, double divisor) { return x == 0.0 ? x : x / divisor; }

double decibelsToGain(double decibels) { return std::pow(10.0, decibels / 20.0); }

// Coefficient of a one-pole low-pass with its corner at `frequency`.
double onePoleCoefficient(double frequency, double sampleRate)
{
    return 1.0 - std::exp(-2.0 * pi * frequency / sampleRate);
}

double eqTarget(const double* part) { return part[EqEnable]; }
double driveTarget(const double* part) { return part[OverdriveEnable] * part[OverdriveMix] / 100.0; }
double compTarget(const double* part) { return part[CompEnable] * part[CompMix] / 100.0; }
double delayTargetAmount(const double* part) { return part[DelayEnable] * part[DelayMix] / 100.0; }
double reverbTarget(const double* part) { return part[ReverbEnable] * part[ReverbMix] / 100.0; }

double delaySeconds(const double* part, double tempo)
{
    const double division = std::floor(part[DelayDivision]);
    if (division < 1.0) return part[DelayTime] * 0.001;
    const double beat = (std::isfinite(tempo) && tempo > 0.0) ? 60.0 / tempo : 0.5;
    const auto index = static_cast<std::size_t>(std::min(division, 18.0));
    return beat * delayBeats[index];
}

// Zeroes every running state; the amounts are left to clear(part).
void clearStates(ChannelFX& fx)
{
    fx.filterState1 = fx.filterState2 = 0.0;
    fx.filterG = fx.filterGTarget;
    fx.filterK = fx.filterKTarget;
    fx.peakZ1 = fx.peakZ2 = 0.0;
    fx.lowShelfState = fx.highShelfState = 0.0;
    fx.warmthState = fx.previousInput = 0.0;
    fx.compEnvelope = 0.0;
    fx.compGain = 1.0;
    std::fill(fx.delayLeft.begin(), fx.delayLeft.end(), 0.0f);
    std::fill(fx.delayRight.begin(), fx.delayRight.end(), 0.0f);
    fx.writeIndex = 0;
    fx.delayToneLeft = fx.delayToneRight = 0.0;
    fx.delaySamples = fx.delayTarget;
}

// The stages of the chain. Each one, fed +0 while its states are zero, gives
// +0 and leaves exactly the states its formulas would: every intermediate
// value is then +0, whatever the signs of the zero states. Decaying states
// settle at tiny values rather than at zero, so this is the case of a part that
// has not sounded since the last clear; it skips the arithmetic of those
// stages, while the smoothed amounts and the compressor always run.
bool isPositiveZero(double x) { return x == 0.0 && !std::signbit(x); }

double equalise(ChannelFX& fx, double s, const double* part)
{
    fx.eqAmount = glide(fx.eqAmount, eqTarget(part), fx.smoothing);
    if (isPositiveZero(s) && fx.lowShelfState == 0.0 && fx.peakZ1 == 0.0 && fx.peakZ2 == 0.0 &&
        fx.highShelfState == 0.0) {
        fx.lowShelfState = fx.peakZ1 = fx.highShelfState = 0.0;
        fx.peakZ2 = fx.peakB2 * 0.0 - fx.peakA2 * 0.0;  // keeps the sign the formula gives
        return 0.0;
    }
    fx.lowShelfState += (s - fx.lowShelfState) * fx.lowShelfCoef;
    const double x = s + (fx.lowGain - 1.0) * fx.lowShelfState;
    const double y = fx.peakB0 * x + fx.peakZ1;
    fx.peakZ1 = fx.peakB1 * x - fx.peakA1 * y + fx.peakZ2;
    fx.peakZ2 = fx.peakB2 * x - fx.peakA2 * y;
    fx.highShelfState += (y - fx.highShelfState) * fx.highShelfCoef;
    const double e = y + (fx.highGain - 1.0) * (y - fx.highShelfState);
    return s + (e - s) * fx.eqAmount;
}

// The shaper runs on the sample and on the midpoint to the previous one, and
// the two results are averaged; then the warmth low-pass.
double overdrive(ChannelFX& fx, double s, const double* part)
{
    fx.driveAmount = glide(fx.driveAmount, driveTarget(part), fx.smoothing);
    if (isPositiveZero(s) && fx.previousInput == 0.0 && fx.warmthState == 0.0) {
        fx.previousInput = fx.warmthState = 0.0;
        return 0.0;
    }
    const double midpoint = shape((fx.previousInput + s) * 0.5 * fx.driveGain);
    const double direct = shape(fx.driveGain * s);
    fx.previousInput = s;
    const double d = (midpoint + direct) * 0.5 * fx.driveTrim;
    fx.warmthState += (d - fx.warmthState) * fx.warmthCoef;
    const double w = d + divideByPositive((fx.warmthState - d) * part[Warmth], 100.0);
    return s + (w - s) * fx.driveAmount;
}

// Parallel compression: the dry signal stays and the compressed one is blended in.
double compress(ChannelFX& fx, double s, const double* part)
{
    const double level = std::fabs(s);
    const double detector = level > fx.compEnvelope ? fx.attackCoef : fx.releaseCoef;
    fx.compEnvelope = detector * fx.compEnvelope + (1.0 - detector) * level;
    const double gain = fx.compEnvelope <= fx.threshold
                            ? 1.0
                            : std::pow(std::max(1.0, fx.compEnvelope / fx.threshold), 1.0 / fx.ratio - 1.0);
    const double follower = gain < fx.compGain ? fx.attackCoef : fx.releaseCoef;
    fx.compGain = follower * fx.compGain + (1.0 - follower) * gain;
    fx.compAmount = glide(fx.compAmount, compTarget(part), fx.smoothing);
    return s * (1.0 + fx.compAmount * (fx.compGain * fx.makeup - 1.0));
}

// Topology-preserving state-variable filter with glided mode weights.
double filter(ChannelFX& fx, double s, const double* part)
{
    fx.filterG = glide(fx.filterG, fx.filterGTarget, fx.smoothing);
    fx.filterK = glide(fx.filterK, fx.filterKTarget, fx.smoothing);
    const double mode = std::floor(part[FilterMode]);
    fx.filterWet = glide(fx.filterWet, mode < 1.0 ? 0.0 : 1.0, fx.smoothing);
    fx.lowPassWeight = glide(fx.lowPassWeight, mode == 1.0 ? 1.0 : 0.0, fx.smoothing);
    fx.highPassWeight = glide(fx.highPassWeight, mode == 2.0 ? 1.0 : 0.0, fx.smoothing);
    fx.bandPassWeight = glide(fx.bandPassWeight, mode == 3.0 ? 1.0 : 0.0, fx.smoothing);
    if (isPositiveZero(s) && fx.filterState1 == 0.0 && fx.filterState2 == 0.0) {
        fx.filterState1 = fx.filterState2 = 0.0;
        return 0.0;
    }
    const double g = fx.filterG;
    const double k = fx.filterK;
    const double band = divideByPositive(fx.filterState1 + g * (s - fx.filterState2), 1.0 + g * (g + k));
    const double low = fx.filterState2 + g * band;
    fx.filterState1 = 2.0 * band - fx.filterState1;
    fx.filterState2 = 2.0 * low - fx.filterState2;
    const double highPass = s - k * band - low;
    const double bandPass = k * band;
    const double filtered =
        fx.lowPassWeight * low + fx.highPassWeight * highPass + fx.bandPassWeight * bandPass;
    return s + (filtered - s) * fx.filterWet;
}

}  // namespace

void ChannelFX::setUp(double rate)
{
    sampleRate = rate;
    smoothing = 1.0 - std::exp(-1.0 / (0.008 * rate));
    const auto length = static_cast<std::size_t>(std::floor(8.02 * rate)) + 4;
    delayLeft.assign(length, 0.0f);
    delayRight.assign(length, 0.0f);
    clearStates(*this);
}

void ChannelFX::configure(const double* part, double tempo)
{
    const double sr = sampleRate;

    const double cutoff = std::min(std::max(part[FilterCutoff], 20.0), 0.45 * sr);
    filterGTarget = std::tan(pi * cutoff / sr);
    filterKTarget = 1.0 / (0.707 + 0.053 * part[FilterResonance]);

    lowShelfCoef = onePoleCoefficient(110.0, sr);
    lowGain = decibelsToGain(part[EqLow]);
    highShelfCoef = onePoleCoefficient(std::min(6500.0, 0.4 * sr), sr);
    highGain = decibelsToGain(part[EqHigh]);

    const double a = std::pow(10.0, part[EqMid] / 40.0);
    const double w0 = 2.0 * pi * std::min(part[EqMidFrequency], 0.42 * sr) / sr;
    const double alpha = std::sin(w0) / 1.6;
    const double a0 = 1.0 + alpha / a;
    peakB0 = (1.0 + alpha * a) / a0;
    peakB1 = -2.0 * std::cos(w0) / a0;
    peakB2 = (1.0 - alpha * a) / a0;
    peakA1 = -2.0 * std::cos(w0) / a0;
    peakA2 = (1.0 - alpha / a) / a0;

    driveGain = decibelsToGain(part[Overdrive]);
    driveTrim = 1.0 / std::sqrt(driveGain);
    warmthCoef = onePoleCoefficient(std::min(18000.0 - 130.0 * part[Warmth], 0.42 * sr), sr);

    attackCoef = std::exp(-1.0 / (part[CompAttack] * 0.001 * sr));
    releaseCoef = std::exp(-1.0 / (part[CompRelease] * 0.001 * sr));
    threshold = decibelsToGain(part[CompThreshold]);
    ratio = part[CompRatio];
    makeup = decibelsToGain(part[CompMakeup]);

    setDelayTarget(part, tempo);
    delayToneCoef = onePoleCoefficient(std::min(800.0 + 100.0 * part[DelayTone], 0.4 * sr), sr);
}

void ChannelFX::setDelayTarget(const double* part, double tempo)
{
    delayTarget = std::min(std::max(delaySeconds(part, tempo), 0.001), maxDelaySeconds) * sampleRate;
}

void ChannelFX::clear(const double* part)
{
    clearStates(*this);
    eqAmount = eqTarget(part);
    driveAmount = driveTarget(part);
    compAmount = compTarget(part);
    pingPong = part[DelayMode];
    delayAmount = delayTargetAmount(part);
    reverbAmount = reverbTarget(part);
}

double ChannelFX::chain(double s, const double* part)
{
    s = equalise(*this, s, part);
    s = overdrive(*this, s, part);
    s = compress(*this, s, part);
    return filter(*this, s, part);
}

std::pair<double, double> ChannelFX::delay(double s, const double* part)
{
    const double c = smoothing;
    delayAmount = glide(delayAmount, delayTargetAmount(part), c);
    delaySamples = glide(delaySamples, delayTarget, 0.08 * c);

    const std::size_t length = delayLeft.size();
    double position = static_cast<double>(writeIndex) - delaySamples;
    while (position < 0.0) position += static_cast<double>(length);
    // A position a hair below zero plus the length can round to the length
    // itself, one past the end; that position is the start of the line.
    if (position >= static_cast<double>(length)) position = 0.0;
    const auto i = static_cast<std::size_t>(position);
    const double f = position - static_cast<double>(i);
    const std::size_t j = i + 1 == length ? 0 : i + 1;
    const double xL = delayLeft[i] * (1.0 - f) + delayLeft[j] * f;
    const double xR = delayRight[i] * (1.0 - f) + delayRight[j] * f;

    delayToneLeft += (xL - delayToneLeft) * delayToneCoef;
    delayToneRight += (xR - delayToneRight) * delayToneCoef;
    const double yL = delayToneLeft;
    const double yR = delayToneRight;

    pingPong = glide(pingPong, part[DelayMode], c);
    const double feedback = part[DelayFeedback] / 100.0;
    delayLeft[writeIndex] = static_cast<float>(((1.0 - pingPong) * yL + pingPong * yR) * feedback + s);
    delayRight[writeIndex] =
        static_cast<float>((pingPong * yL + (1.0 - pingPong) * yR) * feedback + (1.0 - pingPong) * s);
    if (++writeIndex == length) writeIndex = 0;

    return {yL * delayAmount, yR * delayAmount};
}

}  // namespace drums
