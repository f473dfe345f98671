#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "Plugin/Ids.h"
#include "ProcessBlock.h"
#include "Streams.h"

namespace drums::test {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr int closedHat = 5;

int activeVoices(const Engine& engine, int part)
{
    int count = 0;
    for (int i = 0; i < VoicesPerPart; ++i) count += engine.voices[static_cast<std::size_t>(part * VoicesPerPart + i)].active;
    return count;
}

int allActiveVoices(const Engine& engine)
{
    int count = 0;
    for (int p = 0; p < PartCount; ++p) count += activeVoices(engine, p);
    return count;
}

// Renders `total` samples as two blocks split at `split`; `second` fills the
// second block's inputs. The left and right channels of both, joined.
template <typename Fill>
std::vector<double> renderSplit(int32 total, int32 split, Fill&& second)
{
    ReadyProcessor ready;
    ProcessBlock first(split);
    first.run(ready.processor);
    ProcessBlock rest(total - split);
    second(rest);
    rest.run(ready.processor);
    std::vector<double> left, right;
    for (int32 j = 0; j < split; ++j) left.push_back(first.sample(0, j)), right.push_back(first.sample(1, j));
    for (int32 j = 0; j < rest.numSamples; ++j) left.push_back(rest.sample(0, j)), right.push_back(rest.sample(1, j));
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

template <typename Fill>
std::vector<double> renderOne(int32 total, Fill&& fill, Processor* inspect = nullptr)
{
    ReadyProcessor ready;
    ProcessBlock block(total);
    fill(block);
    block.run(ready.processor);
    if (inspect != nullptr) inspect->engine = ready.processor.engine;
    return block.rendered();
}

bool anyNonZero(const std::vector<double>& samples, std::size_t from, std::size_t to)
{
    for (std::size_t i = from; i < to; ++i)
        if (samples[i] != 0) return true;
    return false;
}

// --- Notes ---------------------------------------------------------------

TEST(ProcessorNotes, NoteOnStartsItsPartAtItsOwnSample)
{
    Processor after;
    const auto whole = renderOne(256, [](ProcessBlock& b) { b.events->addNoteOn(100, 42, 0.5f); }, &after);
    const auto split = renderSplit(256, 100, [](ProcessBlock& b) { b.events->addNoteOn(0, 42, 0.5f); });

    EXPECT_EQ(whole, split);
    EXPECT_FALSE(anyNonZero(whole, 0, 100)) << "nothing may sound before sample 100";
    EXPECT_TRUE(anyNonZero(whole, 100, 256)) << "CLOSED HH sounds from sample 100";
    EXPECT_EQ(activeVoices(after.engine, closedHat), 1);
    EXPECT_EQ(allActiveVoices(after.engine), 1);
    EXPECT_EQ(after.engine.voices[closedHat * VoicesPerPart].age, 256 - 100) << "ticked from sample 100 on";
    EXPECT_DOUBLE_EQ(after.engine.voices[closedHat * VoicesPerPart].velocityGain, std::pow(0.5, 1.25) * 0.85);
}

TEST(ProcessorNotes, EveryPartAnswersItsNoteOnEveryChannel)
{
    for (int part = 0; part < PartCount; ++part) {
        ReadyProcessor ready;
        ProcessBlock block(16);
        block.events->addNoteOn(3, static_cast<int16>(notes[static_cast<std::size_t>(part)]), 0.7f,
                                static_cast<int16>(part));
        block.run(ready.processor);
        EXPECT_EQ(activeVoices(ready.processor.engine, part), 1) << partNames[static_cast<std::size_t>(part)];
        EXPECT_EQ(allActiveVoices(ready.processor.engine), 1) << partNames[static_cast<std::size_t>(part)];
    }
}

TEST(ProcessorNotes, EventsThatMustNotPlayAreIgnored)
{
    struct Case {
        const char* name;
        Event event;
    };
    auto noteOn = [](int16 pitch, float velocity, int32 bus = 0) {
        Event e{};
        e.type = Event::kNoteOnEvent;
        e.busIndex = bus;
        e.sampleOffset = 10;
        e.noteOn.pitch = pitch;
        e.noteOn.velocity = velocity;
        return e;
    };
    Event noteOff = noteOn(42, 0.5f);
    noteOff.type = Event::kNoteOffEvent;
    const Case cases[] = {
        {"velocity 0", noteOn(42, 0.0f)},
        {"negative velocity", noteOn(42, -0.5f)},
        {"NaN velocity", noteOn(42, std::numeric_limits<float>::quiet_NaN())},
        {"infinite velocity", noteOn(42, std::numeric_limits<float>::infinity())},
        {"pitch 37", noteOn(37, 0.5f)},
        {"event bus 1", noteOn(42, 0.5f, 1)},
        {"note-off", noteOff},
    };
    for (const Case& c : cases) {
        ReadyProcessor ready;
        const auto hitsBefore = ready.processor.engine.hitCount;
        ProcessBlock block(64);
        Event event = c.event;
        block.events->addEvent(event);
        EXPECT_EQ(block.run(ready.processor), kResultOk) << c.name;
        EXPECT_EQ(ready.processor.engine.hitCount, hitsBefore) << c.name;
        EXPECT_FALSE(anyNonZero(block.rendered(), 0, 128)) << c.name;
    }
}

TEST(ProcessorNotes, VelocityAboveOnePlaysAtOne)
{
    const auto loud = renderOne(128, [](ProcessBlock& b) { b.events->addNoteOn(0, 38, 1.7f); });
    const auto full = renderOne(128, [](ProcessBlock& b) { b.events->addNoteOn(0, 38, 1.0f); });
    EXPECT_EQ(loud, full);
    EXPECT_TRUE(anyNonZero(full, 0, full.size()));
}

// --- Parameter points ----------------------------------------------------

TEST(ProcessorParameters, PointTakesEffectAtItsOwnSample)
{
    const ParamId kickLevel = paramId(0, Level);
    const ParamId kickPan = paramId(0, Pan);
    for (const ParamId id : {kickLevel, kickPan, static_cast<ParamId>(Output)}) {
        auto withNote = [](ProcessBlock& b) { b.events->addNoteOn(0, 36, 1.0f); };
        const auto whole = renderOne(256, [&](ProcessBlock& b) {
            withNote(b);
            b.changes->add(id, 64, 0.0);
        });
        const auto unchanged = renderOne(256, withNote);
        ReadyProcessor ready;
        ProcessBlock first(64);
        withNote(first);
        first.run(ready.processor);
        ProcessBlock rest(192);
        rest.changes->add(id, 0, 0.0);
        rest.run(ready.processor);

        for (int32 j = 0; j < 64; ++j) ASSERT_EQ(whole[static_cast<std::size_t>(j)], unchanged[static_cast<std::size_t>(j)]) << id;
        for (int32 j = 0; j < 192; ++j) {
            ASSERT_EQ(whole[static_cast<std::size_t>(64 + j)], rest.sample(0, j)) << "id " << id << " sample " << j;
            ASSERT_EQ(whole[static_cast<std::size_t>(256 + 64 + j)], rest.sample(1, j)) << "id " << id << " sample " << j;
        }
        EXPECT_NE(whole, unchanged) << "the point on id " << id << " must change the sound";
        EXPECT_TRUE(whole[64] != unchanged[64] || whole[256 + 64] != unchanged[256 + 64])
            << "the point on id " << id << " changes sample 64 itself, not a later one";
    }
}

TEST(ProcessorParameters, PointsAreClampedAndStored)
{
    struct Case {
        double sent;
        double stored;
    };
    const Case cases[] = {{0.25, 0.25}, {1.5, 1.0}, {-3.0, 0.0}, {std::numeric_limits<double>::quiet_NaN(), 0.0},
                          {std::numeric_limits<double>::infinity(), 0.0}};
    const ParamId id = paramId(3, Decay);
    for (const Case& c : cases) {
        ReadyProcessor ready;
        ProcessBlock block(8);
        block.changes->add(id, 2, c.sent);
        block.run(ready.processor);
        EXPECT_EQ(ready.processor.paramValues[id].load(), c.stored) << c.sent;
        EXPECT_EQ(ready.processor.engine.normValues[id], c.stored) << c.sent;
        EXPECT_EQ(ready.processor.engine.plainValues[id], plain(id, c.stored)) << c.sent;
    }
}

TEST(ProcessorParameters, AuditionHitsOnEveryChangeOnly)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int32, double>> points;
        unsigned hits;
    };
    const Case cases[] = {
        {"0 -> 1 -> 0 in one block", {{0, 1.0}, {20, 0.0}}, 2},
        {"repeating the current value", {{5, 0.0}}, 0},
        {"1 then 1 again", {{0, 1.0}, {10, 1.0}}, 1},
        {"a small change counts", {{0, 0.001}}, 1},
    };
    for (const Case& c : cases) {
        ReadyProcessor ready;
        const auto hitsBefore = ready.processor.engine.hitCount;
        ProcessBlock block(64);
        for (const auto& [offset, value] : c.points) block.changes->add(AuditionBase + 2, offset, value);
        block.run(ready.processor);
        EXPECT_EQ(ready.processor.engine.hitCount - hitsBefore, c.hits) << c.name;
        EXPECT_EQ(activeVoices(ready.processor.engine, 2), static_cast<int>(c.hits)) << c.name;
    }
    // Each of those hits sounds like the part's own note at full velocity.
    const auto audition = renderOne(64, [](ProcessBlock& b) { b.changes->add(AuditionBase + 2, 0, 1.0); });
    const auto note = renderOne(64, [](ProcessBlock& b) { b.events->addNoteOn(0, static_cast<int16>(notes[2]), 1.0f); });
    EXPECT_EQ(audition, note);
    EXPECT_TRUE(anyNonZero(note, 0, note.size()));
}

