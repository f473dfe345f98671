// The audio component: owns the engine, turns the host's parameter changes
// and note-ons into engine settings and hits at their own sample, renders the
// output and reports the output meter back to the host.
#pragma once

#include <array>
#include <atomic>

#include "engine/Engine.h"
#include "parameters/Parameters.h"
#include "public.sdk/source/vst/vstaudioeffect.h"

namespace drums {

class Processor : public Steinberg::Vst::AudioEffect {
public:
    Processor();
    ~Processor() override;

    static Steinberg::FUnknown* createInstance(void* context);

    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
    Steinberg::tresult PLUGIN_API setActive(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* stream) override;
    Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* stream) override;
    Steinberg::tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs,
                                                     Steinberg::int32 numIns,
                                                     Steinberg::Vst::SpeakerArrangement* outputs,
                                                     Steinberg::int32 numOuts) override;
    Steinberg::tresult PLUGIN_API canProcessSampleSize(Steinberg::int32 symbolicSampleSize) override;
    Steinberg::tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;
    Steinberg::tresult PLUGIN_API setProcessing(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) override;
    Steinberg::uint32 PLUGIN_API getTailSamples() override;
    // Tempo, time signature and transport state.
    Steinberg::uint32 PLUGIN_API getProcessContextRequirements() override;

    // Loads the whole parameter table into the engine, then resets it, so
    // that every smoothed value starts at the loaded target.
    void syncState();
    // Applies one incoming parameter point (ids above 415 are ignored).
    void parameter(ParamId id, double value);

    Engine engine;
    std::array<std::atomic<double>, ParamCount> paramValues;
    std::atomic<bool> syncRequested{false};
    bool playing = false;

private:
    void applyToEngine(ParamId id, double value);
    void followHostContext(const Steinberg::Vst::ProcessContext* context);
};

}  // namespace drums
