// Counts every allocation the program makes while `process` runs: the global
// allocation functions (all forms) are replaced by counting ones.
#include <gtest/gtest.h>

#include <atomic>
#include <new>

#include "ProcessBlock.h"
#include "ReplacedAllocation.h"
#include "Streams.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

}  // namespace

bool allocationAllowed()
{
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void allocationReleased() {}

namespace drums::test {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

void vectorOnTheHeap()
{
    static std::vector<double>* volatile sink = nullptr;
    sink = new std::vector<double>(10);
    delete sink;
}

// Allocations made by the calls of `body` (and nothing else).
template <typename Body>
long allocationsDuring(Body&& body)
{
    const long before = allocations.load();
    counting.store(true);
    body();
    counting.store(false);
    return allocations.load() - before;
}

TEST(Realtime, CountingSeesAllocations)
{
    static int* volatile sink = nullptr;
    EXPECT_GE(allocationsDuring([] { sink = new int(3); }), 1);
    delete sink;
    EXPECT_GE(allocationsDuring([] { sink = new (std::nothrow) int[4]; }), 1);
    delete[] sink;
    EXPECT_GE(allocationsDuring([] { vectorOnTheHeap(); }), 1);
}

// Thousands of blocks of every kind: notes on every part, automation of
// sound, global and command parameters, tempo and transport changes, empty
// blocks, restored states and both sample sizes. No block may allocate.
TEST(Realtime, ProcessNeverAllocates)
{
    for (const int32 sampleSize : {kSample32, kSample64}) {
        ReadyProcessor ready(48000, sampleSize);
        ProcessBlock block(512, 2, sampleSize);
        auto state = streamOf(processorState(417, distinctValues()));
        long inProcess = 0;
        for (int n = 0; n < 1500; ++n) {
            block.changes->clear();
            block.events->clear();
            block.outChanges->clear();
            block.numSamples = n % 97 == 0 ? 0 : 1 + (n * 131) % 512;
            const int32 last = std::max(block.numSamples - 1, int32{0});
            for (int k = 0; k < 6; ++k) {
                const auto id = static_cast<ParamId>((n * 7 + k * 71) % SoundParamCount);
                block.changes->add(id, (k * 37) % (last + 1), static_cast<double>((n + k) % 10) / 9.0);
            }
            block.changes->add(AuditionBase + static_cast<ParamId>(n % PartCount), last / 2, n % 2);
            block.changes->add(Bypass, 0, n % 3 == 0 ? 1.0 : 0.0);
            if (n % 50 == 0) block.changes->add(StopAll, last, 1.0);
            block.events->addNoteOn(0, static_cast<int16>(notes[static_cast<std::size_t>(n % PartCount)]), 0.9f);
            block.events->addNoteOn(last, static_cast<int16>(notes[static_cast<std::size_t>((n + 3) % PartCount)]), 0.4f);
            block.playing(n % 200 < 150, 80 + n % 90);
            if (n % 500 == 250) {
                state->seek(0, IBStream::kIBSeekSet, nullptr);
                ASSERT_EQ(ready.processor.setState(state), kResultOk);
            }
            inProcess += allocationsDuring([&] { ASSERT_EQ(block.run(ready.processor), kResultOk); });
        }
        EXPECT_EQ(inProcess, 0) << "sample size " << sampleSize;
    }
}

}  // namespace
}  // namespace drums::test