// A host list of two queues: the first one's points fail to read from
// `readable` on, the second one reads normally.
// (The SDK's interfaces have no virtual destructor: objects die through release().)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class PartlyReadableChanges : public IParameterChanges {
public:
    PartlyReadableChanges(ParamID id, int32 readablePoints, ParamID otherId)
        : queue(owned(new Queue(readablePoints))), other(owned(new host::ParamValueQueue(8)))
    {
        queue->reset(id);
        other->reset(otherId);
    }

    tresult PLUGIN_API queryInterface(const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    int32 PLUGIN_API getParameterCount() override { return 2; }
    IParamValueQueue* PLUGIN_API getParameterData(int32 index) override
    {
        return index == 0 ? static_cast<IParamValueQueue*>(queue.get()) : index == 1 ? other.get() : nullptr;
    }
    IParamValueQueue* PLUGIN_API addParameterData(const ParamID&, int32&) override { return nullptr; }

    struct Queue : host::ParamValueQueue {
        explicit Queue(int32 readablePoints) : host::ParamValueQueue(8), readable(readablePoints) {}
        tresult PLUGIN_API getPoint(int32 index, int32& offset, ParamValue& value) override
        {
            return index < readable ? host::ParamValueQueue::getPoint(index, offset, value) : kResultFalse;
        }
        int32 readable;
    };
    IPtr<Queue> queue;
    IPtr<host::ParamValueQueue> other;
};
#pragma GCC diagnostic pop

