// The host's main thread saving and restoring states while its audio thread
// processes automated blocks: no crash, no torn value, and the last restored
// state reaches the engine.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "ProcessBlock.h"
#include "Streams.h"

namespace drums::test {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr auto runTime = std::chrono::milliseconds(1500);
const ParamId automated[] = {0, paramId(2, Level), paramId(5, DelayDivision), paramId(9, FilterCutoff), Output, Bypass};

// Two tables; every value the processor may hold is taken from one of them.
struct Tables {
    Tables() : a(distinctValues())
    {
        for (ParamId id = 0; id < static_cast<ParamId>(ParamCount); ++id) b[id] = 1.0 - a[id];
    }
    bool holds(ParamId id, double value) const
    {
        return persists(id) ? value == a[id] || value == b[id] : value == defaults()[id];
    }
    SoundValues a, b{};
};

TEST(Stress, StateCallsRacingProcess)
{
    const Tables tables;
    ReadyProcessor ready;
    Processor& processor = ready.processor;
    ASSERT_EQ(processor.setState(streamOf(processorState(417, tables.a))), kResultOk);

    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::thread audio([&] {
        ProcessBlock block(64);
        for (long n = 0; !stop.load(); ++n) {
            block.changes->clear();
            block.events->clear();
            block.outChanges->clear();
            for (const ParamId id : automated) {
                block.changes->add(id, static_cast<int32>(n % 64), (n + id) % 2 == 0 ? tables.a[id] : tables.b[id]);
                block.changes->add(id, 63, (n + id) % 2 == 0 ? tables.b[id] : tables.a[id]);
            }
            block.events->addNoteOn(static_cast<int32>(n % 64), static_cast<int16>(notes[static_cast<std::size_t>(n % PartCount)]), 1.0f);
            block.run(processor);
            blocks.fetch_add(1);
        }
    });

    long rounds = 0, foreign = 0;
    const auto until = std::chrono::steady_clock::now() + runTime;
    while (std::chrono::steady_clock::now() < until || blocks.load() < 100) {
        const SoundValues& restored = rounds % 2 == 0 ? tables.b : tables.a;
        EXPECT_EQ(processor.setState(streamOf(processorState(417, restored))), kResultOk);
        auto saved = owned(new MemoryStream);
        ASSERT_EQ(processor.getState(saved), kResultOk);
        SoundValues values{};
        saved->seek(0, IBStream::kIBSeekSet, nullptr);
        ASSERT_TRUE(readState(saved, values));
        for (ParamId id = 0; id < static_cast<ParamId>(ParamCount); ++id) foreign += !tables.holds(id, values[id]);
        ++rounds;
    }
    stop.store(true);
    audio.join();
    EXPECT_EQ(foreign, 0) << "values that neither table holds";
    EXPECT_GT(rounds, 10);

    // Quiet now: a restored state reaches the engine whole at the next block.
    ASSERT_EQ(processor.setState(streamOf(processorState(417, tables.a))), kResultOk);
    ProcessBlock last(16);
    last.run(processor);
    for (ParamId id = 0; id < static_cast<ParamId>(ParamCount); ++id) {
        if (persists(id)) {
            ASSERT_EQ(processor.engine.normValues[id], tables.a[id]) << id;
        }
    }
}

}  // namespace
}  // namespace drums::test
