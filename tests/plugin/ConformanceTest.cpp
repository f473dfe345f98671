// The built bundle, loaded and driven through our host the way a DAW drives
// a plug-in: scanning, the processing state machine, odd blocks, automation
// of every parameter and state round trips.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "host/HostObjects.h"
#include "host/Module.h"
#include "host/Plugin.h"
#include "parameters/Parameters.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "pluginterfaces/vst/ivstunits.h"

namespace drums::test {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// The module is loaded on the first call and shared by the later ones through a function-local
// static. A failed load is cached too: the error text is reported once, and later calls return the
// same null pointer without trying again.
std::shared_ptr<host::Module> bundle()
{
    static std::shared_ptr<host::Module> module = [] {
        std::string error;
        // A non-empty environment variable wins over the path compiled in. A variable that is set
        // but empty falls back to that path, so clearing it is as good as unsetting it.
        const char* overridden = std::getenv("VELTRANE_BUNDLE");
        auto loaded = host::Module::load(overridden != nullptr && *overridden ? overridden : VELTRANE_BUNDLE_PATH, error);
        EXPECT_TRUE(loaded) << error;
        return loaded;
    }();
    return module;
}

// A failure is only recorded here, because gtest's ASSERT macros need a function returning void.
// Callers therefore assert the pointer before using it.
std::unique_ptr<host::Plugin> instance()
{
    std::string error;
    auto plugin = host::Plugin::create(bundle(), error);
    EXPECT_TRUE(plugin) << error;
    return plugin;
}

template <typename T>
IPtr<T> as(FUnknown* object)
{
    // A successful queryInterface hands back a reference that is already counted. owned() takes
    // over that reference without adding another, so the IPtr releases it exactly once. A null
    // object or a refused interface gives null.
    void* answer = nullptr;
    if (object == nullptr || object->queryInterface(T::iid, &answer) != kResultOk) return nullptr;
    return owned(static_cast<T*>(answer));
}

bool allFiniteWithin(const host::OutputBuffers& out, int32 samples, double limit)
{
    // The test is written as "not within the limit" so that NaN fails: a comparison with NaN is
    // false, and the negation turns that into a rejection. With samples at 0 nothing is read and
    // the answer is true.
    for (int32 c = 0; c < out.channels(); ++c)
        for (int32 j = 0; j < samples; ++j)
            if (!(std::abs(out.sample(c, j)) <= limit)) return false;
    return true;
}

// Silence means exactly zero, with no tolerance. A NaN sample compares unequal to 0 and so counts
// as sound.
bool allZero(const host::OutputBuffers& out, int32 samples)
{
    for (int32 c = 0; c < out.channels(); ++c)
        for (int32 j = 0; j < samples; ++j)
            if (out.sample(c, j) != 0) return false;
    return true;
}

// Reads one parameter straight from the saved bytes: a 12-byte header, then one 8-byte double per
// id, so id 2 starts at byte 28. With 417 parameters that makes 12 + 8 * 417 = 3348 bytes, the
// size callers assert first because nothing here checks the range. The copy avoids reading a
// double from an address that may not be aligned for it.
double stateValue(const std::vector<char>& state, ParamId id)
{
    double value = 0;
    std::memcpy(&value, state.data() + 12 + 8 * id, sizeof value);
    return value;
}

TEST(Conformance, BusesAndParametersScan)
{
    auto plugin = instance();
    ASSERT_TRUE(plugin);
    IComponent* component = plugin->component();
    EXPECT_EQ(component->getBusCount(kAudio, kInput), 0);
    EXPECT_EQ(component->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(component->getBusCount(kEvent, kInput), 1);
    EXPECT_EQ(component->getBusCount(kEvent, kOutput), 0);
    BusInfo info{};
    ASSERT_EQ(component->getBusInfo(kAudio, kOutput, 0, info), kResultOk);
    EXPECT_EQ(info.channelCount, 2);
    ASSERT_EQ(component->getBusInfo(kEvent, kInput, 0, info), kResultOk);
    EXPECT_EQ(info.channelCount, 16);
    // Index 1 is one past the only output bus and has to be refused.
    EXPECT_NE(component->getBusInfo(kAudio, kOutput, 1, info), kResultOk);
    SpeakerArrangement arrangement = 0;
    EXPECT_EQ(plugin->processor()->getBusArrangement(kOutput, 0, arrangement), kResultOk);
    EXPECT_EQ(arrangement, SpeakerArr::kStereo);
    EXPECT_EQ(plugin->processor()->getLatencySamples(), 0u);

    IEditController* controller = plugin->controller();
    ASSERT_EQ(controller->getParameterCount(), ParamCount);
    int bypassCount = 0;
    for (int32 i = 0; i < ParamCount; ++i) {
        ParameterInfo p{};
        ASSERT_EQ(controller->getParameterInfo(i, p), kResultOk);
        EXPECT_EQ(p.id, static_cast<ParamID>(i));
        EXPECT_NE(p.title[0], 0) << i;
        EXPECT_GE(p.defaultNormalizedValue, 0.0);
        EXPECT_LE(p.defaultNormalizedValue, 1.0);
        // The comparison adds 0 or 1, so the total after the loop counts the parameters flagged as
        // bypass; exactly one may be.
        bypassCount += (p.flags & ParameterInfo::kIsBypass) != 0;
        String128 text{};
        EXPECT_EQ(controller->getParamStringByValue(p.id, p.defaultNormalizedValue, text), kResultOk) << i;
        // Nothing has been edited yet, so a fresh controller has to report each parameter at its
        // declared default.
        EXPECT_DOUBLE_EQ(controller->getParamNormalized(p.id), p.defaultNormalizedValue) << i;
    }
    EXPECT_EQ(bypassCount, 1);

    auto units = as<IUnitInfo>(controller);
    ASSERT_TRUE(units);
    ASSERT_EQ(units->getUnitCount(), 1);
    UnitInfo unit{};
    ASSERT_EQ(units->getUnitInfo(0, unit), kResultOk);
    EXPECT_EQ(unit.id, kRootUnitId);

    auto midi = as<IMidiMapping>(controller);
    ASSERT_TRUE(midi);
    ParamID id = 0;
    EXPECT_EQ(midi->getMidiControllerAssignment(0, 3, kCtrlAllNotesOff, id), kResultOk);
    EXPECT_EQ(id, static_cast<ParamID>(StopAll));
    // A controller with no mapping must be refused rather than sent to some parameter.
    EXPECT_NE(midi->getMidiControllerAssignment(0, 3, kCtrlVolume, id), kResultOk);

    auto requirements = as<IProcessContextRequirements>(component);
    ASSERT_TRUE(requirements);
    EXPECT_EQ(requirements->getProcessContextRequirements(), 0x4C0u);
}

TEST(Conformance, InitializeAndTerminateRepeat)
{
    auto plugin = instance();
    ASSERT_TRUE(plugin);
    IComponent* component = plugin->component();
    for (int round = 0; round < 3; ++round) {
        // The instance arrives already initialised, so each round has to terminate before it
        // initialises again.
        ASSERT_EQ(component->terminate(), kResultOk);
        ASSERT_EQ(component->initialize(nullptr), kResultOk);
        EXPECT_EQ(component->getBusCount(kAudio, kOutput), 1) << "buses are not added twice";
        EXPECT_EQ(component->getBusCount(kEvent, kInput), 1);
    }
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(plugin->controller()->terminate(), kResultOk);
        ASSERT_EQ(plugin->controller()->initialize(nullptr), kResultOk);
        EXPECT_EQ(plugin->controller()->getParameterCount(), ParamCount) << "parameters are not added twice";
    }
    // A second initialize without terminate is refused, with or without a
    // host context, and changes nothing.
    EXPECT_EQ(component->initialize(nullptr), kResultFalse);
    // The refused call must not have run half of its setup, so the counts are read again
    // afterwards.
    EXPECT_EQ(component->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(component->getBusCount(kEvent, kInput), 1);
    EXPECT_EQ(plugin->controller()->initialize(nullptr), kResultFalse);
    EXPECT_EQ(plugin->controller()->getParameterCount(), ParamCount);
    // After all the cycles and the refused calls the instance must still be able to process, not
    // merely report the right counts.
    EXPECT_TRUE(plugin->setup(48000, 256, kSample32));
    EXPECT_TRUE(plugin->start());
}

TEST(Conformance, ProcessingStatesAtBothSampleSizes)
{
    for (const int32 sampleSize : {kSample32, kSample64}) {
        auto plugin = instance();
        ASSERT_TRUE(plugin);
        host::OutputBuffers out(sampleSize, 2, 512);
        auto events = host::EventList::make(8);
        for (int cycle = 0; cycle < 3; ++cycle) {
            // The middle cycle runs at 96000 between two at 44100, so the same instance is set up
            // for a new rate and then back again.
            ASSERT_TRUE(plugin->setup(cycle == 1 ? 96000 : 44100, 512, sampleSize)) << sampleSize;
            ASSERT_TRUE(plugin->start());
            ASSERT_EQ(plugin->process(out, 512), kResultOk);
            EXPECT_TRUE(allZero(out, 512)) << "silence without notes";
            // The list is reused by each cycle; without clearing it, the third cycle would play
            // three snare hits instead of one.
            events->clear();
            events->addNoteOn(0, 38, 1.0f);
            host::ProcessInputs inputs;
            inputs.events = events;
            ASSERT_EQ(plugin->process(out, 512, inputs), kResultOk);
            EXPECT_TRUE(allFiniteWithin(out, 512, 1.0));
            EXPECT_FALSE(allZero(out, 512)) << "the snare sounds";
            plugin->stop();  // suspend
            ASSERT_TRUE(plugin->start());  // resume: the engine starts silent
            // No events are passed here. Only 512 samples of the snare have been played, about
            // 11.6 ms at 44100, so a tail that survived the restart would show up as non-zero
            // samples.
            ASSERT_EQ(plugin->process(out, 512), kResultOk);
            EXPECT_TRUE(allZero(out, 512)) << "resuming brings nothing back";
            plugin->stop();
        }
    }
}

TEST(Conformance, FlushingParametersWithoutAudio)
{
    auto plugin = instance();
    ASSERT_TRUE(plugin && plugin->setup(48000, 512, kSample32) && plugin->start());
    auto changes = host::ParameterChanges::make(8, 4);
    auto outChanges = host::ParameterChanges::make(4, 4);
    changes->add(Output, 0, 0.25);
    changes->add(Bypass, 0, 1.0);
    // The block is filled by hand and sent straight to the processor because it has no samples and
    // no output buffers, only parameter changes.
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = 0;
    data.inputParameterChanges = changes;
    data.outputParameterChanges = outChanges;
    EXPECT_EQ(plugin->processor()->process(data), kResultOk);
    // The meter is reported even for a block without samples.
    EXPECT_NE(outChanges->queueFor(OutputMeter), nullptr);
    const std::vector<char> state = plugin->processorState();
    ASSERT_EQ(state.size(), 3348u);
    // The saved state shows that the changes were applied although no audio ran. 0.25 and 1.0 are
    // exact in binary, so plain equality is enough.
    EXPECT_EQ(stateValue(state, Output), 0.25);
    EXPECT_EQ(stateValue(state, Bypass), 1.0);
}

TEST(Conformance, VariableBlockSizes)
{
    auto plugin = instance();
    ASSERT_TRUE(plugin && plugin->setup(48000, 4096, kSample32) && plugin->start());
    host::OutputBuffers out(kSample32, 2, 4096);
    auto events = host::EventList::make(8);
    // The sizes jump between extremes on one running instance, including an empty block and the
    // full 4096 of the setup.
    for (const int32 samples : {1, 4096, 7, 0, 33, 512, 2, 1000, 4095}) {
        events->clear();
        // The note lands mid-block: at 2047 for 4095 samples, and at 0 for blocks of 0 or 1.
        events->addNoteOn(samples / 2, 36, 0.8f);
        host::ProcessInputs inputs;
        inputs.events = events;
        ASSERT_EQ(plugin->process(out, samples, inputs), kResultOk) << samples;
        EXPECT_TRUE(allFiniteWithin(out, samples, 1.0)) << samples;
        // Samples beyond the requested length must still be NaN, which shows that the plug-in did
        // not write past the block. The bound stops at the buffer's end: 4095 samples leave one to
        // check, 4096 leave none.
        for (int32 j = samples; j < std::min(samples + 8, 4096); ++j) ASSERT_TRUE(std::isnan(out.sample(0, j))) << samples;
    }
}

TEST(Conformance, AutomatingEveryParameter)
{
    // The spacing gives 256, 16 or 2 points per parameter in each block of 256.
    for (const int32 every : {1, 16, 128}) {
        auto plugin = instance();
        ASSERT_TRUE(plugin && plugin->setup(44100, 256, kSample64) && plugin->start());
        host::OutputBuffers out(kSample64, 2, 256);
        auto changes = host::ParameterChanges::make(ParamCount, 256);
        auto outChanges = host::ParameterChanges::make(4, 4);
        auto events = host::EventList::make(16);
        for (int block = 0; block < 12; ++block) {
            // All three lists are reused, so they are emptied per block; a meter point found below
            // then belongs to this block.
            changes->clear();
            outChanges->clear();
            events->clear();
            for (ParamId id = 0; id < static_cast<ParamId>(ParamCount); ++id) {
                if (id == StopAll) continue;  // hosts do not automate the hidden command
                // The values sweep through 0 up to but not including 1, differing by id, offset
                // and block. Id 3 at offset 16 in block 2 gives 0.137 * 33 = 4.521, which wraps to
                // 0.521.
                for (int32 offset = 0; offset < 256; offset += every)
                    ASSERT_TRUE(changes->add(id, offset, std::fmod(0.137 * (id + offset + block * 7), 1.0)));
            }
            // The hits are staggered by 20 samples, so part 9 starts at 180, still inside the
            // block.
            for (int part = 0; part < PartCount; ++part)
                events->addNoteOn(part * 20, static_cast<int16>(notes[static_cast<std::size_t>(part)]), 1.0f);
            host::ProcessInputs inputs;
            inputs.inputChanges = changes;
            inputs.outputChanges = outChanges;
            inputs.events = events;
            ASSERT_EQ(plugin->process(out, 256, inputs), kResultOk);
            ASSERT_TRUE(allFiniteWithin(out, 256, 1.0)) << "every " << every << " block " << block;
            host::ParamValueQueue* meter = outChanges->queueFor(OutputMeter);
            ASSERT_NE(meter, nullptr);
            // Both start outside the accepted range, so a point that was never filled in fails the
            // checks.
            int32 offset = -1;
            ParamValue level = -1;
            ASSERT_EQ(meter->getPoint(0, offset, level), kResultOk);
            // The meter point sits on the last sample of the 256-sample block.
            EXPECT_EQ(offset, 255);
            EXPECT_GE(level, 0.0);
            EXPECT_LE(level, 1.0);
        }
    }
}

TEST(Conformance, BypassPersistsThroughAStateRoundTrip)
{
    auto first = instance();
    ASSERT_TRUE(first && first->setup(48000, 64, kSample32) && first->start());
    host::OutputBuffers out(kSample32, 2, 64);
    auto changes = host::ParameterChanges::make(4, 4);
    // The change falls inside the block, at sample 10 of 64; the state saved afterwards must hold
    // the value reached by its end.
    changes->add(Bypass, 10, 1.0);
    changes->add(AuditionBase + 2, 0, 1.0);
    host::ProcessInputs inputs;
    inputs.inputChanges = changes;
    ASSERT_EQ(first->process(out, 64, inputs), kResultOk);
    const std::vector<char> state = first->processorState();
    ASSERT_EQ(state.size(), 3348u);
    EXPECT_EQ(stateValue(state, Bypass), 1.0);
    // The audition was switched on in the same block, yet it is saved as 0.0: it is a momentary
    // trigger and must not sound again when a project opens.
    EXPECT_EQ(stateValue(state, AuditionBase + 2), 0.0);

    auto second = instance();
    ASSERT_TRUE(second);
    // The processor and the controller each receive the same bytes, since neither passes the state
    // on to the other here. The second instance has not been set up or started, so loading must
    // work before that.
    ASSERT_TRUE(second->setProcessorState(state));
    ASSERT_TRUE(second->setControllerComponentState(state));
    // Reading the state back must give identical bytes, not merely equivalent values.
    EXPECT_EQ(second->processorState(), state);
    EXPECT_EQ(second->controller()->getParamNormalized(Bypass), 1.0);
    EXPECT_EQ(second->controller()->getParamNormalized(AuditionBase + 2), 0.0);
    const std::vector<char> controllerState = second->controllerState();
    // No kit has been loaded, so the controller state is its 12-byte header alone.
    EXPECT_EQ(controllerState.size(), 12u);
    EXPECT_TRUE(second->setControllerState(controllerState));
}

}  // namespace
}  // namespace drums::test