TEST(ProcessorParameters, FailingPointReadEndsOnlyThatQueue)
{
    for (const int32 readable : {0, 1, 2}) {
        ReadyProcessor ready;
        const auto hitsBefore = ready.processor.engine.hitCount;
        PartlyReadableChanges changes(AuditionBase + 3, readable, AuditionBase + 4);
        int32 point = 0;
        for (const int32 offset : {0, 10, 20}) changes.queue->addPoint(offset, offset == 10 ? 0.0 : 1.0, point);
        changes.other->addPoint(25, 1.0, point);  // due after every failed read
        ProcessBlock block(32);
        block.alter = [&](ProcessData& data) { data.inputParameterChanges = &changes; };
        EXPECT_EQ(block.run(ready.processor), kResultOk);
        EXPECT_EQ(ready.processor.engine.hitCount - hitsBefore, static_cast<unsigned>(readable) + 1) << readable;
        EXPECT_EQ(activeVoices(ready.processor.engine, 4), 1) << readable << ": the other queue still plays";
    }
}

TEST(ProcessorParameters, AnyStopAllPointResets)
{
    for (const double value : {0.0, 0.5, 1.0}) {
        ReadyProcessor ready;
        ProcessBlock block(64);
        block.events->addNoteOn(0, 49, 1.0f);
        block.changes->add(StopAll, 10, value);
        block.run(ready.processor);
        EXPECT_EQ(allActiveVoices(ready.processor.engine), 0) << value;
        const auto samples = block.rendered();
        EXPECT_TRUE(anyNonZero(samples, 0, 10)) << value;
        EXPECT_FALSE(anyNonZero(samples, 10, 64)) << value;
    }
}

