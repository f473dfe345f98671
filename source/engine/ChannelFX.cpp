#include "ChannelFX.h"

#include "parameters/Parameters.h"

#include "DenormalGuard.h"
#include "Dsp.h"
#include "SameBits.h"
#include "Saturation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace drums {

namespace {

using dsp::decibelsToGain;
using dsp::glide;
using dsp::pi;

constexpr double maxDelaySeconds = 8.0;

std::size_t delayLineLength(double sampleRate) { return static_cast<std::size_t>(std::floor(8.02 * sampleRate)) + 4; }

// A signed zero divided by a positive number is the same signed zero: the
// per-sample path skips the division when the numerator is zero, with
// bit-identical results.
double divideByPositive(double x, double divisor) { return x == 0.0 ? x : x / divisor; }

// The line between its samples at i and the next, a fraction f of the way.
double interpolate(float atI, float atNext, double f) { return atI * (1.0 - f) + atNext * f; }

// Coefficient of a one-pole low-pass with its corner at `frequency`.
double onePoleCoefficient(double frequency, double sampleRate)
{
    return 1.0 - dsp::onePoleFactor(frequency, sampleRate);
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
    fx.forgetWrittenSamples();
    fx.writeIndex = 0;
    fx.delayToneLeft = fx.delayToneRight = 0.0;
    fx.delaySamples = fx.delayTarget;
}

// States only stall where their decrements underflow, far below this level;
// louder inputs are not worth the comparisons.
constexpr double quietLevel = 1e-290;

template <std::size_t N>
using StateFields = std::array<double ChannelFX::*, N>;

template <std::size_t N>
std::array<double, N> gather(const ChannelFX& fx, const StateFields<N>& fields)
{
    std::array<double, N> values{};
    for (std::size_t k = 0; k < N; ++k) values[k] = fx.*fields[k];
    return values;
}

template <std::size_t N>
void scatter(ChannelFX& fx, const StateFields<N>& fields, const std::array<double, N>& values)
{
    for (std::size_t k = 0; k < N; ++k) fx.*fields[k] = values[k];
}

// Runs a stage's update, or replays it from the stage's cycle for this input
// (see ChannelFX::StillPoint). `fields` are every running value the update
// reads and writes; the coefficients are covered by configure() and clear(),
// which forget the cycles. Nothing else writes those values, so once a cycle
// is entered the values stay on it for as long as the same input arrives in
// the same mode, and the replay need not compare them again.
//
// This and the stages below are forced inline: with two callers, chain() and
// chainSeveral(), GCC otherwise keeps them out of line, and a computed chain
// then costs measurably more.
template <std::size_t N, typename Update>
[[gnu::always_inline]] inline double throughStillPoint(ChannelFX& fx, ChannelFX::StillPoint<N>& still,
                                                       const StateFields<N>& fields, double s, unsigned mode,
                                                       Update&& update)
{
    if (still.period > 0) {
        if (sameBits(s, still.input) && still.mode == mode) {
            if (still.period == 1) return still.firstOutput;
            still.atSecond = !still.atSecond;
            scatter(fx, fields, still.atSecond ? still.second : still.first);
            return still.atSecond ? still.firstOutput : still.secondOutput;
        }
        still.period = 0;
    }
    if (!(std::fabs(s) < quietLevel)) return update();
    // A cycle found on an input is replayed only when that input comes again,
    // so the values are looked at only on an input that repeats the last
    // quiet one. A stage behind a wandering one gets a new input on every
    // tick and is spared the search; on a steady input a cycle is found one
    // update later.
    if (!(still.inputKnown && sameBits(still.input, s) && still.mode == mode)) {
        still.input = s;
        still.mode = mode;
        still.inputKnown = true;
        still.lastKnown = false;
        return update();
    }
    const std::array<double, N> before = gather(fx, fields);
    const double out = update();
    const std::array<double, N> after = gather(fx, fields);
    if (sameBits(after, before)) {
        still.period = 1;
        still.first = before;
        still.firstOutput = out;
    } else if (still.lastKnown && sameBits(still.lastBefore, after) && sameBits(still.lastAfter, before)) {
        // The values are now at `after`, from which the last quiet update
        // led to `before`.
        still.period = 2;
        still.first = after;
        still.firstOutput = still.lastOutput;
        still.second = before;
        still.secondOutput = out;
        still.atSecond = false;
    }
    still.lastBefore = before;
    still.lastAfter = after;
    still.lastOutput = out;
    still.lastKnown = true;
    return out;
}

// The four stages below run on every tick of every part that is computed;
// `inline` folds them into chain() and chainSeveral(), their callers.
inline double equalise(ChannelFX& fx, double s)
{
    fx.eqAmount = glide(fx.eqAmount, fx.eqAmountTarget, fx.smoothing);
    fx.lowShelfState += (s - fx.lowShelfState) * fx.lowShelfCoef;
    const double x = s + (fx.lowGain - 1.0) * fx.lowShelfState;
    const double y = fx.peakB0 * x + fx.peakZ1;
    fx.peakZ1 = fx.peakB1 * x - fx.peakA1 * y + fx.peakZ2;
    fx.peakZ2 = fx.peakB2 * x - fx.peakA2 * y;
    fx.highShelfState += (y - fx.highShelfState) * fx.highShelfCoef;
    const double e = y + (fx.highGain - 1.0) * (y - fx.highShelfState);
    return s + (e - s) * fx.eqAmount;
}

constexpr StateFields<5> equaliserState = {&ChannelFX::eqAmount, &ChannelFX::lowShelfState, &ChannelFX::peakZ1,
                                           &ChannelFX::peakZ2, &ChannelFX::highShelfState};

// The shaper runs on the sample and on the midpoint to the previous one, and
// the two results are averaged; then the warmth low-pass.
inline double overdrive(ChannelFX& fx, double s)
{
    fx.driveAmount = glide(fx.driveAmount, fx.driveAmountTarget, fx.smoothing);
    const double midpoint = saturate((fx.previousInput + s) * 0.5 * fx.driveGain);
    const double direct = saturate(fx.driveGain * s);
    fx.previousInput = s;
    const double d = (midpoint + direct) * 0.5 * fx.driveTrim;
    fx.warmthState += (d - fx.warmthState) * fx.warmthCoef;
    const double w = d + divideByPositive((fx.warmthState - d) * fx.warmth, 100.0);
    return s + (w - s) * fx.driveAmount;
}

constexpr StateFields<3> overdriveState = {&ChannelFX::driveAmount, &ChannelFX::previousInput,
                                           &ChannelFX::warmthState};

// Parallel compression: the dry signal stays and the compressed one is blended in.
inline double compress(ChannelFX& fx, double s)
{
    fx.compLevel = std::fabs(s);
    fx.compEnvelope = fx.nextEnvelope(fx.compLevel);
    const double gain =
        fx.envelopeIsQuiet() ? 1.0 : std::pow(std::max(1.0, fx.compEnvelope / fx.threshold), fx.gainExponent);
    const double follower = gain < fx.compGain ? fx.attackCoef : fx.releaseCoef;
    fx.compGain = follower * fx.compGain + (1.0 - follower) * gain;
    fx.compAmount = glide(fx.compAmount, fx.compAmountTarget, fx.smoothing);
    return s * (1.0 + fx.compAmount * (fx.compGain * fx.makeup - 1.0));
}

void glideFilterSettings(ChannelFX& fx, unsigned mode)
{
    const auto glides = [&fx] {
        const double c = fx.smoothing;
        const double filterMode = fx.filterMode;
        fx.filterG = glide(fx.filterG, fx.filterGTarget, c);
        fx.filterK = glide(fx.filterK, fx.filterKTarget, c);
        fx.filterWet = glide(fx.filterWet, filterMode < 1.0 ? 0.0 : 1.0, c);
        fx.lowPassWeight = glide(fx.lowPassWeight, filterMode == 1.0 ? 1.0 : 0.0, c);
        fx.highPassWeight = glide(fx.highPassWeight, filterMode == 2.0 ? 1.0 : 0.0, c);
        fx.bandPassWeight = glide(fx.bandPassWeight, filterMode == 3.0 ? 1.0 : 0.0, c);
    };
    fx.filterGlides.run(mode, glides, fx.filterG, fx.filterK, fx.filterWet, fx.lowPassWeight, fx.highPassWeight,
                        fx.bandPassWeight);
}

// Topology-preserving state-variable filter with glided mode weights.
inline double filter(ChannelFX& fx, double s, unsigned mode)
{
    glideFilterSettings(fx, mode);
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

constexpr StateFields<8> filterState = {&ChannelFX::filterG,        &ChannelFX::filterK,
                                        &ChannelFX::filterWet,      &ChannelFX::lowPassWeight,
                                        &ChannelFX::highPassWeight, &ChannelFX::bandPassWeight,
                                        &ChannelFX::filterState1,   &ChannelFX::filterState2};

// The stages with their still points, as chain() and chainSeveral() run them.
[[gnu::always_inline]] inline double equaliserStage(ChannelFX& fx, double s, unsigned mode)
{
    return throughStillPoint(fx, fx.eqStill, equaliserState, s, mode, [&fx, s] { return equalise(fx, s); });
}

[[gnu::always_inline]] inline double overdriveStage(ChannelFX& fx, double s, unsigned mode)
{
    return throughStillPoint(fx, fx.driveStill, overdriveState, s, mode, [&fx, s] { return overdrive(fx, s); });
}

[[gnu::always_inline]] inline double filterStage(ChannelFX& fx, double s, unsigned mode)
{
    return throughStillPoint(fx, fx.filterStill, filterState, s, mode, [&fx, s, mode] { return filter(fx, s, mode); });
}

void glideDelaySettings(ChannelFX& fx, unsigned mode)
{
    const auto glides = [&fx] {
        const double c = fx.smoothing;
        fx.delayAmount = glide(fx.delayAmount, fx.delayAmountTarget, c);
        // The time follows at 0.08 of the chain's rate, about 100 ms.
        fx.delaySamples += (fx.delayTarget - fx.delaySamples) * 0.08 * c;
        fx.pingPong = glide(fx.pingPong, fx.delayMode, c);
    };
    fx.delayGlides.run(mode, glides, fx.delayAmount, fx.delaySamples, fx.pingPong);
}

// The lines are long and swept slowly, so the samples a few cache lines ahead
// of the read and write positions are fetched early. Only a hint; no result
// depends on it.
constexpr std::size_t prefetchDistance = 32;  // stereo samples
template <typename Sample>
void prefetch(const std::vector<Sample>& line, std::size_t index, bool forWriting)
{
#if defined(__GNUC__)
    const std::size_t ahead = index + prefetchDistance;
    if (ahead >= line.size()) return;
    if (forWriting)
        __builtin_prefetch(&line[ahead], 1);
    else
        __builtin_prefetch(&line[ahead], 0);
#else
    (void)line, (void)index, (void)forWriting;
#endif
}

}  // namespace

void ChannelFX::reserveLines(double rate)
{
    delayLines.reserve(delayLineLength(rate));
}

void ChannelFX::setUp(double rate)
{
    // The lines get their room before anything changes: a failure changes no value.
    reserveLines(rate);
    sampleRate = rate;
    smoothing = 1.0 - std::exp(-1.0 / (0.008 * rate));
    delayLines.assign(delayLineLength(rate), StereoSample{0.0f, 0.0f});
    // The new lines are all zero; nothing is left to clear in them.
    writeIndex = 0;
    unclearedWrites = 0;
    forgetStaleSamples();
    clearStates(*this);
    forgetStillPoints();
}

void ChannelFX::configure(const double* part, double tempo)
{
    const double sr = sampleRate;

    const double cutoff = std::min(std::max(part[FilterCutoff], 20.0), 0.45 * sr);
    filterGTarget = std::tan(pi * cutoff / sr);
    filterKTarget = 1.0 / (0.707 + 0.053 * part[FilterResonance]);
    filterMode = std::floor(part[FilterMode]);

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
    warmth = part[Warmth];

    attackCoef = std::exp(-1.0 / (part[CompAttack] * 0.001 * sr));
    releaseCoef = std::exp(-1.0 / (part[CompRelease] * 0.001 * sr));
    threshold = decibelsToGain(part[CompThreshold]);
    gainExponent = 1.0 / part[CompRatio] - 1.0;
    makeup = decibelsToGain(part[CompMakeup]);

    setDelayTarget(part, tempo);
    delayToneCoef = onePoleCoefficient(std::min(800.0 + 100.0 * part[DelayTone], 0.4 * sr), sr);
    delayMode = part[DelayMode];
    delayFeedback = part[DelayFeedback] / 100.0;

    eqAmountTarget = eqTarget(part);
    driveAmountTarget = driveTarget(part);
    compAmountTarget = compTarget(part);
    delayAmountTarget = delayTargetAmount(part);
    reverbAmountTarget = reverbTarget(part);
    forgetStillPoints();
}

void ChannelFX::setDelayTarget(const double* part, double tempo)
{
    delayTarget = std::min(std::max(delaySeconds(part, tempo), 0.001), maxDelaySeconds) * sampleRate;
    delayGlides.forget();
    restingInputs.forget();
}

void ChannelFX::clear(const double* part)
{
    clearStates(*this);
    forgetStillPoints();
    eqAmount = eqTarget(part);
    driveAmount = driveTarget(part);
    compAmount = compTarget(part);
    pingPong = part[DelayMode];
    delayAmount = delayTargetAmount(part);
    reverbAmount = reverbTarget(part);
}

double ChannelFX::chain(double s) { return chain(s, floatingPointMode()); }

double ChannelFX::chain(double s, unsigned mode)
{
    return filterStage(*this, compress(*this, overdriveStage(*this, equaliserStage(*this, s, mode), mode)), mode);
}

// Each stage is a long chain of dependent operations, and chains of
// different parts share no value: running one stage across all of them
// before the next lets the processor overlap their arithmetic and library
// calls. Every chain still sees its own operations in its own order. A
// single chain runs its stages back to back, keeping its values at hand.
void ChannelFX::chainSeveral(ChannelFX* const* chains, double* s, std::size_t count, unsigned mode)
{
    if (count == 1) {
        s[0] = chains[0]->chain(s[0], mode);
        return;
    }
    for (std::size_t k = 0; k < count; ++k) s[k] = equaliserStage(*chains[k], s[k], mode);
    for (std::size_t k = 0; k < count; ++k) s[k] = overdriveStage(*chains[k], s[k], mode);
    for (std::size_t k = 0; k < count; ++k) s[k] = compress(*chains[k], s[k]);
    for (std::size_t k = 0; k < count; ++k) s[k] = filterStage(*chains[k], s[k], mode);
}

std::pair<double, double> ChannelFX::delay(double s) { return delay(s, floatingPointMode()); }

// Samples left from before the last clear read as zeros. Rare, so kept out
// of readLines(), which runs on every tick of a sounding delay.
std::pair<double, double> ChannelFX::readAroundStaleSamples(std::size_t i, std::size_t j, double f) const
{
    const StereoSample silence{0.0f, 0.0f};
    const StereoSample& atI = isStale(i) ? silence : delayLines[i];
    const StereoSample& atJ = isStale(j) ? silence : delayLines[j];
    return {interpolate(atI.left, atJ.left, f), interpolate(atI.right, atJ.right, f)};
}

// The delay step's helpers below run on every tick of a sounding delay;
// defined inline ahead of moveDelay, their one caller, they fold into it.
inline bool ChannelFX::samplesAreSilent(std::size_t i) const
{
    // Samples at i and i + 1 were written `age` and `age - 1` writes ago.
    if (linesAreSilent()) return true;
    // Two samples cannot both be among fewer than two zeros written; a
    // sounding delay mostly has none, and is answered here.
    if (silentWrites < 2) return false;
    const std::size_t age = writeIndex >= i ? writeIndex - i : writeIndex + delayLines.size() - i;
    return age >= 2 && age <= silentWrites;
}

inline std::pair<double, double> ChannelFX::readLines() const
{
    const std::size_t length = delayLines.size();
    double position = static_cast<double>(writeIndex) - delaySamples;
    while (position < 0.0) position += static_cast<double>(length);
    // A position a hair below zero plus the length can round to the length
    // itself, one past the end; that position is the start of the line.
    if (position >= static_cast<double>(length)) position = 0.0;
    // The position is below the length, far inside the signed range.
    const auto i = static_cast<std::size_t>(static_cast<std::int64_t>(position));
    if (samplesAreSilent(i)) return {0.0, 0.0};
    const double f = position - static_cast<double>(i);
    const std::size_t j = i + 1 == length ? 0 : i + 1;
    prefetch(delayLines, i, false);
    if (hasStaleSamples()) return readAroundStaleSamples(i, j, f);
    return {interpolate(delayLines[i].left, delayLines[j].left, f),
            interpolate(delayLines[i].right, delayLines[j].right, f)};
}

inline void ChannelFX::writeLines(float left, float right)
{
    const std::size_t length = delayLines.size();
    const bool silent = bothZero(left, right);
    // A zero over lines that hold only zeros changes no value; the sign of
    // a zero sample is never seen (see moveDelay()).
    if (silent && linesAreSilent()) {
        writeSilence();
    } else {
        prefetch(delayLines, writeIndex, true);
        delayLines[writeIndex] = {left, right};
        // A zero gets here only while the lines are not all zero, so the count
        // of zeros never passes their length.
        silentWrites = silent ? silentWrites + 1 : 0;
        unclearedWrites = linesAreSilent() ? 0 : unclearedWrites + (unclearedWrites < length ? 1 : 0);
    }
    advanceWritePosition();
}

void ChannelFX::moveDelay(double s, unsigned mode)
{
    restingInputs.forget();
    // The ping-pong glide reads nothing the lines or the tone filters write,
    // so it runs here with the other two.
    glideDelaySettings(*this, mode);

    // Where both samples are zero (of either sign), the interpolation gives a
    // zero, and a zero of either sign leaves the tone filter below exactly as
    // +0 does (a signed zero minus the state is minus the state, and +0 minus
    // +0 and -0 minus +0 both end as +0 once added to the +0 state), so the
    // lines need not be read, nor the read position found.
    const auto [xL, xR] = linesAreSilent() ? std::pair{0.0, 0.0} : readLines();
    delayToneLeft = nextTone(delayToneLeft, xL);
    delayToneRight = nextTone(delayToneRight, xR);
    const auto [left, right] = lineWrites(delayToneLeft, delayToneRight, s);
    writeLines(left, right);
}

// Called wherever a coefficient, a target or a running value that the still
// points and the settled glides rely on changes (setUp, configure, clear, and
// the engine where it sets running values); a new delay time forgets only the
// delay's glides and resting inputs (setDelayTarget).
void ChannelFX::forgetStillPoints()
{
    eqStill.period = driveStill.period = filterStill.period = 0;
    eqStill.lastKnown = driveStill.lastKnown = filterStill.lastKnown = false;
    eqStill.inputKnown = driveStill.inputKnown = filterStill.inputKnown = false;
    filterGlides.forget();
    delayGlides.forget();
    restingInputs.forget();
}

void ChannelFX::forgetWrittenSamples()
{
    const std::size_t length = delayLines.size();
    const std::size_t w = writeIndex;
    if (hasStaleSamples()) {
        // The write position has not come round since the last clear, so
        // every write since then fell in [0, w); the older stale samples from
        // w on stay stale.
        staleLowEnd = std::max(staleLowEnd, w);
        staleHighBegin = std::max(staleHighBegin, w);
    } else if (unclearedWrites > w) {
        // The uncleared samples end just before w and wrap around the start.
        staleLowEnd = w;
        staleHighBegin = length - (unclearedWrites - w);
        staleEnd = length;
    } else {
        staleLowEnd = 0;
        staleHighBegin = w - unclearedWrites;
        staleEnd = w;
    }
    if (staleHighBegin >= staleEnd) staleHighBegin = staleEnd = staleLowEnd;
    silentWrites = length;
    unclearedWrites = 0;
}

}  // namespace drums
