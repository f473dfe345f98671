// One part's effect chain: three-band EQ, overdrive, parallel compressor and
// state-variable filter in series, plus the part's stereo delay send.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "SameBits.h"
#include "SettledGlides.h"

namespace drums {

// Length of each tempo division in quarter-note beats, indexed by the integer
// part of DelayDivision. Index 0 ("FREE (ms)") takes its time in milliseconds.
constexpr std::array<double, 19> delayBeats = {
    0.0,          // "FREE (ms)"
    4.0,          // "1/1"
    3.0,          // "1/2 D"
    2.0,          // "1/2"
    4.0 / 3.0,    // "1/3 (1/2 T)"
    1.5,          // "1/4 D"
    1.0,          // "1/4"
    2.0 / 3.0,    // "1/6 (1/4 T)"
    0.75,         // "1/8 D"
    0.5,          // "1/8"
    1.0 / 3.0,    // "1/12 (1/8 T)"
    0.375,        // "1/16 D"
    0.25,         // "1/16"
    1.0 / 6.0,    // "1/24 (1/16 T)"
    0.1875,       // "1/32 D"
    0.125,        // "1/32"
    1.0 / 12.0,   // "1/48 (1/32 T)"
    0.0625,       // "1/64"
    1.0 / 24.0,   // "1/96 (1/64 T)"
};

// Whether both samples written to the delay lines are zeros, of either sign:
// every bit apart from the signs is clear. Fewer operations than comparing
// each with 0.0f, which would also take a denormal for a zero under
// denormals-are-zero, where a denormal written to the lines reads as zero
// anyway.
inline bool bothZero(float left, float right)
{
    std::uint32_t leftBits = 0, rightBits = 0;
    std::memcpy(&leftBits, &left, sizeof left);
    std::memcpy(&rightBits, &right, sizeof right);
    return ((leftBits | rightBits) << 1) == 0;
}

// `part` arguments point at the part's 40 plain values, indexed by Field.
struct ChannelFX {
    // Makes room for delay lines of the rate without changing any value: the
    // one step that can fail, so callers can run it first (strong guarantee).
    void reserveLines(double sampleRate);
    // Adopts the sample rate and the 8 ms smoothing, sizes the delay lines
    // (the only allocation; none after reserveLines for the same rate) and
    // clears every state. The amounts jump to their targets in the
    // clear(part) that the engine's reset runs afterwards.
    void setUp(double sampleRate);
    // Recomputes every coefficient and target; running state is untouched.
    void configure(const double* part, double tempo);
    // Recomputes only the delay-time target (tempo changes).
    void setDelayTarget(const double* part, double tempo);
    // Clears all states and lets the smoothed amounts jump to their targets.
    void clear(const double* part);
    // EQ, overdrive, compressor and filter: the part's dry signal. The
    // per-sample settings are those of the last configure().
    double chain(double s);
    // The same, with the caller's floatingPointMode() (see DenormalGuard.h),
    // which costs a little to read and is the same for a whole frame.
    double chain(double s, unsigned mode);
    // chain(s[k], mode) of each of `count` distinct chains, s[k] becoming
    // chain k's output: the same results, computed stage by stage across them.
    static void chainSeveral(ChannelFX* const* chains, double* s, std::size_t count, unsigned mode);
    // Feeds the dry signal into the lines; returns the wet pair, already
    // scaled by the delay send.
    std::pair<double, double> delay(double s);
    // The same, with the caller's floatingPointMode(). A delay at rest takes
    // its step here, the others in moveDelay().
    std::pair<double, double> delay(double s, unsigned mode)
    {
        if (restsOn(s, mode)) {
            // Both tone filters stay where they are and both writes are zeros,
            // which lines of zeros do not record; only the write position moves.
            writeSilence();
            advanceWritePosition();
        } else {
            moveDelay(s, mode);
        }
        return wetOutput();
    }
    void moveDelay(double s, unsigned mode);
    // The tone filters' outputs, scaled by the delay send.
    std::pair<double, double> wetOutput() const { return {delayToneLeft * delayAmount, delayToneRight * delayAmount}; }
    void advanceWritePosition()
    {
        if (++writeIndex == delayLines.size()) {
            writeIndex = 0;
            // Every sample left from before the last clear has been passed.
            forgetStaleSamples();
        }
    }
    void forgetStaleSamples() { staleLowEnd = staleHighBegin = staleEnd = 0; }
    // A zero written over lines of zeros changes nothing, so it is not
    // recorded; a sample left there from before the last clear is zeroed,
    // since the delay reads it once the write position has passed.
    void writeSilence()
    {
        if (isStale(writeIndex)) delayLines[writeIndex] = {0.0f, 0.0f};
    }
    bool hasStaleSamples() const { return staleEnd > 0; }
    // Whether the sample at i was left from before the last clear, and so
    // reads as zero: one at or beyond the write position, in the ranges the
    // clear left behind.
    bool isStale(std::size_t i) const
    {
        return i < staleEnd && i >= writeIndex && (i < staleLowEnd || i >= staleHighBegin);
    }
    // The interpolated samples at the read position: zeros where both lines
    // are known to hold zeros there.
    std::pair<double, double> readLines() const;
    // The same where samples from before the last clear may be among them.
    std::pair<double, double> readAroundStaleSamples(std::size_t i, std::size_t j, double f) const;
    // Whether every element of both lines reads as zero.
    bool linesAreSilent() const { return silentWrites >= delayLines.size(); }
    // Whether a delay step on input s leaves everything but the write
    // position as it is: settled glides, lines of zeros (which are not read,
    // so the tone filters take +0), tone filters that a +0 leaves bit for bit
    // where they are, and zeros to write.
    bool isResting(double s, unsigned mode) const
    {
        if (!(delayGlides.settledIn(mode) && linesAreSilent())) return false;
        // A delay that has never sounded: rounding to nearest, a +0 read
        // leaves tone filters at +0, the feedback then adds a zero (its
        // weights are never negative), and the writes are the input and its
        // ping-pong share, no larger, as floats.
        const auto isPlusZero = [](double x) { return x == 0.0 && !std::signbit(x); };
        if (isPlusZero(delayToneLeft) && isPlusZero(delayToneRight)) return static_cast<float>(s) == 0.0f;
        // One that has decayed after its last echo: its tone filters mostly
        // stall at tiny values, where their decrements underflow.
        if (!(toneStaysOnSilence(delayToneLeft) && toneStaysOnSilence(delayToneRight))) return false;
        const auto [left, right] = lineWrites(delayToneLeft, delayToneRight, s);
        return bothZero(left, right);
    }
    // isResting, answered from memory for the inputs it last found resting:
    // a resting step changes nothing that the check reads, so the same input
    // in the same mode rests again until the delay moves or a setting
    // changes. A replayed part feeds its delay one or two inputs over and
    // over, where the full check would be repeated on every tick.
    bool restsOn(double s, unsigned mode)
    {
        if (restingInputs.knows(s, mode)) return true;
        if (!isResting(s, mode)) return false;
        restingInputs.remember(s, mode);
        return true;
    }
    // A tone filter's value after it reads x.
    double nextTone(double tone, double x) const { return tone + (x - tone) * delayToneCoef; }
    // Whether reading a zero leaves a tone filter bit for bit where it is.
    bool toneStaysOnSilence(double tone) const { return sameBits(nextTone(tone, 0.0), tone); }
    // The samples written into the lines: the tone filters' outputs fed back
    // through the ping-pong crossing, and the input. With the crossing fully
    // on, as by default, its weights of 0 and 1 change nothing but the signs
    // of zeros, which no reader of the lines tells apart (see moveDelay()),
    // so the products and sums they would take are left out. A second such
    // branch, for the crossing fully off, made GCC compute the reads twice.
    std::pair<float, float> lineWrites(double toneLeft, double toneRight, double s) const
    {
        if (pingPong == 1.0)
            return {static_cast<float>(toneRight * delayFeedback + s), static_cast<float>(toneLeft * delayFeedback)};
        return {static_cast<float>(((1.0 - pingPong) * toneLeft + pingPong * toneRight) * delayFeedback + s),
                static_cast<float>((pingPong * toneLeft + (1.0 - pingPong) * toneRight) * delayFeedback +
                                   (1.0 - pingPong) * s)};
    }
    // Whether the delay samples at i and i + 1 are known to be zero.
    bool samplesAreSilent(std::size_t i) const;
    void writeLines(float left, float right);
    // Makes the lines read as zeros again. Only the samples written since
    // they last did can be other than zero; those are left where they are,
    // to be overwritten as the write position comes round (see isStale), so
    // a clear costs the same however long the lines are.
    void forgetWrittenSamples();
    // Drops what the still points and settled glides remember, for running
    // values set from outside the per-sample work.
    void forgetStillPoints();

