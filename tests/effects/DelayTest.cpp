#include "EffectsTestSupport.h"
#include "engine/ChannelFX.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace drums::test {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

struct TimeCase {
    double division;
    double delayTime;
    double tempo;
    double sampleRate;
    double expectedSamples;
};

TEST(ChannelFXDelay, TimeFollowsDivisionTempoOrMilliseconds)
{
    const std::vector<TimeCase> cases = {
        {6, 300, 120, 48000, 24000},       // "1/4" at 120 bpm: 0.5 s
        {1, 300, 30, 48000, 384000},       // "1/1" at 30 bpm: 8 s
        {1, 300, 20, 48000, 384000},       // "1/1" at 20 bpm: 12 s, limited to 8 s
        {18, 300, 120, 48000, 1000},       // "1/96 (1/64 T)": 0.5 / 24 s
        {4, 300, 120, 48000, 32000},       // "1/3 (1/2 T)" is shorter than ...
        {5, 300, 120, 48000, 36000},       // ... "1/4 D", the next index
        {0, 300, 77, 48000, 14400},        // "FREE (ms)" ignores the tempo
        {0, 20, 120, 44100, 882},
        {6, 300, nan, 48000, 24000},       // no valid tempo: 120 bpm
        {6, 300, 0, 48000, 24000},
        {6, 300, -90, 48000, 24000},
        {6, 300, infinity, 48000, 24000},
    };
    for (const auto& c : cases) {
        const PartValues part = partValues(0, {{DelayDivision, c.division}, {DelayTime, c.delayTime}});
        ChannelFX fx;
        fx.setUp(c.sampleRate);
        fx.configure(part.data(), c.tempo);
        EXPECT_NEAR(fx.delayTarget, c.expectedSamples, 1e-6) << "division " << c.division << ", tempo " << c.tempo;

        fx.setDelayTarget(part.data(), 90);
        fx.setDelayTarget(part.data(), c.tempo);
        EXPECT_NEAR(fx.delayTarget, c.expectedSamples, 1e-6) << "division " << c.division << ", tempo " << c.tempo;
    }
}

// One part's delay fed with an impulse; returns the left and right outputs.
struct Echoes {
    std::vector<double> left, right;
};

// A delay set up, configured at 120 bpm and cleared, as the engine prepares it.
ChannelFX preparedDelay(const PartValues& part, double sampleRate)
{
    ChannelFX fx;
    fx.setUp(sampleRate);
    fx.configure(part.data(), 120);
    fx.clear(part.data());
    return fx;
}

Echoes echoesOfAnImpulse(const Overrides& overrides, int n, double sampleRate = 48000)
{
    ChannelFX fx = preparedDelay(partValues(0, overrides), sampleRate);
    Echoes out;
    const Signal input = impulse();
    for (int i = 0; i < n; ++i) {
        const auto [left, right] = fx.delay(input(i));
        out.left.push_back(left);
        out.right.push_back(right);
    }
    return out;
}

std::size_t firstNonZero(const std::vector<double>& x)
{
    return static_cast<std::size_t>(std::find_if(x.begin(), x.end(), [](double v) { return v != 0; }) - x.begin());
}

struct ArrivalCase {
    const char* name;
    double sampleRate;
    Overrides time;
    std::size_t expected;
};

TEST(ChannelFXDelay, TheFirstEchoArrivesAfterTheDelayTime)
{
    const std::vector<ArrivalCase> cases = {
        {"1/16 at 120 bpm", 48000, {{DelayDivision, 12}}, 6000},
        // The delay time comes out a hair above 2205 samples, so the read
        // position for the echo lies a hair below the start of the line.
        {"50 ms at 44.1 kHz", 44100, {{DelayDivision, 0}, {DelayTime, plain(DelayTime, normalized(DelayTime, 50))}},
         2205},
    };
    for (const auto& c : cases) {
        const auto echoes =
            echoesOfAnImpulse(c.time + Overrides{{DelayMix, 50}, {DelayMode, 0}, {DelayTone, 100}}, 7000, c.sampleRate);
        EXPECT_EQ(firstNonZero(echoes.left), c.expected) << c.name;
        EXPECT_EQ(firstNonZero(echoes.right), c.expected) << c.name;
        // Tone 100 % passes about three quarters of the impulse; the send is 50 %.
        EXPECT_GT(echoes.left[c.expected], 0.3) << c.name;
        EXPECT_LT(echoes.left[c.expected], 0.5) << c.name;
    }
}

