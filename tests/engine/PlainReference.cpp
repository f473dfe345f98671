// Works on the same Voice and Engine records as the product and reads only
// the fields the formulas name.
#include "PlainReference.h"

#include "engine/VoiceConstants.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace drums::test {
namespace {

using namespace drums::voice;

// The per-sample sources every model draws from.
struct Sources {
    double n;    // white noise in [-1, 1)
    double osc;  // main oscillator, with FM for model 2
    double hp;   // noise minus its tone low-pass
    double b;    // snap burst
    double t;    // seconds since the trigger
};

double kick(Voice& v, const Sources& s)
{
    const double body = v.model == LastModel ? 0.85 * s.osc + 0.12 * std::tanh(3 * s.osc) : s.osc;
    return body + 0.3 * s.b * std::exp(-130 * s.t)
        + v.click * std::exp(-550 * s.t) * (0.65 * std::sin(twoPi * v.clickTone * s.t) + 0.35 * s.hp)
        + 0.1 * v.tone * std::sin(fourPi * v.phase) * v.pitchEnv;
}

double snare(Voice& v, const Sources& s)
{
    const SnareModel& model = snareModels[v.model];
    const double body = std::sin(twoPi * v.phase) + 0.35 * std::sin(twoPi * v.modPhase);
    const double w = v.tone * s.hp + (1 - 0.7 * v.tone) * s.n;
    double gate = 1;
    if (model.clapGate) gate = s.t < 0.033 ? std::exp(-300 * std::fmod(s.t, 0.011)) : 0.38;
    return model.noiseGain * w * gate + model.bodyGain * body * std::exp(-22 * s.t)
        + 0.65 * s.b * std::exp(-90 * s.t);
}

double tom(Voice& v, const Sources& s)
{
    const double harmonic = v.model == 1 ? 0.22 : 0.12;
    return 0.85 * s.osc + 0.2 * std::sin(twoPi * v.subPhase) + harmonic * std::sin(fourPi * v.phase)
        + 0.7 * s.b * std::exp(-75 * s.t);
}

double hat(Voice& v, const Sources& s)
{
    double q = 0;
    for (double ratio : hatRatios) q += std::sin(twoPi * ratio * v.frequency * s.t) > 0 ? sixth : -sixth;
    const auto slot = static_cast<std::int32_t>(s.t * v.holdRate);
    if (slot != v.heldSlot) {
        v.heldSlot = slot;
        v.held = std::round(4 * s.n) / 4;
    }
    double source = 0;
    switch (v.model) {
    case 0: source = 0.7 * q + 0.3 * s.n; break;
    case 1: source = s.n; break;
    case 2: source = std::sin(6 * std::sin(twoPi * v.modPhase) + twoPi * v.phase); break;
    default: source = 0.65 * v.held + 0.35 * q; break;
    }
    v.noiseLow += (source - v.noiseLow) * v.noiseCoef;
    const double x = source - v.noiseLow;
    const double gain = v.model == 1 ? 0.8 : 1.15;
    return gain * x * (0.6 + 0.4 * v.snap);
}

double clap(Voice& v, const Sources& s)
{
    const ClapModel& model = clapModels[v.model];
    const double g = s.t < model.bursts * model.period ? std::exp(-420 * std::fmod(s.t, model.period)) : 0.32;
    v.noiseLow += (s.n - v.noiseLow) * v.noiseCoef;
    const double x = (s.n - 0.8 * v.noiseLow) * g;
    if (v.model == 1) return 1.2 * x;
    if (v.model == FmModel) return x + 0.12 * std::sin(twoPi * v.phase) * std::exp(-30 * s.t);
    return x;
}

double cymbal(Voice& v, const Sources& s, double sampleRate)
{
    const double omega = twoPi * s.t;
    const double mu = 0.4 * std::sin(0.43 * v.frequency * omega);
    double sum = 0;
    for (double ratio : cymbalRatios) sum += std::sin(std::min(ratio * v.frequency, 0.43 * sampleRate) * omega + mu);
    const double m = sixth * sum;
    v.noiseLow += (s.n - v.noiseLow) * v.noiseCoef;
    const double x = s.n - v.noiseLow;
    double out = 0;
    if (v.part == Crash) {
        out = v.model == LastModel ? 0.95 * x : 0.7 * m + 0.6 * x;
    } else {
        const double bell = std::sin(2.5 * std::exp(-4 * s.t) * std::sin(twoPi * v.modPhase) + twoPi * v.phase);
        out = v.model == FmModel ? 0.15 * x + 0.75 * bell : 0.75 * m + 0.25 * bell + 0.22 * x;
    }
    if (v.model == 1) out *= 0.8;
    return out + 0.3 * x * v.snap * std::exp(-100 * s.t);
}

double partModel(Voice& v, const Sources& s, double sampleRate)
{
    switch (v.part) {
    case Kick: return kick(v, s);
    case Snare: return snare(v, s);
    case Tom1: case Tom2: case Tom3: return tom(v, s);
    case ClosedHat: case OpenHat: return hat(v, s);
    case Clap: return clap(v, s);
    default: return cymbal(v, s, sampleRate);
    }
}

}  // namespace