TEST(ProcessorParameters, MeterPointsAreConsumedAndUnknownQueuesSkipped)
{
    ReadyProcessor ready;
    ProcessBlock block(32);
    block.changes->add(OutputMeter, 0, 0.9);
    block.changes->add(OutputMeter, 4, 0.8);
    block.changes->add(417, 0, 1.0);
    block.changes->add(5000, 0, 1.0);
    block.changes->add(AuditionBase, 8, 1.0);
    int32 index = 0;
    block.changes->addParameterData(AuditionBase + 1, index);  // a queue without points
    EXPECT_EQ(block.run(ready.processor), kResultOk);
    EXPECT_EQ(ready.processor.paramValues[OutputMeter].load(), defaults()[OutputMeter]);
    EXPECT_EQ(activeVoices(ready.processor.engine, 0), 1) << "the audition queue behind them still plays";
    EXPECT_EQ(allActiveVoices(ready.processor.engine), 1);
}

// --- Blocks and buffers --------------------------------------------------

TEST(ProcessorBlocks, EmptyBlockAppliesEverythingAndRendersNothing)
{
    ReadyProcessor ready;
    const auto hitsBefore = ready.processor.engine.hitCount;
    ProcessBlock block(0);
    block.alter = [](ProcessData& data) {
        data.numOutputs = 0;
        data.outputs = nullptr;
    };
    block.changes->add(Output, 0, 0.3);
    block.changes->add(AuditionBase, 0, 1.0);
    block.changes->add(paramId(1, Tune), 50, 0.75);  // an offset beyond the block still applies
    block.events->addNoteOn(0, 38, 0.8f);
    block.events->addNoteOn(500, 51, 0.8f);

    EXPECT_EQ(block.run(ready.processor), kResultOk);
    const Engine& engine = ready.processor.engine;
    EXPECT_EQ(ready.processor.paramValues[Output].load(), 0.3);
    EXPECT_EQ(engine.normValues[paramId(1, Tune)], 0.75);
    EXPECT_EQ(engine.hitCount - hitsBefore, 3u);
    EXPECT_EQ(activeVoices(engine, 0), 1);
    EXPECT_EQ(activeVoices(engine, 1), 1);
    EXPECT_EQ(activeVoices(engine, 9), 1);
    EXPECT_EQ(engine.voices[0].age, 0) << "nothing rendered";
    EXPECT_EQ(block.meter().first, 0);
}

// A host may place a point or a note-on at or past the end of a block; it is
// applied on the block's last sample, in the host's order, never dropped.
TEST(ProcessorBlocks, ItemsAtOrPastTheEndApplyOnTheLastSample)
{
    constexpr int32 samples = 64;
    const ParamId audition = AuditionBase + 2;
    const auto kickOnly = [](ProcessBlock& b) { b.events->addNoteOn(0, 36, 1.0f); };
    const auto untouched = renderOne(samples, kickOnly);
    for (const int32 offset : {samples, samples + 1, 1000}) {
        ReadyProcessor ready;
        const Engine& engine = ready.processor.engine;
        const auto hitsBefore = engine.hitCount;
        ProcessBlock block(samples);
        kickOnly(block);
        block.changes->add(Output, offset, 0.3);
        block.changes->add(audition, offset, 1.0);
        block.changes->add(audition, offset + 1, 0.0);  // back to 0 after it: a second hit
        block.events->addNoteOn(offset, 38, 0.8f);
        block.run(ready.processor);

        EXPECT_EQ(ready.processor.paramValues[Output].load(), 0.3) << offset;
        EXPECT_EQ(engine.normValues[Output], 0.3) << offset;
        EXPECT_EQ(ready.processor.paramValues[audition].load(), 0.0) << offset << ": applied in the queue's order";
        EXPECT_EQ(engine.hitCount - hitsBefore, 4u) << offset;
        EXPECT_EQ(activeVoices(engine, 1), 1) << offset;
        EXPECT_EQ(activeVoices(engine, 2), 2) << offset;
        EXPECT_EQ(engine.voices[1 * VoicesPerPart].age, 1) << offset << ": started on the last sample";
        const auto rendered = block.rendered();
        for (const int32 j : {0, samples}) {
            const auto from = untouched.begin() + j, to = from + samples - 1;
            EXPECT_TRUE(std::equal(from, to, rendered.begin() + j))
                << offset << ": nothing lands before the last sample";
        }
    }
}