    // The compressor's envelope after a sample at `level`.
    double nextEnvelope(double level) const
    {
        const double detector = level > compEnvelope ? attackCoef : releaseCoef;
        return detector * compEnvelope + (1.0 - detector) * level;
    }
    // Whether the compressor's envelope is at or below the threshold, where
    // its gain is exactly 1 and the envelope reaches nothing else.
    bool envelopeIsQuiet() const { return compEnvelope <= threshold; }
    // Steps the envelope as a sample at `level` does, where that leaves it
    // quiet; returns whether it did.
    bool stepQuietEnvelope(double level)
    {
        const double envelope = nextEnvelope(level);
        if (!(envelope <= threshold)) return false;
        compEnvelope = envelope;
        return true;
    }

    // Every value the per-sample work of chain() changes apart from the
    // compressor's envelope, in a fixed order, and the engine's reverb send
    // glide (reverbAmount). The envelope is left out because it decays for
    // minutes after a part falls quiet while nothing else moves (see
    // stepQuietEnvelope).
    static constexpr std::size_t RunningValueCount = 19;
    // Running value k (below RunningValueCount). Setting one from outside
    // calls for forgetStillPoints() before the next chain().
    double& runningValue(std::size_t k);
    double runningValue(std::size_t k) const;

    double filterState1 = 0, filterState2 = 0;
    double filterG = 0.5, filterK = 1.414;
    double filterGTarget = 0.5, filterKTarget = 1.414;
    double filterWet = 0;
    double lowPassWeight = 1, highPassWeight = 0, bandPassWeight = 0;
    double peakB0 = 1, peakB1 = 0, peakB2 = 0, peakA1 = 0, peakA2 = 0;
    double peakZ1 = 0, peakZ2 = 0;
    double sampleRate = 48000;
    double smoothing = 0.004;
    double lowShelfState = 0;
    double highShelfState = 0;
    double warmthState = 0;
    double previousInput = 0;
    double compEnvelope = 0;
    double compLevel = 0;  // the compressor's last input level
    double compGain = 1;
    double lowShelfCoef = 0, highShelfCoef = 0;
    double lowGain = 1, highGain = 1;
    double driveGain = 1;
    double driveTrim = 1;
    double warmthCoef = 0;
    double attackCoef = 0.99, releaseCoef = 0.999;
    double threshold = 0.12;
    double makeup = 1;
    double eqAmount = 1;
    double driveAmount = 0.35;
    double compAmount = 0.55;
    double delayAmount = 0;
    double reverbAmount = 0.3;
    // The two delay lines, side by side: a step reads and writes both at once.
    struct StereoSample {
        float left, right;
    };
    std::vector<StereoSample> delayLines;
    std::size_t writeIndex = 0;
    double delayToneLeft = 0, delayToneRight = 0;
    double pingPong = 1;
    double delaySamples = 14400;
    double delayTarget = 14400;
    double delayToneCoef = 0.2;