constexpr int echoSpacing = 960;  // 20 ms at 48 kHz

// Peak of the output in the k-th echo window [k × spacing, (k + 1) × spacing).
double windowPeak(const std::vector<double>& x, int k)
{
    const auto from = x.begin() + k * echoSpacing;
    double peak = 0;
    for (auto it = from; it != from + echoSpacing; ++it) peak = std::max(peak, std::fabs(*it));
    return peak;
}

struct PatternCase {
    const char* name;
    double mode;
    double feedback;
    std::array<bool, 4> left;   // an echo in window 0 (the input), 1, 2, 3
    std::array<bool, 4> right;
};

TEST(ChannelFXDelay, EchoPatternOfStereoAndPingPong)
{
    const std::vector<PatternCase> cases = {
        {"stereo, feedback 0: one echo", 0, 0, {false, true, false, false}, {false, true, false, false}},
        {"stereo, feedback 50", 0, 50, {false, true, true, true}, {false, true, true, true}},
        {"ping-pong, feedback 0: left only", 1, 0, {false, true, false, false}, {false, false, false, false}},
        {"ping-pong, feedback 50: alternating", 1, 50, {false, true, false, true}, {false, false, true, false}},
    };
    for (const auto& c : cases) {
        const auto echoes = echoesOfAnImpulse({{DelayDivision, 0}, {DelayTime, 20}, {DelayTone, 100}, {DelayMix, 50},
                                               {DelayMode, c.mode}, {DelayFeedback, c.feedback}},
                                              4 * echoSpacing);
        const double firstEcho = windowPeak(echoes.left, 1);
        ASSERT_GT(firstEcho, 0.1) << c.name;
        for (int k = 0; k < 4; ++k) {
            const auto index = static_cast<std::size_t>(k);
            EXPECT_EQ(windowPeak(echoes.left, k) > 1e-9 * firstEcho, c.left[index]) << c.name << ", left window " << k;
            EXPECT_EQ(windowPeak(echoes.right, k) > 1e-9 * firstEcho, c.right[index])
                << c.name << ", right window " << k;
        }
        if (c.mode == 0) {
            EXPECT_EQ(echoes.left, echoes.right) << c.name;
        }
    }
}

TEST(ChannelFXDelay, FeedbackRepeatsDecayAndNeverRunAway)
{
    const auto echoes = echoesOfAnImpulse(
        {{DelayDivision, 0}, {DelayTime, 20}, {DelayTone, 100}, {DelayMix, 50}, {DelayMode, 0}, {DelayFeedback, 80}},
        60 * echoSpacing);
    for (int k = 2; k < 60; ++k) EXPECT_LT(windowPeak(echoes.left, k), windowPeak(echoes.left, k - 1)) << k;
    EXPECT_LT(windowPeak(echoes.left, 59), 1e-3 * windowPeak(echoes.left, 1));
}

TEST(ChannelFXDelay, ASendSwitchedOffKeepsTheLinesRunning)
{
    PartValues part = partValues(0, {{DelayDivision, 0}, {DelayTime, 20}, {DelayMix, 50}, {DelayEnable, 0},
                                     {DelayMode, 0}, {DelayFeedback, 80}});
    ChannelFX fx = preparedDelay(part, 48000);
    const Signal input = impulse();
    for (int i = 0; i < 3 * echoSpacing; ++i) {
        const auto [left, right] = fx.delay(input(i));
        ASSERT_EQ(left, 0.0) << i;
        ASSERT_EQ(right, 0.0) << i;
    }
    part[DelayEnable] = 1;
    fx.configure(part.data(), 120);
    double peak = 0;
    for (int i = 0; i < 2 * echoSpacing; ++i) peak = std::max(peak, std::fabs(fx.delay(0).first));
    EXPECT_GT(peak, 0.01);
}