TEST(ProcessorBlocks, MeterIsReportedWithinZeroAndOne)
{
    const std::pair<double, double> cases[] = {{0.4, 0.4},
                                               {1.7, 1.0},
                                               {-0.25, 0.0},
                                               {std::numeric_limits<double>::quiet_NaN(), 0.0},
                                               {std::numeric_limits<double>::infinity(), 0.0}};
    for (const auto& [level, reported] : cases) {
        ReadyProcessor ready;
        ready.processor.engine.meter = level;
        ProcessBlock block(0);  // renders nothing, so the level stays as set
        block.run(ready.processor);
        EXPECT_EQ(block.meter(), std::make_pair(int32{0}, reported)) << level;
    }
}

TEST(ProcessorBlocks, EveryBlockLengthWritesExactlyItsSamples)
{
    for (const int32 sampleSize : {kSample32, kSample64})
        for (const int32 samples : {1, 2, 3, 255, 1024, 8192}) {
            ReadyProcessor ready(48000, sampleSize);
            ProcessBlock block(samples, 2, sampleSize);
            block.events->addNoteOn(0, 36, 1.0f);
            // A host may hand over the flags it saw last; the block is not silent.
            block.alter = [](ProcessData& data) { data.outputs[0].silenceFlags = 0x3; };
            EXPECT_EQ(block.run(ready.processor), kResultOk);
            for (int c = 0; c < 2; ++c) {
                for (int32 j = 0; j < samples; ++j) ASSERT_LE(std::abs(block.sample(c, j)), 1.0) << samples;
                for (int32 j = samples; j < samples + spareSamples; ++j) ASSERT_TRUE(std::isnan(block.sample(c, j))) << samples;
            }
            EXPECT_EQ(block.out.bus().silenceFlags, 0u);
            const auto [offset, value] = block.meter();
            EXPECT_EQ(offset, samples - 1);
            EXPECT_GE(value, 0.0);
            EXPECT_LE(value, 1.0);
            if (samples >= 255) {
                EXPECT_GT(value, 0.0) << "the kick reaches the meter";
            }
        }
}

TEST(ProcessorBlocks, OutputIsTheEngineFrameAtBothSampleSizes)
{
    for (const int32 sampleSize : {kSample32, kSample64}) {
        ReadyProcessor ready(48000, sampleSize);
        ready.processor.parameter(paramId(1, Pan), 0.2);  // off centre, so the channels differ
        Engine reference = ready.processor.engine;
        ProcessBlock block(64, 2, sampleSize);
        block.events->addNoteOn(0, 38, 0.9f);
        block.run(ready.processor);
        reference.hit(1, static_cast<double>(0.9f));
        const auto stored = [sampleSize](double value) {
            return sampleSize == kSample64 ? value : static_cast<double>(static_cast<float>(value));
        };
        bool channelsDiffer = false;
        for (int32 j = 0; j < 64; ++j) {
            const auto [left, right] = reference.tick();
            ASSERT_EQ(block.sample(0, j), stored(left)) << sampleSize << " " << j;
            ASSERT_EQ(block.sample(1, j), stored(right)) << sampleSize << " " << j;
            channelsDiffer = channelsDiffer || stored(left) != stored(right);
        }
        EXPECT_TRUE(channelsDiffer) << sampleSize;
    }
}

TEST(ProcessorBlocks, MissingBuffersAreNotWrittenButTheEngineRuns)
{
    struct Case {
        const char* name;
        int32 channels;
        void (*alter)(ProcessData&);
    };
    const Case cases[] = {
        {"right channel missing", 2, [](ProcessData& d) { d.outputs[0].channelBuffers32[1] = nullptr; }},
        {"left channel missing", 2, [](ProcessData& d) { d.outputs[0].channelBuffers32[0] = nullptr; }},
        {"no channel array", 2, [](ProcessData& d) { d.outputs[0].channelBuffers32 = nullptr; }},
        {"one-channel bus", 1, [](ProcessData&) {}},
        {"no bus array", 2, [](ProcessData& d) { d.outputs = nullptr; }},
        {"no output bus", 2, [](ProcessData& d) { d.numOutputs = 0; }},
    };
    for (const Case& c : cases) {
        ReadyProcessor ready;
        ProcessBlock block(128, c.channels);
        block.alter = c.alter;
        block.events->addNoteOn(0, 36, 1.0f);
        EXPECT_EQ(block.run(ready.processor), kResultOk) << c.name;
        for (int32 ch = 0; ch < c.channels; ++ch)
            for (int32 j = 0; j < 128 + spareSamples; ++j) ASSERT_TRUE(std::isnan(block.sample(ch, j))) << c.name;
        EXPECT_EQ(ready.processor.engine.voices[0].age, 128) << c.name << ": the engine still runs";
        EXPECT_EQ(block.meter().first, 127) << c.name;
    }
}