void plainStart(Voice& v, const VoiceStart& settings, double sampleRate)
{
    const PartConstants& constants = partConstants[settings.part];
    const double transpose = std::pow(2.0, settings.tune / 12);
    v.active = true;
    v.part = settings.part;
    v.model = settings.model;
    v.velocityGain = settings.velocityGain;
    v.seed = settings.seed;
    v.click = v.part == Kick ? settings.kickClick / 100 : 0;
    v.clickTone = std::min(settings.kickClickTone, 0.4 * sampleRate);
    v.holdRate = std::min(11000 * transpose, 0.45 * sampleRate);
    v.tone = settings.tone / 100;
    v.snap = settings.snap / 100;
    v.frequency = constants.baseFrequency * modelFrequencyFactor[v.model] * transpose;
    v.pitchDepth = v.snap * (v.model == LastModel ? constants.laserPitchDepth : constants.pitchDepth);
    v.ampDecay = std::exp(-lnThousand / (settings.decay * sampleRate));
    v.pitchDecay = std::exp(-1 / (constants.pitchTime * sampleRate));
    v.noiseCoef = 1 - onePoleFactor(std::min(500 + 10500 * v.tone, 0.4 * sampleRate), sampleRate);
}

double plainTick(Voice& v, double sampleRate)
{
    if (!v.active) return 0;
    v.seed ^= v.seed << 13;
    v.seed ^= v.seed >> 17;
    v.seed ^= v.seed << 5;
    Sources s{};
    s.n = v.seed * 0x1p-31 - 1;

    double f = v.frequency * (1 + v.pitchDepth * v.pitchEnv);
    f = std::min(f, 0.15 * sampleRate);
    v.phase = wrap(v.phase + f / sampleRate);
    const double ratio = v.model == FmModel ? 2.73 : 1.51;
    v.modPhase = wrap(v.modPhase + ratio * f / sampleRate);
    const double fm = v.model == FmModel ? std::sin(twoPi * v.modPhase) * (v.part == Kick ? 2 : 4) * v.pitchEnv : 0;
    v.subPhase = wrap(v.subPhase + 0.5 * f / sampleRate);
    s.osc = std::sin(twoPi * v.phase + fm);

    if (v.part < ClosedHat) v.noiseLow += (s.n - v.noiseLow) * v.noiseCoef;
    s.hp = s.n - v.noiseLow;

    const double c1 = onePoleFactor(std::min(900 + 1700 * v.tone, 0.35 * sampleRate), sampleRate);
    v.bandLow += (1 - c1) * (s.n - v.bandLow);
    const double c2 = onePoleFactor(std::min(6500 + 5000 * v.tone, 0.4 * sampleRate), sampleRate);
    v.bandHigh += (1 - c2) * ((s.n - v.bandLow) - v.bandHigh);
    s.b = v.bandHigh * v.snap;
    s.t = v.age / sampleRate;

    const double y = partModel(v, s, sampleRate);
    const double out = v.amp * y * v.velocityGain * std::min(1.0, v.age / (fadeInSeconds * sampleRate));
    v.age += 1;
    v.pitchEnv *= v.pitchDecay;
    v.amp = v.amp * v.ampDecay * v.choke;
    if (v.amp < silenceLevel || v.age > longestVoiceSeconds * sampleRate) v.active = false;
    return out;
}