    // The plain settings the per-sample work reads, taken by configure() with
    // the same operations the formulas apply to them on every sample.
    double eqAmountTarget = 1;
    double driveAmountTarget = 0.35;
    double compAmountTarget = 0.55;
    double delayAmountTarget = 0;
    double reverbAmountTarget = 0.3;
    double warmth = 35;            // percent
    double gainExponent = 1.0 / 3.0 - 1.0;  // 1 / CompRatio - 1: the compressor's power above the threshold
    double filterMode = 0;         // integer part of FilterMode
    double delayMode = 1;
    double delayFeedback = 0.28;   // DelayFeedback / 100

    // A stage whose update, for some input, leads its state bit for bit back
    // to where it was, after one update (a still point) or two (states that
    // flip sign), gives for that input in the same floating-point mode the
    // same outputs again in the same order: its arithmetic is deterministic.
    // Decayed states stall at tiny values under flush-to-zero, so a part that
    // has stopped sounding mostly sits in such a cycle for good, and the
    // stage then replays the remembered outputs and states. (Not always: a
    // resonant stage fed a constant input near the underflow edge can wander
    // without ever repeating, and is then computed.)
    template <std::size_t N>
    struct StillPoint {
        std::array<double, N> first{}, second{};  // the states of the cycle
        double firstOutput = 0, secondOutput = 0;  // the update's output from each
        int period = 0;  // 0: no cycle known
        bool atSecond = false;  // period 2: the values are at `second`
        // The last quiet input and its mode (inputKnown), which a known
        // cycle is for: one is found only on a repeated input, and a new
        // input ends it.
        double input = 0;
        unsigned mode = 0;
        bool inputKnown = false;
        // What the last quiet update saw of the values, when it looked
        // (lastKnown), to find cycles of two.
        std::array<double, N> lastBefore{}, lastAfter{};
        double lastOutput = 0;
        bool lastKnown = false;
    };
    // The filter's cutoff, resonance and mode weights; the delay's send,
    // time and ping-pong. Forgotten with the still points.
    SettledGlides filterGlides;
    SettledGlides delayGlides;
    StillPoint<5> eqStill;
    StillPoint<3> driveStill;
    StillPoint<8> filterStill;
    // The last two inputs on which the delay was found resting, in one mode;
    // forgotten whenever the delay moves or a setting it reads changes.
    class RestingInputs {
    public:
        bool knows(double s, unsigned mode) const
        {
            if (count == 0 || mode != restingMode) return false;
            return sameBits(s, inputs[0]) || (count == 2 && sameBits(s, inputs[1]));
        }
        void remember(double s, unsigned mode)
        {
            if (mode != restingMode) count = 0;
            restingMode = mode;
            inputs[1] = inputs[0];
            inputs[0] = s;
            count = count == 0 ? 1 : 2;
        }
        void forget() { count = 0; }

