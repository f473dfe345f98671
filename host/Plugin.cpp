/*
 * Runs one VST 3 plug-in the way a host would, from creation through audio processing to teardown.
 * Building creates the processor, asks it which controller class belongs to it, creates that
 * controller, links the two and switches on the main buses. The expected order of calls is then
 * setup, start, any number of process calls and stop. Flags record which steps succeeded, and both
 * stop and the destructor rely on them to undo only those. State travels as plain byte vectors,
 * wrapped in memory streams for the plug-in's calls.
 */
#include "host/Plugin.h"

#include "host/Interfaces.h"

#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace drums::host {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

IPtr<MemoryStream> streamOf(const std::vector<char>& bytes) {
    auto stream = owned(new MemoryStream);
    int32 written = 0;
    stream->write(const_cast<char*>(bytes.data()), static_cast<int32>(bytes.size()), &written);
    // Writing leaves the position at the end; without the rewind the plug-in would find nothing to
    // read.
    stream->seek(0, IBStream::kIBSeekSet, nullptr);
    return stream;
}

// Copies the bytes, since the stream's own buffer goes away with the stream.
std::vector<char> bytesOf(MemoryStream& stream) {
    const char* data = stream.getData();
    return std::vector<char>(data, data + stream.getSize());
}

template <typename Write>
std::vector<char> captured(Write write) {
    auto stream = owned(new MemoryStream);
    // A failed call gives an empty vector, which a caller cannot tell from a successful call that
    // wrote nothing.
    if (write(stream.get()) != kResultOk)
        return {};
    return bytesOf(*stream);
}

// The result points into the vector passed in, so it is valid only while that vector lives
// unchanged.
const PClassInfo2* firstOfCategory(const std::vector<PClassInfo2>& classes, const char* category) {
    for (const PClassInfo2& info : classes) {
        if (std::strcmp(info.category, category) == 0)
            return &info;
    }
    return nullptr;
}

}  // namespace

// Only the storage for the chosen sample size is filled; a size other than kSample64 gets 32-bit
// buffers. The pointer lists stay valid because prepare refills the buffers without resizing them.
OutputBuffers::OutputBuffers(int32 sampleSize, int32 channels, int32 maxSamples)
    : sampleSize_(sampleSize), channels_(channels), maxSamples_(maxSamples) {
    const auto frames = static_cast<size_t>(maxSamples);
    for (int32 channel = 0; channel < channels; ++channel) {
        if (sampleSize == kSample64)
            storage64_.emplace_back(frames);
        else
            storage32_.emplace_back(frames);
    }
    for (auto& buffer : storage32_)
        pointers32_.push_back(buffer.data());
    for (auto& buffer : storage64_)
        pointers64_.push_back(buffer.data());
}

// Every sample starts as NaN, over the full buffer and not just numSamples, so a frame the
// processor did not write shows up as NaN and cannot pass for silence or for the previous block.
// The returned data points into this object and is overwritten by the next call.
ProcessData& OutputBuffers::prepare(int32 numSamples, const ProcessInputs& inputs) {
    for (auto& buffer : storage32_)
        std::fill(buffer.begin(), buffer.end(), std::numeric_limits<float>::quiet_NaN());
    for (auto& buffer : storage64_)
        std::fill(buffer.begin(), buffer.end(), std::numeric_limits<double>::quiet_NaN());
    bus_ = AudioBusBuffers{};
    bus_.numChannels = channels_;
    if (sampleSize_ == kSample64)
        bus_.channelBuffers64 = pointers64_.data();
    else
        bus_.channelBuffers32 = pointers32_.data();

    data_ = ProcessData{};
    data_.processMode = kRealtime;
    data_.symbolicSampleSize = sampleSize_;
    // A request beyond the buffers is cut to fit: with maxSamples 512, asking for 600 processes
    // 512.
    data_.numSamples = std::min(numSamples, maxSamples_);
    data_.numInputs = 0;
    data_.inputs = nullptr;
    data_.numOutputs = 1;
    data_.outputs = &bus_;
    data_.inputParameterChanges = inputs.inputChanges;
    data_.outputParameterChanges = inputs.outputChanges;
    data_.inputEvents = inputs.events;
    data_.outputEvents = nullptr;
    data_.processContext = inputs.context;
    return data_;
}

