// One host block for a Processor object: the host library's output buffers
// (NaN until written, with spare samples behind the block), input parameter
// changes, note events, an optional process context and the output parameter
// changes that receive the meter.
#pragma once

#include <functional>
#include <utility>

#include "Plugin/Processor.h"
#include "host/HostObjects.h"
#include "host/Plugin.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"

namespace drums::test {

constexpr Steinberg::int32 spareSamples = 16;

struct ProcessBlock {
    explicit ProcessBlock(Steinberg::int32 samples, Steinberg::int32 channels = 2,
                          Steinberg::int32 sampleSize = Steinberg::Vst::kSample32)
        : numSamples(samples), out(sampleSize, channels, samples + spareSamples)
    {
    }

    void playing(bool isPlaying, double tempo = 120, bool tempoValid = true)
    {
        hasContext = true;
        using Context = Steinberg::Vst::ProcessContext;
        context.state = (isPlaying ? Steinberg::uint32{Context::kPlaying} : 0u) |
                        (tempoValid ? Steinberg::uint32{Context::kTempoValid} : 0u);
        context.tempo = tempo;
        context.sampleRate = 48000;
    }

    Steinberg::tresult run(Processor& processor)
    {
        host::ProcessInputs inputs;
        inputs.inputChanges = changes;
        inputs.outputChanges = outChanges;
        inputs.events = events;
        inputs.context = hasContext ? &context : nullptr;
        Steinberg::Vst::ProcessData& data = out.prepare(numSamples, inputs);
        if (alter) alter(data);
        return processor.process(data);
    }

    double sample(Steinberg::int32 channel, Steinberg::int32 frame) const { return out.sample(channel, frame); }

    // The block's samples, left channel then right.
    std::vector<double> rendered() const
    {
        std::vector<double> samples;
        for (Steinberg::int32 c = 0; c < 2; ++c)
            for (Steinberg::int32 j = 0; j < numSamples; ++j) samples.push_back(sample(c, j));
        return samples;
    }

    // The one meter point the block reported as (offset, value); offset -1 if none.
    std::pair<Steinberg::int32, double> meter() const
    {
        host::ParamValueQueue* queue = outChanges->queueFor(OutputMeter);
        std::pair<Steinberg::int32, double> point{-1, 0};
        if (queue == nullptr || queue->getPointCount() != 1 ||
            queue->getPoint(0, point.first, point.second) != Steinberg::kResultOk)
            return {-1, 0};
        return point;
    }

    Steinberg::int32 numSamples;
    host::OutputBuffers out;
    Steinberg::IPtr<host::ParameterChanges> changes = host::ParameterChanges::make(32, 32);
    Steinberg::IPtr<host::ParameterChanges> outChanges = host::ParameterChanges::make(4, 4);
    Steinberg::IPtr<host::EventList> events = host::EventList::make(64);
    Steinberg::Vst::ProcessContext context{};
    bool hasContext = false;
    // Changes the block's ProcessData just before the call (missing buffers...).
    std::function<void(Steinberg::Vst::ProcessData&)> alter;
};

// A processor set up the way a host starts one: 48000 Hz, processing.
struct ReadyProcessor {
    explicit ReadyProcessor(double rate = 48000, Steinberg::int32 sampleSize = Steinberg::Vst::kSample32)
    {
        processor.initialize(nullptr);
        Steinberg::Vst::ProcessSetup setup{Steinberg::Vst::kRealtime, sampleSize, 8192, rate};
        processor.setupProcessing(setup);
        processor.setActive(true);
        processor.setProcessing(true);
    }
    ~ReadyProcessor()
    {
        processor.setProcessing(false);
        processor.setActive(false);
        processor.terminate();
    }
    ReadyProcessor(const ReadyProcessor&) = delete;
    ReadyProcessor& operator=(const ReadyProcessor&) = delete;

    Processor processor;
};

}  // namespace drums::test
