// The creation paths a host calls (GetPluginFactory and the two creation
// functions) and a sample-rate change when memory runs out: the global
// allocation functions are replaced by ones that fail the n-th allocation
// from a chosen point on. No exception may reach the host, nothing of a
// failed attempt may stay allocated, and a failed rate change leaves the
// processor as it was.
#include <gtest/gtest.h>

#include "Plugin/Controller.h"
#include "Plugin/Processor.h"
#include "FailingAllocation.h"
#include "ProcessBlock.h"
#include "pluginterfaces/base/ipluginbase.h"

extern "C" Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory();

namespace drums::test {
namespace {

using namespace Steinberg;

// Fails each allocation of `create` in turn until one run needs no more than
// it is given; every refused run must return null and free what it took.
template <typename Create>
void expectCleanFailures(const char* name, Create&& create)
{
    // The first run builds the function-local statics a creation uses.
    FUnknown* warmUp = create();
    ASSERT_NE(warmUp, nullptr) << name;
    warmUp->release();
    for (long failing = 0;; ++failing) {
        ASSERT_LT(failing, 100000) << name;
        const long before = liveAllocations;
        FUnknown* object = nullptr;
        const bool refused = refusedAllocation(
            failing, [&] { EXPECT_NO_THROW(object = create()) << name << ", allocation " << failing; });
        if (!refused) {
            ASSERT_NE(object, nullptr) << name;
            object->release();
            EXPECT_EQ(liveAllocations, before) << name << ": the object frees what it took";
            return;
        }
        EXPECT_EQ(object, nullptr) << name << ", allocation " << failing;
        EXPECT_EQ(liveAllocations, before) << name << ", allocation " << failing << " left memory behind";
        if (object != nullptr) object->release();
    }
}

TEST(OutOfMemory, CreationFailsCleanlyAtEveryAllocation)
{
    expectCleanFailures("GetPluginFactory", [] { return static_cast<FUnknown*>(GetPluginFactory()); });
    expectCleanFailures("Processor::createInstance", [] { return Processor::createInstance(nullptr); });
    expectCleanFailures("Controller::createInstance", [] { return Controller::createInstance(nullptr); });
}

TEST(OutOfMemory, AFactoryAfterAFailureIsComplete)
{
    allocationsBeforeFailure = 0;
    EXPECT_EQ(GetPluginFactory(), nullptr);
    IPluginFactory* factory = GetPluginFactory();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->countClasses(), 2);
    factory->addRef();
    EXPECT_EQ(factory->release(), 1u) << "a new factory, held once";
    EXPECT_EQ(factory->release(), 0u);
}

TEST(OutOfMemory, LoadingAFactoryKitReportsAFailureInsteadOfThrowing)
{
    for (long failing = 0;; ++failing) {
        ASSERT_LT(failing, 100000);
        Controller controller;
        controller.initialize(nullptr);
        IPtr<host::ComponentHandler> handler = host::ComponentHandler::make();
        controller.setComponentHandler(handler);
        tresult result = kResultOk;
        const bool refused = refusedAllocation(
            failing, [&] { EXPECT_NO_THROW(result = controller.loadFactoryKit(7)) << "allocation " << failing; });
        controller.terminate();
        if (!refused) {
            EXPECT_EQ(result, kResultOk);
            return;
        }
        EXPECT_EQ(result, kOutOfMemory) << "allocation " << failing;
    }
}

// Every part hit once, one block long (the delays and rooms run after any hit).
std::vector<double> playEveryPart(Processor& processor)
{
    ProcessBlock block(4096);
    for (int16 pitch : {36, 38, 50, 47, 43, 42, 46, 39, 49, 51}) block.events->addNoteOn(0, pitch, 1.0f);
    block.run(processor);
    return block.rendered();
}

// As a host changes the rate: deactivated around setupProcessing.
tresult setSampleRate(Processor& processor, double rate)
{
    processor.setProcessing(false);
    processor.setActive(false);
    Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, 8192, rate};
    const tresult result = processor.setupProcessing(setup);
    processor.setActive(true);
    processor.setProcessing(true);
    return result;
}

TEST(OutOfMemory, ARateChangeThatRunsOutOfMemoryChangesNothing)
{
    std::vector<double> at48k;
    std::size_t lineLengthAt48k = 0;
    {
        ReadyProcessor reference(48000);
        at48k = playEveryPart(reference.processor);
        lineLengthAt48k = reference.processor.engine.fx[0].delayLines.size();
    }
    for (long failing = 0;; ++failing) {
        ASSERT_LT(failing, 1000);
        ReadyProcessor ready(48000);
        tresult result = kResultOk;
        const bool refused = refusedAllocation(failing, [&] { result = setSampleRate(ready.processor, 192000); });
        if (!refused) {
            EXPECT_EQ(result, kResultOk);
            EXPECT_EQ(ready.processor.engine.sampleRate, 192000);
            return;
        }
        EXPECT_EQ(result, kOutOfMemory) << "allocation " << failing;
        const Engine& engine = ready.processor.engine;
        EXPECT_EQ(engine.sampleRate, 48000) << "allocation " << failing;
        for (const ChannelFX& fx : engine.fx) {
            ASSERT_EQ(fx.delayLines.size(), lineLengthAt48k) << "allocation " << failing;
            ASSERT_EQ(fx.sampleRate, 48000) << "allocation " << failing;
        }
        ASSERT_EQ(playEveryPart(ready.processor), at48k) << "allocation " << failing;
    }
}

}  // namespace
}  // namespace drums::test