// The at() calls throw std::out_of_range for a bad index; a negative one turns into a huge size_t
// and throws as well.
double OutputBuffers::sample(int32 channel, int32 frame) const {
    const auto c = static_cast<size_t>(channel);
    const auto f = static_cast<size_t>(frame);
    return sampleSize_ == kSample64 ? storage64_.at(c).at(f) : static_cast<double>(storage32_.at(c).at(f));
}

std::unique_ptr<Plugin> Plugin::create(std::shared_ptr<Module> module, std::string& error) {
    error.clear();
    std::unique_ptr<Plugin> plugin(new Plugin);
    // When a step of build fails, the half-built plug-in is destroyed here, and the destructor
    // undoes the steps that were completed.
    if (!plugin->build(std::move(module), error))
        return nullptr;
    return plugin;
}

bool Plugin::build(std::shared_ptr<Module> module, std::string& error) {
    module_ = std::move(module);
    if (!module_) {
        error = "No module.";
        return false;
    }
    // The SDK's HostApplication counts no references (addRef and release
    // return 1 and never delete): the host owns it outright.
    hostApplication_ = std::make_unique<HostApplication>();
    handler_ = ComponentHandler::make();

    const std::vector<PClassInfo2> classes = module_->classes();
    const PClassInfo2* audioClass = firstOfCategory(classes, kVstAudioEffectClass);
    if (!audioClass) {
        error = "The module has no audio processor class.";
        return false;
    }
    component_ = module_->create<IComponent>(audioClass->cid);
    if (!component_) {
        error = "The processor could not be created.";
        return false;
    }
    // Kept as a flag because the destructor must call terminate only on an object whose initialize
    // succeeded; the controller has a flag of its own for the same reason.
    componentInitialized_ = component_->initialize(hostApplication_.get()) == kResultOk;
    if (!componentInitialized_) {
        error = "The processor's initialize failed.";
        return false;
    }
    // This is a second interface of the same component, not a new object, so it needs no
    // initialize of its own.
    processor_ = interfaceOf<IAudioProcessor>(component_);
    if (!processor_) {
        error = "The processor has no IAudioProcessor interface.";
        return false;
    }

    TUID controllerClass = {};
    if (component_->getControllerClassId(controllerClass) != kResultOk) {
        error = "The processor names no controller class.";
        return false;
    }
    controller_ = module_->create<IEditController>(controllerClass);
    if (!controller_) {
        error = "The controller could not be created.";
        return false;
    }
    controllerInitialized_ = controller_->initialize(hostApplication_.get()) == kResultOk;
    if (!controllerInitialized_) {
        error = "The controller's initialize failed.";
        return false;
    }
    // The handler is set before the two halves are connected, so edits the controller makes in
    // response to messages already reach the log.
    if (controller_->setComponentHandler(handler_) != kResultOk) {
        error = "The controller refused the component handler.";
        return false;
    }
    connect();
    activateMainBuses();
    return true;
}

// The link needs IConnectionPoint on both sides. If either lacks it, nothing is connected and
// build still succeeds.
void Plugin::connect() {
    componentConnection_ = interfaceOf<IConnectionPoint>(component_);
    controllerConnection_ = interfaceOf<IConnectionPoint>(controller_);
    if (componentConnection_ && controllerConnection_) {
        componentConnection_->connect(controllerConnection_);
        controllerConnection_->connect(componentConnection_);
    }
}

void Plugin::disconnect() {
    if (componentConnection_ && controllerConnection_) {
        componentConnection_->disconnect(controllerConnection_);
        controllerConnection_->disconnect(componentConnection_);
    }
    componentConnection_ = nullptr;
    controllerConnection_ = nullptr;
}

