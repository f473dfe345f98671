// One plug-in instance driven the way a DAW drives it.
//
//   std::string error;
//   auto module = drums::host::Module::load(bundlePath, error);
//   auto plugin = drums::host::Plugin::create(module, error);   // processor + controller
//   plugin->setup(48000.0, 512, Steinberg::Vst::kSample32);     // setupProcessing
//   plugin->start();                                            // setActive + setProcessing
//   drums::host::OutputBuffers out(Steinberg::Vst::kSample32, 2, 512);
//   drums::host::ProcessInputs in;   in.events = events; in.inputChanges = changes;
//   plugin->process(out, 512, in);   // out.sample(channel, frame)
//   plugin->stop();
//   plugin->copyProcessorStateToController();   // getState -> setComponentState
//
// Creation initialises both objects with a HostApplication context, connects
// their connection points, gives the controller a recording ComponentHandler
// and activates the main buses. Destruction stops processing, disconnects,
// terminates and releases both, in that order.
#pragma once

#include "host/HostObjects.h"
#include "host/Module.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"

#include <memory>
#include <string>
#include <vector>

namespace Steinberg::Vst {
class HostApplication;
}

namespace drums::host {

// What a block brings besides the output buffers; every member may be null.
struct ProcessInputs {
    Steinberg::Vst::IParameterChanges* inputChanges = nullptr;
    Steinberg::Vst::IParameterChanges* outputChanges = nullptr;
    Steinberg::Vst::IEventList* events = nullptr;
    Steinberg::Vst::ProcessContext* context = nullptr;
};

// The output bus of a block: owned 32- or 64-bit channel buffers and the
// ProcessData that points at them. Each prepare() fills the buffers with NaN
// first, so a sample the plug-in leaves unwritten shows.
class OutputBuffers {
public:
    OutputBuffers(Steinberg::int32 sampleSize, Steinberg::int32 channels, Steinberg::int32 maxSamples);

    // ProcessData for `numSamples` frames (at most maxSamples) on one output bus.
    Steinberg::Vst::ProcessData& prepare(Steinberg::int32 numSamples, const ProcessInputs& inputs = {});

    // One output sample as double, whatever the sample size.
    double sample(Steinberg::int32 channel, Steinberg::int32 frame) const;
    Steinberg::int32 channels() const { return channels_; }
    const Steinberg::Vst::AudioBusBuffers& bus() const { return bus_; }

private:
    Steinberg::int32 sampleSize_;
    Steinberg::int32 channels_;
    Steinberg::int32 maxSamples_;
    std::vector<std::vector<float>> storage32_;
    std::vector<std::vector<double>> storage64_;
    std::vector<float*> pointers32_;
    std::vector<double*> pointers64_;
    Steinberg::Vst::AudioBusBuffers bus_{};
    Steinberg::Vst::ProcessData data_{};
};

class Plugin {
public:
    // The first "Audio Module Class" of the module and its controller, both
    // initialised; nullptr with `error` set when any step fails.
    static std::unique_ptr<Plugin> create(std::shared_ptr<Module> module, std::string& error);
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    Steinberg::Vst::IComponent* component() const { return component_; }
    Steinberg::Vst::IAudioProcessor* processor() const { return processor_; }
    Steinberg::Vst::IEditController* controller() const { return controller_; }
    ComponentHandler& handler() const { return *handler_; }

    // setupProcessing in realtime mode; false when the processor refuses.
    bool setup(double sampleRate, Steinberg::int32 maxSamples, Steinberg::int32 sampleSize);
    // setActive(true) then setProcessing(true).
    bool start();
    // setProcessing(false) then setActive(false); does nothing when stopped.
    void stop();

    Steinberg::tresult process(OutputBuffers& out, Steinberg::int32 numSamples, const ProcessInputs& inputs = {});

    // The processor's state, or an empty vector when getState fails.
    std::vector<char> processorState() const;
    bool setProcessorState(const std::vector<char>& state);
    std::vector<char> controllerState() const;
    bool setControllerState(const std::vector<char>& state);
    // What a host does after loading a processor state: hands it to the
    // controller through setComponentState.
    bool setControllerComponentState(const std::vector<char>& state);
    bool copyProcessorStateToController();

private:
    Plugin() = default;
    bool build(std::shared_ptr<Module> module, std::string& error);
    void activateMainBuses();
    void connect();
    void disconnect();

    std::shared_ptr<Module> module_;
    std::unique_ptr<Steinberg::Vst::HostApplication> hostApplication_;
    IPtr<ComponentHandler> handler_;
    IPtr<Steinberg::Vst::IComponent> component_;
    IPtr<Steinberg::Vst::IAudioProcessor> processor_;
    IPtr<Steinberg::Vst::IEditController> controller_;
    IPtr<Steinberg::Vst::IConnectionPoint> componentConnection_;
    IPtr<Steinberg::Vst::IConnectionPoint> controllerConnection_;
    bool componentInitialized_ = false;
    bool controllerInitialized_ = false;
    bool active_ = false;
    bool running_ = false;
};

}  // namespace drums::host