TEST(ProcessorBlocks, MissingInputListsAndContextAreSkipped)
{
    ReadyProcessor ready;
    ProcessBlock block(32);
    block.alter = [](ProcessData& data) {
        data.inputParameterChanges = nullptr;
        data.outputParameterChanges = nullptr;
        data.inputEvents = nullptr;
        data.processContext = nullptr;
    };
    EXPECT_EQ(block.run(ready.processor), kResultOk);
    EXPECT_FALSE(std::isnan(block.sample(0, 31)));
    EXPECT_EQ(block.meter().first, -1);
}

TEST(ProcessorBlocks, NegativeSampleCountWritesNothing)
{
    ReadyProcessor ready;
    ProcessBlock block(8);
    block.events->addNoteOn(0, 36, 1.0f);
    block.alter = [](ProcessData& data) { data.numSamples = -5; };
    EXPECT_EQ(block.run(ready.processor), kResultOk);
    for (int32 j = 0; j < 8 + spareSamples; ++j) ASSERT_TRUE(std::isnan(block.sample(0, j)));
    EXPECT_EQ(activeVoices(ready.processor.engine, 0), 1) << "applied like an empty block";
    EXPECT_EQ(block.meter().first, 0);
}

// --- Host context --------------------------------------------------------

TEST(ProcessorContext, StoppingTheTransportResetsOnce)
{
    ReadyProcessor ready;
    const Engine& engine = ready.processor.engine;
    ProcessBlock rolling(64);
    rolling.playing(true);
    rolling.events->addNoteOn(0, 49, 1.0f);
    rolling.run(ready.processor);
    ASSERT_EQ(allActiveVoices(engine), 1);

    ProcessBlock stopped(64);
    stopped.playing(false);
    stopped.run(ready.processor);
    EXPECT_EQ(allActiveVoices(engine), 0);
    EXPECT_FALSE(anyNonZero(stopped.rendered(), 0, 128)) << "reset at the start of the block";

    ProcessBlock stillStopped(64);
    stillStopped.playing(false);
    stillStopped.events->addNoteOn(0, 49, 1.0f);
    stillStopped.run(ready.processor);
    EXPECT_EQ(allActiveVoices(engine), 1) << "no second reset";

    ProcessBlock starting(64);
    starting.playing(true);
    starting.run(ready.processor);
    EXPECT_EQ(allActiveVoices(engine), 1) << "starting resets nothing";

    ProcessBlock noContext(64);
    noContext.run(ready.processor);
    EXPECT_TRUE(ready.processor.playing) << "without a context the transport keeps its state";
}

TEST(ProcessorContext, TempoFollowsTheHost)
{
    struct Case {
        const char* name;
        bool context;
        double tempo;
        bool valid;
        double expected;
    };
    const Case cases[] = {
        {"host at 90", true, 90, true, 90},
        {"no context", false, 0, false, 120},
        {"host at 150", true, 150, true, 150},
        {"tempo not valid", true, 90, false, 120},
        {"tempo 0", true, 0, true, 120},
        {"tempo NaN", true, std::numeric_limits<double>::quiet_NaN(), true, 120},
    };
    ReadyProcessor ready;
    const ParamId division = paramId(4, DelayDivision);
    ProcessBlock setup(1);
    setup.changes->add(division, 0, normalized(division, 6));  // "1/4": one beat
    setup.run(ready.processor);
    EXPECT_DOUBLE_EQ(ready.processor.engine.fx[4].delayTarget, 0.5 * 48000);
    for (const Case& c : cases) {
        ProcessBlock block(16);
        if (c.context) block.playing(true, c.tempo, c.valid);
        block.run(ready.processor);
        EXPECT_EQ(ready.processor.engine.tempo, c.expected) << c.name;
        EXPECT_NEAR(ready.processor.engine.fx[4].delayTarget, 60.0 / c.expected * 48000, 1e-6) << c.name;
    }
}

