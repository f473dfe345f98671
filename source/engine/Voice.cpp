#include "Voice.h"

#include "VoiceConstants.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace drums {
namespace {

using namespace voice;

// The per-sample values every model draws from. Sines are computed by the
// models that use them, so no model pays for a term it does not use.
struct Sources {
    double n;    // white noise in [-1, 1)
    double hp;   // noise minus its tone low-pass
    double b;    // snap burst
    double t;    // seconds since the trigger
};

double modulatorSine(const Voice& v) { return std::sin(twoPi * v.modPhase); }

// The main oscillator. Without FM the modulation is exactly 0 and the
// phase argument is non-negative, so sin(x + 0) is sin(x).
double oscillator(const Voice& v)
{
    if (v.model != FmModel) return std::sin(twoPi * v.phase);
    const double fm = modulatorSine(v) * (v.part == Kick ? 2 : 4) * v.pitchEnv;
    return std::sin(twoPi * v.phase + fm);
}

// Whether adding a term no larger than `bound` in size leaves `sum` as it is,
// bit for bit. Rounding to nearest, a term below a quarter of the spacing of
// the doubles around the sum (more than 2^-55 of the sum) is lost entirely;
// the margin down to 2^-60 covers the rounding of the bound and of the term,
// and a sum above 2^-900 keeps both clear of the subnormal range.
bool addsNothing(double sum, double bound)
{
    const double size = std::fabs(sum);
    return size > 0x1p-900 && bound < size * 0x1p-60;
}

// The click fades within about 70 ms and the pitch envelope within about a
// second, while the body sounds on: their sines are computed only while
// their terms can still change the sum (|sin| <= 1 bounds them).
double kick(Voice& v, const Sources& s)
{
    const double osc = oscillator(v);
    const double body = v.model == LastModel ? 0.85 * osc + 0.12 * std::tanh(3 * osc) : osc;
    double sum = body + 0.3 * s.b * std::exp(-130 * s.t);
    const double clickLevel = v.click * std::exp(-550 * s.t);
    if (!addsNothing(sum, clickLevel * (0.65 + 0.35 * std::fabs(s.hp))))
        sum += clickLevel * (0.65 * std::sin(twoPi * v.clickTone * s.t) + 0.35 * s.hp);
    const double toneLevel = 0.1 * v.tone;
    if (!addsNothing(sum, toneLevel * v.pitchEnv)) sum += toneLevel * std::sin(fourPi * v.phase) * v.pitchEnv;
    return sum;
}

double snare(Voice& v, const Sources& s)
{
    const SnareModel& model = snareModels[v.model];
    const double body = std::sin(twoPi * v.phase) + 0.35 * modulatorSine(v);
    const double w = v.tone * s.hp + (1 - 0.7 * v.tone) * s.n;
    double gate = 1;
    if (model.clapGate) gate = s.t < 0.033 ? std::exp(-300 * std::fmod(s.t, 0.011)) : 0.38;
    return model.noiseGain * w * gate + model.bodyGain * body * std::exp(-22 * s.t)
        + 0.65 * s.b * std::exp(-90 * s.t);
}

double tom(Voice& v, const Sources& s)
{
    const double harmonic = v.model == 1 ? 0.22 : 0.12;
    return 0.85 * oscillator(v) + 0.2 * std::sin(twoPi * v.subPhase) + harmonic * std::sin(fourPi * v.phase)
        + 0.7 * s.b * std::exp(-75 * s.t);
}

// Whether sin(x) > 0, for x >= 0. Away from the multiples of pi the sign is
// known from x / pi alone: the product below is within a relative 2^-52 of
// x / pi, so for x / pi below 2^30 it is off by less than 2.4e-7, and when its
// fraction keeps 1e-6 clear of an integer its whole part is that of x / pi.
// sin(x) is then at least sin(1e-6 pi) in size, far more than its rounding
// error, so the sine the formula computes has exactly the sign of the true
// one: positive on even half-turns. Near a multiple of pi the sine decides.
bool sineIsPositive(double x)
{
    constexpr double inversePi = 1.0 / pi;
    constexpr double largestHalfTurns = 0x1p30;
    constexpr double margin = 1e-6;
    const double halfTurns = x * inversePi;
    if (halfTurns >= 0 && halfTurns < largestHalfTurns) {
        const auto whole = static_cast<std::int64_t>(halfTurns);
        const double fraction = halfTurns - static_cast<double>(whole);
        if (fraction > margin && fraction < 1 - margin) return whole % 2 == 0;
    }
    return std::sin(x) > 0;
}

double squareCluster(const Voice& v, double t)
{
    double q = 0;
    for (double partial : v.partials) q += sineIsPositive(partial * t) ? sixth : -sixth;
    return q;
}

double hat(Voice& v, const Sources& s)
{
    // Only the digital model plays the held noise, so only it keeps it.
    if (v.model == LastModel) {
        const auto slot = static_cast<std::int32_t>(s.t * v.holdRate);
        if (slot != v.heldSlot) {
            v.heldSlot = slot;
            v.held = std::round(4 * s.n) / 4;
        }
    }
    double source = 0;
    switch (v.model) {
    case 0: source = 0.7 * squareCluster(v, s.t) + 0.3 * s.n; break;
    case 1: source = s.n; break;
    case 2: source = std::sin(6 * modulatorSine(v) + twoPi * v.phase); break;
    default: source = 0.65 * v.held + 0.35 * squareCluster(v, s.t); break;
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

// The six inharmonic cymbal partials under a common phase modulation.
double cymbalPartials(const Voice& v, double t)
{
    const double omega = twoPi * t;
    const double mu = 0.4 * std::sin(v.wobbleRate * omega);
    double sum = 0;
    for (double partial : v.partials) sum += std::sin(partial * omega + mu);
    return sixth * sum;
}

double cymbal(Voice& v, const Sources& s)
{
    v.noiseLow += (s.n - v.noiseLow) * v.noiseCoef;
    const double x = s.n - v.noiseLow;
    double out = 0;
    if (v.part == Crash) {
        out = v.model == LastModel ? 0.95 * x : 0.7 * cymbalPartials(v, s.t) + 0.6 * x;
    } else {
        const double bell = std::sin(2.5 * std::exp(-4 * s.t) * modulatorSine(v) + twoPi * v.phase);
        out = v.model == FmModel ? 0.15 * x + 0.75 * bell : 0.75 * cymbalPartials(v, s.t) + 0.25 * bell + 0.22 * x;
    }
    if (v.model == 1) out *= 0.8;
    return out + 0.3 * x * v.snap * std::exp(-100 * s.t);
}

// The shared sources a part's model may read besides noise, phase and time.
// A part that does not read one neither computes it nor advances its state
// (its Sources field stays 0); whether the modulator phase is read depends on
// the model as well (Voice::readsModulator).
enum Reads : unsigned { ReadsBand = 1, ReadsToneFilter = 2, ReadsSubPhase = 4 };

// cycles - floor(cycles), skipping the floor where it is known to be 0 or 1,
// as it is for a phase plus one step. Zero takes the general path, which
// turns -0 into +0.
double wrapPhase(double cycles)
{
    if (cycles > 0 && cycles < 1) return cycles;
    if (cycles >= 1 && cycles < 2) return cycles - 1;
    return wrap(cycles);
}

// One sample of an active voice whose part combines its sources with model.
// Both Voice::tick and the group loop of sumVoices call it; `inline` keeps it
// inlined into the loop, where the engine runs it.
template <double (*model)(Voice&, const Sources&), unsigned reads>
inline double render(Voice& v, double sampleRate)
{
    v.seed ^= v.seed << 13;
    v.seed ^= v.seed >> 17;
    v.seed ^= v.seed << 5;
    Sources s{};
    s.n = v.seed * 0x1p-31 - 1;

    const double f = std::min(v.frequency * (1 + v.pitchDepth * v.pitchEnv), v.frequencyLimit);
    const double step = f / sampleRate;
    v.phase = wrapPhase(v.phase + step);
    if (v.readsModulator) v.modPhase = wrapPhase(v.modPhase + v.modulatorRatio * f / sampleRate);
    // Halving is exact: (0.5 f) / sr == 0.5 (f / sr).
    if constexpr ((reads & ReadsSubPhase) != 0) v.subPhase = wrapPhase(v.subPhase + 0.5 * step);

    if constexpr ((reads & ReadsToneFilter) != 0) {
        v.noiseLow += (s.n - v.noiseLow) * v.noiseCoef;
        s.hp = s.n - v.noiseLow;
    }
    if constexpr ((reads & ReadsBand) != 0) {
        v.bandLow += v.bandLowGain * (s.n - v.bandLow);
        v.bandHigh += v.bandHighGain * ((s.n - v.bandLow) - v.bandHigh);
        s.b = v.bandHigh * v.snap;
    }
    s.t = v.age / sampleRate;

    const double y = model(v, s);
    // The fade-in factor is exactly 1 once age >= length (age / length only
    // rounds to 1 or above there), and a product times 1 is that product.
    double out = v.amp * y * v.velocityGain;
    if (v.age < v.fadeInLength) out *= std::min(1.0, v.age / v.fadeInLength);
    v.age += 1;
    v.pitchEnv *= v.pitchDecay;
    v.amp = v.amp * v.ampDecay * v.choke;
    if (v.amp < silenceLevel || v.age > v.lifetimeLimit) v.active = false;
    return out;
}

// One part's render<> as a type, so that a single switch on the part can
// hand it to callers that render one voice or a whole group.
template <double (*model)(Voice&, const Sources&), unsigned reads>
struct PartRenderer {
    static double render(Voice& v, double sampleRate) { return drums::render<model, reads>(v, sampleRate); }
};

template <typename Use>
double withRenderer(int part, Use&& use)
{
    switch (part) {
    case Kick: return use(PartRenderer<kick, ReadsBand | ReadsToneFilter>{});
    case Snare: return use(PartRenderer<snare, ReadsBand | ReadsToneFilter>{});
    case Tom1: case Tom2: case Tom3: return use(PartRenderer<tom, ReadsBand | ReadsSubPhase>{});
    case ClosedHat: case OpenHat: return use(PartRenderer<hat, 0>{});
    case Clap: return use(PartRenderer<clap, 0>{});
    default: return use(PartRenderer<cymbal, 0>{});
    }
}

// Whether the model reads the modulator sine (and so needs its phase).
bool modelReadsModulator(int part, int model)
{
    switch (part) {
    case Snare: case Ride: return true;
    case ClosedHat: case OpenHat: case Kick: case Tom1: case Tom2: case Tom3: return model == FmModel;
    default: return false;
    }
}

void setPartials(Voice& v, double sampleRate)
{
    if (v.part == ClosedHat || v.part == OpenHat) {
        for (std::size_t i = 0; i < hatRatios.size(); ++i) v.partials[i] = twoPi * hatRatios[i] * v.frequency;
    } else if (v.part >= Crash) {
        for (std::size_t i = 0; i < cymbalRatios.size(); ++i)
            v.partials[i] = std::min(cymbalRatios[i] * v.frequency, 0.43 * sampleRate);
        v.wobbleRate = 0.43 * v.frequency;
    }
}

}  // namespace

void Voice::start(const VoiceStart& settings, double sampleRate)
{
    const PartConstants& constants = partConstants[settings.part];
    const double transpose = std::pow(2.0, settings.tune / 12);
    active = true;
    part = settings.part;
    model = settings.model;
    velocityGain = settings.velocityGain;
    seed = settings.seed;
    click = part == Kick ? settings.kickClick / 100 : 0;
    clickTone = std::min(settings.kickClickTone, 0.4 * sampleRate);
    holdRate = std::min(11000 * transpose, 0.45 * sampleRate);
    tone = settings.tone / 100;
    snap = settings.snap / 100;
    frequency = constants.baseFrequency * modelFrequencyFactor[model] * transpose;
    pitchDepth = snap * (model == LastModel ? constants.laserPitchDepth : constants.pitchDepth);
    ampDecay = std::exp(-lnThousand / (settings.decay * sampleRate));
    pitchDecay = std::exp(-1 / (constants.pitchTime * sampleRate));
    noiseCoef = 1 - onePoleFactor(std::min(500 + 10500 * tone, 0.4 * sampleRate), sampleRate);

    bandLowGain = 1 - onePoleFactor(std::min(900 + 1700 * tone, 0.35 * sampleRate), sampleRate);
    bandHighGain = 1 - onePoleFactor(std::min(6500 + 5000 * tone, 0.4 * sampleRate), sampleRate);
    fadeInLength = fadeInSeconds * sampleRate;
    frequencyLimit = 0.15 * sampleRate;
    lifetimeLimit = longestVoiceSeconds * sampleRate;
    modulatorRatio = model == FmModel ? 2.73 : 1.51;
    readsModulator = modelReadsModulator(part, model);
    setPartials(*this, sampleRate);
}

double Voice::tick(double sampleRate)
{
    if (!active) return 0;
    return withRenderer(part, [this, sampleRate](auto renderer) { return renderer.render(*this, sampleRate); });
}

double sumVoices(Voice* voices, std::size_t count, int part, double sampleRate)
{
    // The part is chosen once for the whole group rather than once per voice.
    return withRenderer(part, [voices, count, sampleRate](auto renderer) {
        double sum = 0;
        for (std::size_t i = 0; i < count; ++i)
            if (voices[i].active) sum += renderer.render(voices[i], sampleRate);
        return sum;
    });
}

}  // namespace drums