    private:
        std::array<double, 2> inputs{};
        std::size_t count = 0;
        unsigned restingMode = 0;
    };
    RestingInputs restingInputs;
    // Consecutive writes of zero into both lines, at most their length: when
    // it has reached the length, every element of both lines reads as zero.
    std::size_t silentWrites = 0;
    // Writes since the lines last held only zeros, at most their length: apart
    // from stale samples, only the samples they wrote, just behind writeIndex,
    // can be other than zero.
    std::size_t unclearedWrites = 0;
    // The samples left from before the last clear lie in [0, staleLowEnd) and
    // [staleHighBegin, staleEnd), with staleLowEnd <= staleHighBegin <=
    // staleEnd (an empty second range starts and ends at staleLowEnd); only
    // those at or beyond writeIndex are still stale. All 0 when there are none.
    std::size_t staleLowEnd = 0, staleHighBegin = 0, staleEnd = 0;
};

// Every running value of the chain, and the reverb send (see runningValue).
inline constexpr std::array<double ChannelFX::*, ChannelFX::RunningValueCount> channelRunningValues = {
    &ChannelFX::eqAmount,       &ChannelFX::lowShelfState,  &ChannelFX::peakZ1,        &ChannelFX::peakZ2,
    &ChannelFX::highShelfState, &ChannelFX::driveAmount,    &ChannelFX::previousInput, &ChannelFX::warmthState,
    &ChannelFX::compGain,       &ChannelFX::compAmount,     &ChannelFX::filterG,       &ChannelFX::filterK,
    &ChannelFX::filterWet,      &ChannelFX::lowPassWeight,  &ChannelFX::highPassWeight, &ChannelFX::bandPassWeight,
    &ChannelFX::filterState1,   &ChannelFX::filterState2,   &ChannelFX::reverbAmount,
};

// Inline, since a replayed part sets the running values that alternate in
// its cycle through these on every tick.
inline double& ChannelFX::runningValue(std::size_t k) { return this->*channelRunningValues[k]; }

inline double ChannelFX::runningValue(std::size_t k) const { return this->*channelRunningValues[k]; }

}  // namespace drums