// A clear leaves the samples written since the lines last held only zeros
// where they are, for the writes to overwrite as they come round, so those
// samples must read as zeros however the lines are used afterwards. At 8 kHz
// the lines are 64164 samples long; the delay time, 160.4 samples, reads
// between two samples.
struct ClearCase {
    const char* name;
    long quietBefore;  // zeros fed before the sound
    long sounding;     // noise samples fed
    long quietAfter;   // zeros fed after it
    double feedback;   // percent
    long secondBurst;  // noise samples fed after that
    long afterClear;   // noise samples fed between a first clear and the last
};

// Feeds `leadIn` zeros, a burst and then zeros and echoes until the write
// position has come round the lines; compares every output, both tone
// filters and the write position with a delay that was never played. The
// lead-in passes the write position over old samples with zeros, which lines
// of zeros do not record; the burst then has the read position reach them.
void expectSameAsFresh(ChannelFX cleared, const PartValues& part, long leadIn, const std::string& where)
{
    ChannelFX fresh = preparedDelay(part, 8000);
    const Signal sound = noise(0.9);
    const long burst = 300;
    for (long i = 0; i < leadIn + burst + 64164 + 400; ++i) {
        const double s = i >= leadIn && i < leadIn + burst ? sound(static_cast<int>(i)) : 0.0;
        ASSERT_EQ(cleared.delay(s), fresh.delay(s)) << where << ", sample " << i;
        ASSERT_EQ(cleared.delayToneLeft, fresh.delayToneLeft) << where << ", sample " << i;
        ASSERT_EQ(cleared.delayToneRight, fresh.delayToneRight) << where << ", sample " << i;
        ASSERT_EQ(cleared.writeIndex, fresh.writeIndex) << where << ", sample " << i;
    }
}

TEST(ChannelFXDelay, AClearedDelaySoundsLikeOneNeverPlayed)
{
    const std::vector<ClearCase> cases = {
        {"a short burst", 0, 100, 0, 90, 0, 0},
        {"echoes after the sound", 0, 100, 2000, 90, 0, 0},
        {"writes across the end of the lines", 64100, 200, 0, 90, 0, 0},
        {"more than the whole length", 0, 70000, 0, 90, 0, 0},
        {"a burst after a pause shorter than the lines", 0, 3000, 2000, 0, 100, 0},
        {"a burst after the lines fell silent", 0, 3000, 70000, 0, 100, 0},
        {"cleared again before the writes came round", 0, 3000, 0, 90, 0, 500},
        {"cleared again after writes across the end", 64100, 200, 0, 90, 0, 2500},
    };
    // Where the old samples lie differs by case; these lead-ins put the
    // samples just before the burst on each of them in turn.
    const std::vector<long> leadIns = {0, 100, 2000, 2900, 5000, 8900};
    for (const auto& c : cases) {
        const PartValues part = partValues(
            0, {{DelayDivision, 0}, {DelayTime, 20.05}, {DelayFeedback, c.feedback}, {DelayMix, 100}});
        ChannelFX fx = preparedDelay(part, 8000);
        const Signal sound = noise(0.9);
        for (long i = 0; i < c.quietBefore; ++i) fx.delay(0);
        for (long i = 0; i < c.sounding; ++i) fx.delay(sound(static_cast<int>(i)));
        for (long i = 0; i < c.quietAfter; ++i) fx.delay(0);
        for (long i = 0; i < c.secondBurst; ++i) fx.delay(sound(static_cast<int>(i)));
        fx.delay(0.5);  // at least one sample to clear in every case
        if (c.afterClear > 0) {
            fx.clear(part.data());
            for (long i = 0; i < c.afterClear; ++i) fx.delay(sound(static_cast<int>(i)));
        }
        fx.clear(part.data());
        for (long leadIn : leadIns)
            expectSameAsFresh(fx, part, leadIn, std::string(c.name) + ", lead-in " + std::to_string(leadIn));
    }
}

}  // namespace
}  // namespace drums::test