void Plugin::activateMainBuses() {
    for (MediaType type : {kAudio, kEvent}) {
        for (BusDirection direction : {kInput, kOutput}) {
            const int32 count = component_->getBusCount(type, direction);
            for (int32 index = 0; index < count; ++index) {
                BusInfo info{};
                // Auxiliary buses are left as the plug-in set them; only main buses, for audio and
                // for events, are activated.
                if (component_->getBusInfo(type, direction, index, info) == kResultOk && info.busType == kMain)
                    component_->activateBus(type, direction, index, true);
            }
        }
    }
}

// Processing stops and the halves are unlinked before either is terminated. The controller loses
// its handler before handler_ is released, and the host application goes last because both
// initialize calls were given a pointer to it. Clearing the pointers here releases the plug-in's
// objects before this object's hold on the module ends, as members are destroyed only after this
// body.
Plugin::~Plugin() {
    stop();
    disconnect();
    if (controller_) {
        controller_->setComponentHandler(nullptr);
        if (controllerInitialized_)
            controller_->terminate();
    }
    controller_ = nullptr;
    processor_ = nullptr;
    if (component_ && componentInitialized_)
        component_->terminate();
    component_ = nullptr;
    handler_ = nullptr;
    hostApplication_.reset();
}

// Call this before start, since VST 3 expects setupProcessing on an inactive processor. The
// maxSamples given here should be at least that of the OutputBuffers used later, or process could
// pass a longer block than was announced.
bool Plugin::setup(double sampleRate, int32 maxSamples, int32 sampleSize) {
    if (processor_->canProcessSampleSize(sampleSize) != kResultTrue)
        return false;
    ProcessSetup setup{kRealtime, sampleSize, maxSamples, sampleRate};
    return processor_->setupProcessing(setup) == kResultOk;
}

bool Plugin::start() {
    if (running_)
        return true;
    active_ = component_->setActive(true) == kResultOk;
    if (!active_)
        return false;
    // kNotImplemented is a valid answer: the processor needs no notice.
    const tresult processing = processor_->setProcessing(true);
    running_ = processing == kResultOk || processing == kNotImplemented;
    // Takes the activation back, so a failed start leaves the plug-in inactive with both flags
    // false and start can be tried again.
    if (!running_) {
        component_->setActive(false);
        active_ = false;
    }
    return running_;
}

// Reverses start: processing ends before the component is deactivated. The flags make a repeated
// call, or one without a start, do nothing.
void Plugin::stop() {
    if (running_)
        processor_->setProcessing(false);
    running_ = false;
    if (active_)
        component_->setActive(false);
    active_ = false;
}

tresult Plugin::process(OutputBuffers& out, int32 numSamples, const ProcessInputs& inputs) {
    // prepare resets the buffers and describes the block before the processor sees it; the results
    // are read afterwards through out.sample.
    return processor_->process(out.prepare(numSamples, inputs));
}

std::vector<char> Plugin::processorState() const {
    return captured([this](IBStream* stream) { return component_->getState(stream); });
}

bool Plugin::setProcessorState(const std::vector<char>& state) {
    return component_->setState(streamOf(state)) == kResultOk;
}

std::vector<char> Plugin::controllerState() const {
    return captured([this](IBStream* stream) { return controller_->getState(stream); });
}

bool Plugin::setControllerState(const std::vector<char>& state) {
    return controller_->setState(streamOf(state)) == kResultOk;
}

// Gives the controller the processor's state, so that its parameter values can follow;
// setControllerState instead restores what the controller itself saved.
bool Plugin::setControllerComponentState(const std::vector<char>& state) {
    return controller_->setComponentState(streamOf(state)) == kResultOk;
}

bool Plugin::copyProcessorStateToController() {
    auto stream = owned(new MemoryStream);
    if (component_->getState(stream) != kResultOk)
        return false;
    // The same stream is written by the processor and then read by the controller, so it must go
    // back to the start in between.
    stream->seek(0, IBStream::kIBSeekSet, nullptr);
    return controller_->setComponentState(stream) == kResultOk;
}

}  // namespace drums::host