namespace {
double glide(double x, double target, double c) { return x + (target - x) * c; }
}  // namespace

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
                         : std::pow(std::max(1.0, f.compEnvelope / f.threshold), 1.0 / part[CompRatio] - 1.0);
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

std::pair<double, double> plainDelay(ChannelFX& f, double s, const double* part)
{
    const double c = f.smoothing;
    f.delayAmount += (part[DelayEnable] * part[DelayMix] / 100.0 - f.delayAmount) * c;
    f.delaySamples += (f.delayTarget - f.delaySamples) * 0.08 * c;
    const std::size_t n = f.delayLines.size();
    double pos = static_cast<double>(f.writeIndex) - f.delaySamples;
    while (pos < 0) pos += static_cast<double>(n);
    if (pos >= static_cast<double>(n)) pos = 0;
    const auto i = static_cast<std::size_t>(std::floor(pos));
    const double frac = pos - static_cast<double>(i);
    const std::size_t j = (i + 1) % n;
    const double xL = f.delayLines[i].left * (1 - frac) + f.delayLines[j].left * frac;
    const double xR = f.delayLines[i].right * (1 - frac) + f.delayLines[j].right * frac;
    f.delayToneLeft += (xL - f.delayToneLeft) * f.delayToneCoef;
    f.delayToneRight += (xR - f.delayToneRight) * f.delayToneCoef;
    const double yL = f.delayToneLeft, yR = f.delayToneRight;
    f.pingPong += (part[DelayMode] - f.pingPong) * c;
    const double fb = part[DelayFeedback] / 100;
    f.delayLines[f.writeIndex].left = static_cast<float>(((1 - f.pingPong) * yL + f.pingPong * yR) * fb + s);
    f.delayLines[f.writeIndex].right =
        static_cast<float>((f.pingPong * yL + (1 - f.pingPong) * yR) * fb + (1 - f.pingPong) * s);
    f.writeIndex = (f.writeIndex + 1) % n;
    return {yL * f.delayAmount, yR * f.delayAmount};
}

std::pair<double, double> plainEngineTick(Engine& e)
{
    double left = 0, right = 0;
    for (unsigned p = 0; p < PartCount; ++p) {
        const double* values = &e.plainValues[p * FieldCount];
        double s = 0;
        for (int i = 0; i < VoicesPerPart; ++i) s += plainTick(e.voices[p * VoicesPerPart + i], e.sampleRate);
        s = plainChain(e.fx[p], s, values);
        const auto [dL, dR] = plainDelay(e.fx[p], s, values);
        const auto [rL, rR] = e.rooms[p].process(s, values);
        double& reverb = e.fx[p].reverbAmount;
        reverb += (values[ReverbEnable] * values[ReverbMix] / 100 - reverb) * e.masterSmoothing;
        e.levelSmoothed[p] += (e.levelGain[p] - e.levelSmoothed[p]) * e.masterSmoothing;
        e.panLeftSmoothed[p] += (e.panLeft[p] - e.panLeftSmoothed[p]) * e.masterSmoothing;
        e.panRightSmoothed[p] += (e.panRight[p] - e.panRightSmoothed[p]) * e.masterSmoothing;
        left += (s + dL + rL * reverb) * e.levelSmoothed[p] * e.panLeftSmoothed[p];
        right += (s + dR + rR * reverb) * e.levelSmoothed[p] * e.panRightSmoothed[p];
    }
    const double m = 0.9995 * e.meter;
    e.outputGainSmoothed += (e.outputGain - e.outputGainSmoothed) * e.masterSmoothing;
    double outL = 0, outR = 0, peak = 0;
    if (!(e.normValues[Bypass] >= 0.5)) {
        const double mid = (left + right) / 2;
        const double side = (left - right) / 2 * (e.plainValues[StereoWidth] / 100);
        outL = std::tanh((mid + side) * e.outputGainSmoothed);
        outR = std::tanh((mid - side) * e.outputGainSmoothed);
        peak = std::max(std::abs(outL), std::abs(outR));
    }
    e.meter = std::max(m, peak);
    return {outL, outR};
}

void plainReset(Engine& e)
{
    for (ChannelFX& f : e.fx) {
        std::fill(f.delayLines.begin(), f.delayLines.end(), ChannelFX::StereoSample{0.0f, 0.0f});
    }
    e.reset();
}

}  // namespace drums::test
