#include "EffectsTestSupport.h"
#include "engine/GatedRoom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace drums::test {
namespace {

struct AnswerCase {
    double sampleRate;
    int part;
    std::size_t firstLine;   // length of line 0: the left output answers first
    std::size_t secondLine;  // length of line 1: the right output's own line
};

TEST(GatedRoom, AnswersOneLineLengthAfterItsInput)
{
    const std::vector<AnswerCase> cases = {
        {48000, 0, 1426, 1781},
        {48000, 9, 1560, 1915},
        {44100, 0, 1310, 1637},
    };
    for (const auto& c : cases) {
        const PartValues part = partValues(c.part);
        GatedRoom room;
        room.setUp(c.sampleRate, c.part);
        room.trigger();
        const Signal input = impulse();
        const auto out = run<std::pair<double, double>>(2000, input, [&](double s) { return room.process(s, part.data()); });
        for (std::size_t i = 0; i < c.firstLine; ++i) ASSERT_EQ(out[i], std::make_pair(0.0, 0.0)) << i;
        EXPECT_DOUBLE_EQ(out[c.firstLine].first, 0.36);
        EXPECT_DOUBLE_EQ(out[c.firstLine].second, -0.35 * 0.36);
        const auto ownLineArrives = std::find_if(out.begin(), out.end(), [](const std::pair<double, double>& o) {
            return o.second != -0.35 * o.first;
        });
        EXPECT_EQ(static_cast<std::size_t>(ownLineArrives - out.begin()), c.secondLine);
    }
}

struct NetworkCase {
    double size, damping;  // percent
};

// An impulse into the KICK's room: line 0 answers with 0.36 after its length
// (1426 samples). That sample passes the damping (a) into the mix, and line 0
// takes back (0.5 - 1) x 0.36 a x g, which it returns after a second length
// while lines 1 to 3 are still silent there.
TEST(GatedRoom, FeedbackAndDampingShapeTheSecondPass)
{
    const NetworkCase cases[] = {{0, 0}, {100, 0}, {50, 100}, {35, 60}};
    for (const auto& c : cases) {
        const PartValues part = partValues(0, {{ReverbMode, 1}, {ReverbSize, c.size}, {ReverbDamping, c.damping}});
        GatedRoom room;
        room.setUp(48000, 0);
        room.trigger();
        const auto out = run<std::pair<double, double>>(2 * 1426 + 1, impulse(),
                                                        [&](double s) { return room.process(s, part.data()); });
        const double a = 0.08 + 0.8 * (1 - c.damping / 100);
        const double g = 0.45 + 0.43 * c.size / 100;
        const double secondPass = -0.5 * 0.36 * a * g;
        EXPECT_NEAR(out[2 * 1426].first, secondPass, 1e-15) << "size " << c.size << ", damping " << c.damping;
        EXPECT_NEAR(out[2 * 1426].second, -0.35 * secondPass, 1e-15) << "size " << c.size << ", damping " << c.damping;
    }
}

struct GateCase {
    const char* name;
    Overrides overrides;
    int holdSamples;
    int releaseSamples;
    int retriggerAt;  // 0: a single trigger
};

TEST(GatedRoom, GateHoldsFadesLinearlyAndClears)
{
    const std::vector<GateCase> cases = {
        {"gated 160 ms + 30 ms", {{ReverbMode, 0}, {ReverbGate, 160}, {GateRelease, 30}}, 7680, 1440, 0},
        {"gated, retriggered", {{ReverbMode, 0}, {ReverbGate, 160}, {GateRelease, 30}}, 7680, 1440, 5000},
        {"natural 8 s + 1 s", {{ReverbMode, 1}, {ReverbGate, 160}, {GateRelease, 30}}, 384000, 48000, 0},
        {"natural, retriggered after 5 s", {{ReverbMode, 1}}, 384000, 48000, 240000},
    };
    for (const auto& c : cases) {
        const PartValues part = partValues(0, c.overrides);
        // The reference room hears the same input and is retriggered so often
        // that its gate never closes: the tested room's output divided by the
        // reference's is its gate gain.
        GatedRoom room, reference;
        room.setUp(48000, 0);
        reference.setUp(48000, 0);
        const Signal input = noise(0.5);
        const int lastTrigger = c.retriggerAt;
        const int end = lastTrigger + c.holdSamples + c.releaseSamples;
        for (int i = 0; i < end + 100; ++i) {
            if (i == 0 || i == c.retriggerAt) room.trigger();
            if (i % 64 == 0) reference.trigger();
            const double s = input(i);
            const auto out = room.process(s, part.data());
            const auto open = reference.process(s, part.data());
            const int t = i - lastTrigger;
            if (i < lastTrigger || t < c.holdSamples) {
                ASSERT_EQ(out, open) << c.name << " at sample " << i;
            } else if (t < c.holdSamples + c.releaseSamples) {
                const double gain = 1.0 - static_cast<double>(t - c.holdSamples) / c.releaseSamples;
                ASSERT_NEAR(out.first, open.first * gain, 1e-12) << c.name << " at sample " << i;
                ASSERT_NEAR(out.second, open.second * gain, 1e-12) << c.name << " at sample " << i;
                ASSERT_TRUE(room.active) << c.name << " at sample " << i;
            } else {
                ASSERT_EQ(out, std::make_pair(0.0, 0.0)) << c.name << " at sample " << i;
                ASSERT_FALSE(room.active) << c.name << " at sample " << i;
            }
        }
        for (const auto& line : room.lines)
            EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](double x) { return x == 0; })) << c.name;
    }
}

TEST(GatedRoom, LongestTailStillDecays)
{
    const PartValues part = partValues(0, {{ReverbMode, 1}, {ReverbSize, 100}, {ReverbDamping, 0}});
    GatedRoom room;
    room.setUp(48000, 0);
    room.trigger();
    const Signal input = impulse();
    const auto out = run<std::pair<double, double>>(7 * 48000, input, [&](double s) { return room.process(s, part.data()); });
    double late = 0;
    for (std::size_t i = out.size() - 48000; i < out.size(); ++i) late = std::max(late, std::fabs(out[i].first));
    EXPECT_LT(late, 1e-3 * 0.36);
}

TEST(GatedRoom, ClearLeavesEveryRoomIdleAndEmpty)
{
    for (int p = 0; p < PartCount; ++p) {
        const PartValues part = partValues(p);
        GatedRoom room;
        room.setUp(48000, p);
        room.trigger();
        const Signal input = noise(0.5);
        for (int i = 0; i < 3000; ++i) room.process(input(i), part.data());
        room.clear();

        EXPECT_FALSE(room.active) << p;
        EXPECT_EQ(room.timer, 1e9) << p;
        EXPECT_EQ(room.process(0.5, part.data()), std::make_pair(0.0, 0.0)) << p;
        room.trigger();
        for (int i = 0; i < 3000; ++i) ASSERT_EQ(room.process(0, part.data()), std::make_pair(0.0, 0.0)) << p;
    }
}

}  // namespace
}  // namespace drums::test