// --- Set-up and lifecycle ------------------------------------------------

TEST(ProcessorSetup, SampleRateLimits)
{
    struct Case {
        double rate;
        tresult result;
    };
    const Case cases[] = {
        {7999, kInvalidArgument},  {384001, kInvalidArgument}, {0, kInvalidArgument},
        {-48000, kInvalidArgument}, {std::numeric_limits<double>::quiet_NaN(), kInvalidArgument},
        {std::numeric_limits<double>::infinity(), kInvalidArgument}, {8000, kResultOk}, {384000, kResultOk},
        {44100, kResultOk},
    };
    for (const Case& c : cases) {
        ReadyProcessor ready;
        ready.processor.setProcessing(false);
        ready.processor.setActive(false);
        ProcessBlock ring(8);
        ring.events->addNoteOn(0, 49, 1.0f);
        ring.run(ready.processor);
        ProcessSetup setup{kRealtime, kSample32, 512, c.rate};
        EXPECT_EQ(ready.processor.setupProcessing(setup), c.result) << c.rate;
        if (c.result == kResultOk) {
            EXPECT_EQ(ready.processor.engine.sampleRate, c.rate);
            EXPECT_EQ(allActiveVoices(ready.processor.engine), 0);
        } else {
            EXPECT_EQ(ready.processor.engine.sampleRate, 48000) << c.rate;
            EXPECT_EQ(allActiveVoices(ready.processor.engine), 1) << c.rate << ": the engine is left as it was";
        }
    }
}

TEST(ProcessorSetup, SampleSizes)
{
    Processor processor;
    EXPECT_EQ(processor.canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(processor.canProcessSampleSize(kSample64), kResultTrue);
    EXPECT_EQ(processor.canProcessSampleSize(2), kResultFalse);
    EXPECT_EQ(processor.canProcessSampleSize(-1), kResultFalse);
    ProcessSetup setup{kRealtime, 2, 512, 48000};
    EXPECT_EQ(processor.setupProcessing(setup), kResultFalse);
}

TEST(ProcessorSetup, TailIsSixtySeconds)
{
    const std::pair<double, uint32> cases[] = {{44100, 2646000u}, {48000, 2880000u}, {384000, 23040000u}, {8000, 480000u}};
    for (const auto& [rate, tail] : cases) {
        Processor processor;
        ProcessSetup setup{kRealtime, kSample32, 512, rate};
        ASSERT_EQ(processor.setupProcessing(setup), kResultOk);
        EXPECT_EQ(processor.getTailSamples(), tail) << rate;
    }
    EXPECT_EQ(Processor().getTailSamples(), 2880000u);
}

TEST(ProcessorSetup, BusesAndArrangements)
{
    Processor processor;
    ASSERT_EQ(processor.initialize(nullptr), kResultOk);
    EXPECT_EQ(processor.getBusCount(kAudio, kInput), 0);
    EXPECT_EQ(processor.getBusCount(kEvent, kOutput), 0);
    ASSERT_EQ(processor.getBusCount(kEvent, kInput), 1);
    ASSERT_EQ(processor.getBusCount(kAudio, kOutput), 1);
    BusInfo midi{}, audio{};
    ASSERT_EQ(processor.getBusInfo(kEvent, kInput, 0, midi), kResultOk);
    ASSERT_EQ(processor.getBusInfo(kAudio, kOutput, 0, audio), kResultOk);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(midi.name)).size(), 7u);
    EXPECT_EQ(midi.name[0], 'M');
    EXPECT_EQ(midi.name[5], 'I');
    EXPECT_EQ(midi.channelCount, 16);
    EXPECT_EQ(midi.busType, kMain);
    EXPECT_EQ(midi.flags & BusInfo::kDefaultActive, static_cast<uint32>(BusInfo::kDefaultActive));
    EXPECT_EQ(audio.name[0], 'S');
    EXPECT_EQ(audio.name[7], 'O');
    EXPECT_EQ(audio.channelCount, 2);
    EXPECT_EQ(audio.busType, kMain);

    SpeakerArrangement stereo = SpeakerArr::kStereo, mono = SpeakerArr::kMono;
    SpeakerArrangement two[] = {SpeakerArr::kStereo, SpeakerArr::kStereo};
    EXPECT_EQ(processor.setBusArrangements(nullptr, 0, &stereo, 1), kResultOk);
    EXPECT_EQ(processor.setBusArrangements(&stereo, 1, &stereo, 1), kResultFalse);
    EXPECT_EQ(processor.setBusArrangements(nullptr, 0, &mono, 1), kResultFalse);
    EXPECT_EQ(processor.setBusArrangements(nullptr, 0, two, 2), kResultFalse);
    EXPECT_EQ(processor.setBusArrangements(nullptr, 0, nullptr, 1), kResultFalse);
    EXPECT_EQ(processor.setBusArrangements(nullptr, 0, nullptr, 0), kResultFalse);
    SpeakerArrangement arrangement = 0;
    EXPECT_EQ(processor.getBusArrangement(kOutput, 0, arrangement), kResultOk);
    EXPECT_EQ(arrangement, SpeakerArr::kStereo);
    processor.terminate();
}

