#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "Plugin/StateStream.h"
#include "ProcessBlock.h"
#include "Streams.h"

namespace drums::test {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// --- readState -----------------------------------------------------------

TEST(ReadState, AcceptsAndRefusesStreams)
{
    const SoundValues values = distinctValues();
    struct Case {
        const char* name;
        std::vector<char> bytes;
        bool accepted;
    };
    SoundValues withNaN = values;
    withNaN[100] = std::numeric_limits<double>::quiet_NaN();
    SoundValues withInfinity = values;
    withInfinity[416] = std::numeric_limits<double>::infinity();
    std::vector<char> truncated = processorState(417, values);
    truncated.resize(truncated.size() - 3);
    const Case cases[] = {
        {"full state", processorState(417, values), true},
        {"count 0", processorState(0, values), true},
        {"count 404", processorState(404, values), true},
        {"count 418 with 418 values", processorState(418, values), false},
        {"NaN for id 100", processorState(417, withNaN), false},
        {"infinity for the meter", processorState(417, withInfinity), false},
        {"magic in the other byte order", processorState(417, values, 0x35525456), false},
        {"version 2", processorState(417, values, stateMagic, 2), false},
        {"version 0", processorState(417, values, stateMagic, 0), false},
        {"last value cut short", truncated, false},
        {"count but no values", Bytes().u32(stateMagic).u32(1).u32(3).data, false},
        {"no count", Bytes().u32(stateMagic).u32(1).data, false},
        {"empty", {}, false},
    };
    for (const Case& c : cases) {
        SoundValues out{};
        EXPECT_EQ(readState(streamOf(c.bytes), out), c.accepted) << c.name;
    }
    SoundValues out{};
    EXPECT_FALSE(readState(nullptr, out));
}

TEST(ReadState, ValuesAreClampedAndCommandsComeBackAtDefaults)
{
    SoundValues sent = distinctValues();
    sent[100] = 1.7;
    sent[101] = -0.2;
    sent[AuditionBase + 4] = 1.0;
    sent[StopAll] = 1.0;
    sent[Bypass] = 1.0;
    sent[OutputMeter] = 0.9;
    SoundValues out{};
    ASSERT_TRUE(readState(streamOf(processorState(417, sent)), out));
    for (ParamId id = 0; id < static_cast<ParamId>(ParamCount); ++id) {
        double expected = persists(id) ? sent[id] : defaults()[id];
        if (id == 100) expected = 1.0;
        if (id == 101) expected = 0.0;
        ASSERT_EQ(out[id], expected) << id;
    }
}

TEST(ReadState, ShortStreamsKeepDefaultsForMissingIds)
{
    const SoundValues sent = distinctValues();
    for (const uint32 count : {0u, 1u, 404u, 416u}) {
        SoundValues out{};
        ASSERT_TRUE(readState(streamOf(processorState(count, sent)), out)) << count;
        for (ParamId id = 0; id < static_cast<ParamId>(ParamCount); ++id) {
            const double expected = id < count && persists(id) ? sent[id] : defaults()[id];
            ASSERT_EQ(out[id], expected) << "count " << count << " id " << id;
        }
    }
}

// --- Processor::getState / setState ---------------------------------------

TEST(ProcessorState, WritesTheTableWithCommandsAtDefaults)
{
    ReadyProcessor ready;
    ProcessBlock block(16);
    block.changes->add(AuditionBase, 0, 1.0);
    block.changes->add(StopAll, 0, 1.0);
    block.changes->add(Bypass, 0, 1.0);
    block.changes->add(paramId(7, Snap), 3, 0.125);
    block.run(ready.processor);

    auto stream = owned(new MemoryStream);
    ASSERT_EQ(ready.processor.getState(stream), kResultOk);
    const std::vector<char> bytes = bytesOf(*stream);
    ASSERT_EQ(bytes.size(), 3348u);
    const std::vector<unsigned char> header(bytes.begin(), bytes.begin() + 12);
    EXPECT_EQ(header, (std::vector<unsigned char>{0x35, 0x52, 0x54, 0x56, 1, 0, 0, 0, 0xA1, 0x01, 0, 0}));
    auto valueAt = [&](ParamId id) {
        double v = 0;
        std::memcpy(&v, bytes.data() + 12 + 8 * id, sizeof v);
        return v;
    };
    EXPECT_EQ(valueAt(AuditionBase), 0.0) << "auditions never persist";
    EXPECT_EQ(valueAt(StopAll), defaults()[StopAll]);
    EXPECT_EQ(valueAt(Bypass), 1.0) << "Bypass persists";
    EXPECT_EQ(valueAt(paramId(7, Snap)), 0.125);
    EXPECT_EQ(valueAt(OutputMeter), defaults()[OutputMeter]);
    EXPECT_EQ(ready.processor.getState(nullptr), kInvalidArgument);
}

TEST(ProcessorState, WriteFailuresAreReported)
{
    Processor processor;
    for (const int32 capacity : {0, 8, 11, 12, 100, 3347}) {
        auto stream = owned(new ShortStream(capacity));
        EXPECT_EQ(processor.getState(stream), kResultFalse) << capacity;
    }
    auto roomy = owned(new ShortStream(3348));
    EXPECT_EQ(processor.getState(roomy), kResultOk);
}

TEST(ProcessorState, RoundTripThroughASecondProcessor)
{
    const SoundValues sent = distinctValues();
    Processor first;
    ASSERT_EQ(first.setState(streamOf(processorState(417, sent))), kResultOk);
    auto stream = owned(new MemoryStream);
    ASSERT_EQ(first.getState(stream), kResultOk);
    Processor second;
    ASSERT_EQ(second.setState(streamOf(bytesOf(*stream))), kResultOk);
    for (ParamId id = 0; id < static_cast<ParamId>(ParamCount); ++id) {
        const double expected = persists(id) ? sent[id] : defaults()[id];
        ASSERT_EQ(second.paramValues[id].load(), expected) << id;
    }
}

TEST(ProcessorState, RestoredStateReachesTheEngineAtTheNextBlock)
{
    ReadyProcessor ready;
    ProcessBlock ring(16);
    ring.events->addNoteOn(0, 49, 1.0f);
    ring.changes->add(AuditionBase + 1, 0, 1.0);  // snare audition is at 1 now
    ring.run(ready.processor);

    SoundValues sent = distinctValues();
    ASSERT_EQ(ready.processor.setState(streamOf(processorState(417, sent))), kResultOk);
    const Engine& engine = ready.processor.engine;
    EXPECT_TRUE(ready.processor.syncRequested.load());
    EXPECT_NE(engine.normValues[0], sent[0]) << "the engine keeps sounding as before until the next block";
    EXPECT_TRUE(engine.voices[8 * VoicesPerPart].active);

    const auto hitsBefore = engine.hitCount;
    ProcessBlock next(16);
    next.run(ready.processor);
    EXPECT_FALSE(ready.processor.syncRequested.load());
    for (ParamId id = 0; id < static_cast<ParamId>(ParamCount); ++id) {
        if (!persists(id)) continue;
        ASSERT_EQ(engine.normValues[id], sent[id]) << id;
        ASSERT_EQ(engine.plainValues[id], plain(id, sent[id])) << id;
    }
    EXPECT_EQ(engine.normValues[AuditionBase + 1], 0.0) << "the restored audition value";
    EXPECT_EQ(engine.hitCount, hitsBefore) << "restoring triggers nothing";
    for (const Voice& voice : engine.voices) EXPECT_FALSE(voice.active) << "restoring resets the engine";
    // Nothing glides from the kit before: every smoothed value sits at the
    // restored kit's target (a glide from its target stays there exactly).
    EXPECT_EQ(engine.outputGainSmoothed, engine.outputGain);
    for (unsigned p = 0; p < PartCount; ++p) {
        const ChannelFX& fx = engine.fx[p];
        const std::pair<double, double> smoothedAndTarget[] = {
            {engine.levelSmoothed[p], engine.levelGain[p]},  {engine.panLeftSmoothed[p], engine.panLeft[p]},
            {engine.panRightSmoothed[p], engine.panRight[p]}, {fx.eqAmount, fx.eqAmountTarget},
            {fx.driveAmount, fx.driveAmountTarget},          {fx.compAmount, fx.compAmountTarget},
            {fx.delayAmount, fx.delayAmountTarget},          {fx.reverbAmount, fx.reverbAmountTarget},
            {fx.delaySamples, fx.delayTarget},               {fx.pingPong, fx.delayMode},
        };
        for (const auto& [smoothed, target] : smoothedAndTarget) EXPECT_EQ(smoothed, target) << "part " << p;
    }
}

TEST(ProcessorState, RefusedStateChangesNothing)
{
    ReadyProcessor ready;
    ProcessBlock block(8);
    block.changes->add(paramId(2, Tone), 0, 0.3);
    block.run(ready.processor);
    SoundValues broken = distinctValues();
    broken[200] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(ready.processor.setState(streamOf(processorState(417, broken))), kResultFalse);
    EXPECT_EQ(ready.processor.setState(nullptr), kResultFalse);
    // A read that fails, at the header or among the values, is no state either.
    for (const int32 readable : {0, 12, 1000}) {
        auto failing = owned(new FailingReadStream(processorState(417, distinctValues()), readable));
        EXPECT_EQ(ready.processor.setState(failing), kResultFalse) << readable;
    }
    EXPECT_FALSE(ready.processor.syncRequested.load());
    for (ParamId id = 0; id < static_cast<ParamId>(ParamCount); ++id) {
        const double expected = id == paramId(2, Tone) ? 0.3 : defaults()[id];
        ASSERT_EQ(ready.processor.paramValues[id].load(), expected) << id;
    }
}

}  // namespace
}  // namespace drums::test