TEST(ProcessorSetup, IdentityAndContextRequirements)
{
    Processor processor;
    EXPECT_EQ(processor.getProcessContextRequirements(), 0x4C0u);
    EXPECT_EQ(processor.getLatencySamples(), 0u);
    TUID cid{};
    ASSERT_EQ(processor.getControllerClassId(cid), kResultOk);
    EXPECT_TRUE(FUID::fromTUID(cid) == controllerID);
    for (ParamId id = 0; id < static_cast<ParamId>(ParamCount); ++id)
        ASSERT_EQ(processor.paramValues[id].load(), defaults()[id]) << id;
}

TEST(ProcessorSetup, ActivationAndStopSilence)
{
    ReadyProcessor ready;
    ProcessBlock rolling(32);
    rolling.playing(true);
    rolling.events->addNoteOn(0, 49, 1.0f);
    rolling.run(ready.processor);
    ASSERT_TRUE(ready.processor.playing);
    ready.processor.setProcessing(false);
    EXPECT_FALSE(ready.processor.playing);
    EXPECT_EQ(allActiveVoices(ready.processor.engine), 0);

    ProcessBlock again(32);
    again.events->addNoteOn(0, 49, 1.0f);
    again.run(ready.processor);
    ready.processor.setActive(false);
    EXPECT_EQ(allActiveVoices(ready.processor.engine), 1) << "deactivation only calls the base";
    ready.processor.setActive(true);
    EXPECT_EQ(allActiveVoices(ready.processor.engine), 0);
}

// A project load must sound as if the host had sent the same values as
// parameter changes: the gains, pans and chains all follow the restored kit.
TEST(ProcessorSetup, RestoredStateSoundsAsItsValuesSentOneByOne)
{
    const SoundValues sent = distinctValues();
    ReadyProcessor restored;
    ASSERT_EQ(restored.processor.setState(streamOf(processorState(417, sent))), kResultOk);
    ReadyProcessor sentOneByOne;
    for (ParamId id = 0; id < static_cast<ParamId>(ParamCount); ++id)
        if (persists(id)) sentOneByOne.processor.parameter(id, sent[id]);
    sentOneByOne.processor.engine.reset();  // as a restore does: nothing glides

    const auto everyPart = [](Processor& processor) {
        ProcessBlock block(256);
        for (int part = 0; part < PartCount; ++part)
            block.events->addNoteOn(0, static_cast<int16>(notes[static_cast<std::size_t>(part)]), 1.0f);
        block.run(processor);
        return block.rendered();
    };
    const auto fromState = everyPart(restored.processor);
    EXPECT_EQ(fromState, everyPart(sentOneByOne.processor));
    EXPECT_TRUE(anyNonZero(fromState, 0, fromState.size()));
}

TEST(ProcessorSetup, CreateInstanceGivesTheAudioProcessor)
{
    FUnknown* object = Processor::createInstance(nullptr);
    ASSERT_NE(object, nullptr);
    IAudioProcessor* processor = nullptr;
    ASSERT_EQ(object->queryInterface(IAudioProcessor::iid, reinterpret_cast<void**>(&processor)), kResultOk);
    EXPECT_EQ(processor->canProcessSampleSize(kSample64), kResultTrue);
    processor->release();
    object->release();
}

}  // namespace
}  // namespace drums::test
