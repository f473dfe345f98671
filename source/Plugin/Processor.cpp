#include "Plugin/Processor.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "Plugin/Ids.h"
#include "Plugin/StateStream.h"
#include "engine/DenormalGuard.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"

namespace drums {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// The audio thread shares these with the host's main thread and takes no lock.
static_assert(std::atomic<double>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

constexpr double minSampleRate = 8000;
constexpr double maxSampleRate = 384000;
constexpr double hostTempoFallback = 120;
constexpr double tailSeconds = 60;

constexpr ParamId auditionEnd = AuditionBase + PartCount;
constexpr bool isAudition(ParamId id) { return id >= AuditionBase && id < auditionEnd; }

// The part that answers a MIDI pitch, or -1.
int partForPitch(int pitch)
{
    const auto found = std::find(notes.begin(), notes.end(), pitch);
    return found == notes.end() ? -1 : static_cast<int>(found - notes.begin());
}

// One input parameter queue being walked through a block.
struct Cursor {
    IParamValueQueue* queue;
    ParamId id;
    int32 count;
    int32 index;
    int32 offset;
    ParamValue value;
};

// The block's parameter queues, in the host's order; at most one cursor per id.
struct Cursors {
    std::array<Cursor, ParamCount> table{};
    int size = 0;

    explicit Cursors(IParameterChanges* changes)
    {
        if (changes == nullptr) return;
        const int32 queues = changes->getParameterCount();
        for (int32 i = 0; i < queues && size < ParamCount; ++i) take(changes->getParameterData(i));
    }

    void take(IParamValueQueue* queue)
    {
        if (queue == nullptr || queue->getParameterId() > OutputMeter) return;
        const int32 count = queue->getPointCount();
        if (count < 1) return;
        Cursor& cursor = table[static_cast<std::size_t>(size++)];
        cursor = {queue, queue->getParameterId(), count, 0, 0, 0};
        if (queue->getPoint(0, cursor.offset, cursor.value) != kResultOk) cursor.count = 0;
    }

    // Applies every point due at sample j; on the block's last sample every
    // point left, so one placed at or past the block's end is not lost.
    template <typename Apply>
    void applyDue(int32 j, bool lastSample, Apply&& apply)
    {
        for (int c = 0; c < size; ++c) {
            Cursor& cursor = table[static_cast<std::size_t>(c)];
            while (cursor.index < cursor.count && (lastSample || cursor.offset <= j)) {
                apply(cursor.id, cursor.value);
                if (++cursor.index < cursor.count &&
                    cursor.queue->getPoint(cursor.index, cursor.offset, cursor.value) != kResultOk)
                    cursor.count = cursor.index;
            }
        }
    }
};

// The block's note events, read one at a time in the host's order.
struct Events {
    IEventList* list = nullptr;
    int32 count = 0;
    int32 index = 0;
    Event current{};
    bool pending = false;

    explicit Events(IEventList* events) : list(events)
    {
        if (list == nullptr) return;
        count = list->getEventCount();
        read();
    }

    void read() { pending = index < count && list->getEvent(index, current) == kResultOk; }

    // Handles every event due at sample j; on the block's last sample every
    // event left, so one placed at or past the block's end is not lost.
    template <typename Hit>
    void applyDue(int32 j, bool lastSample, Hit&& hit)
    {
        while (pending && (lastSample || current.sampleOffset <= j)) {
            if (current.busIndex == 0 && current.type == Event::kNoteOnEvent) {
                const double velocity = current.noteOn.velocity;
                const int part = partForPitch(current.noteOn.pitch);
                if (part >= 0 && std::isfinite(velocity) && velocity > 0)
                    hit(static_cast<unsigned>(part), std::min(velocity, 1.0));
            }
            ++index;
            read();
        }
    }
};

// Where the frames go: both channel buffers of output bus 0, or nowhere.
struct OutputBuffers {
    void* left = nullptr;
    void* right = nullptr;
    bool wide = false;

    explicit OutputBuffers(ProcessData& data)
    {
        if (data.numOutputs < 1 || data.outputs == nullptr || data.outputs[0].numChannels < 2) return;
        AudioBusBuffers& bus = data.outputs[0];
        bus.silenceFlags = 0;
        if (data.symbolicSampleSize != kSample32 && data.symbolicSampleSize != kSample64) return;
        wide = data.symbolicSampleSize == kSample64;
        void** channels = wide ? reinterpret_cast<void**>(bus.channelBuffers64)
                               : reinterpret_cast<void**>(bus.channelBuffers32);
        if (channels == nullptr || channels[0] == nullptr || channels[1] == nullptr) return;
        left = channels[0];
        right = channels[1];
    }

    void write(int32 j, std::pair<double, double> frame) const
    {
        if (left == nullptr) return;
        if (wide) {
            static_cast<Sample64*>(left)[j] = frame.first;
            static_cast<Sample64*>(right)[j] = frame.second;
        } else {
            static_cast<Sample32*>(left)[j] = static_cast<Sample32>(frame.first);
            static_cast<Sample32*>(right)[j] = static_cast<Sample32>(frame.second);
        }
    }
};

void reportMeter(IParameterChanges* changes, int32 offset, double meter)
{
    if (changes == nullptr) return;
    int32 queueIndex = 0;
    IParamValueQueue* queue = changes->addParameterData(OutputMeter, queueIndex);
    int32 pointIndex = 0;
    if (queue != nullptr) queue->addPoint(offset, clampUnit(meter), pointIndex);
}

}  // namespace

Processor::Processor()
{
    engine.prepare(engine.sampleRate);
    setControllerClass(controllerID);
    for (ParamId id = 0; id < static_cast<ParamId>(ParamCount); ++id)
        paramValues[id].store(defaults()[id], std::memory_order_relaxed);
}

Processor::~Processor() = default;

FUnknown* Processor::createInstance(void* /*context*/)
{
    try {
        return static_cast<IAudioProcessor*>(new Processor());
    } catch (...) {
        return nullptr;
    }
}

tresult PLUGIN_API Processor::initialize(FUnknown* context)
{
    // The base refuses a second initialize only when the first had a host
    // context; without one, the buses would be added again.
    if (!audioOutputs.empty()) return kResultFalse;
    try {
        const tresult result = AudioEffect::initialize(context);
        if (result != kResultOk) return result;
        addEventInput(STR16("MIDI In"), 16);
        addAudioOutput(STR16("Stereo Out"), SpeakerArr::kStereo);
        return result;
    } catch (...) {
        return kOutOfMemory;
    }
}

tresult PLUGIN_API Processor::setActive(TBool state)
{
    if (state) {
        syncState();
        engine.reset();
    }
    return AudioEffect::setActive(state);
}

tresult PLUGIN_API Processor::setState(IBStream* stream)
{
    SoundValues values;
    if (!readState(stream, values)) return kResultFalse;
    for (ParamId id = 0; id < static_cast<ParamId>(ParamCount); ++id)
        paramValues[id].store(values[id], std::memory_order_relaxed);
    syncRequested.exchange(true);
    return kResultOk;
}

tresult PLUGIN_API Processor::getState(IBStream* stream)
{
    if (stream == nullptr) return kInvalidArgument;
    SoundValues values;
    for (ParamId id = 0; id < static_cast<ParamId>(ParamCount); ++id)
        values[id] = paramValues[id].load(std::memory_order_relaxed);
    return writeState(stream, values) ? kResultOk : kResultFalse;
}

tresult PLUGIN_API Processor::setBusArrangements(SpeakerArrangement* /*inputs*/, int32 numIns,
                                                 SpeakerArrangement* outputs, int32 numOuts)
{
    const bool stereoOutOnly = numIns == 0 && numOuts == 1 && outputs != nullptr && outputs[0] == SpeakerArr::kStereo;
    return stereoOutOnly ? kResultOk : kResultFalse;
}

tresult PLUGIN_API Processor::canProcessSampleSize(int32 symbolicSampleSize)
{
    return symbolicSampleSize == kSample32 || symbolicSampleSize == kSample64 ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API Processor::setupProcessing(ProcessSetup& setup)
{
    const double rate = setup.sampleRate;
    if (!std::isfinite(rate) || rate < minSampleRate || rate > maxSampleRate) return kInvalidArgument;
    if (canProcessSampleSize(setup.symbolicSampleSize) != kResultTrue) return kResultFalse;
    try {
        syncState();
        engine.prepare(rate);
    } catch (...) {
        return kOutOfMemory;
    }
    return AudioEffect::setupProcessing(setup);
}

tresult PLUGIN_API Processor::setProcessing(TBool state)
{
    if (!state) {
        engine.reset();
        playing = false;
    }
    return AudioEffect::setProcessing(state);
}

void Processor::followHostContext(const ProcessContext* context)
{
    double tempo = hostTempoFallback;
    if (context != nullptr) {
        if ((context->state & ProcessContext::kTempoValid) != 0 && std::isfinite(context->tempo) && context->tempo > 0)
            tempo = context->tempo;
        const bool hostPlaying = (context->state & ProcessContext::kPlaying) != 0;
        if (playing && !hostPlaying) engine.reset();
        playing = hostPlaying;
    }
    if (tempo != engine.tempo) engine.setTempo(tempo);
}

tresult PLUGIN_API Processor::process(ProcessData& data)
{
    const DenormalGuard denormalGuard;
    // Every tick of the block runs in the mode the guard has set.
    const unsigned mode = floatingPointMode();
    if (syncRequested.exchange(false)) syncState();
    followHostContext(data.processContext);

    // A negative sample count is taken as an empty block: nothing may be written.
    // An empty block still applies its points and events, all on its one step.
    const int32 samples = std::max(data.numSamples, int32{0});
    const bool emptyBlock = samples == 0;
    const int32 steps = std::max(samples, int32{1});
    Cursors cursors(data.inputParameterChanges);
    Events events(data.inputEvents);
    const OutputBuffers output(data);

    const auto apply = [this](ParamId id, double value) { parameter(id, value); };
    const auto hit = [this](unsigned part, double velocity) { engine.hit(part, velocity); };
    for (int32 j = 0; j < steps; ++j) {
        const bool lastSample = j == steps - 1;
        cursors.applyDue(j, lastSample, apply);
        events.applyDue(j, lastSample, hit);
        if (emptyBlock) break;
        output.write(j, engine.tick(mode));
    }

    reportMeter(data.outputParameterChanges, std::max(samples - 1, int32{0}), engine.meter);
    return kResultOk;
}

uint32 PLUGIN_API Processor::getTailSamples()
{
    return static_cast<uint32>(tailSeconds * engine.sampleRate);
}

uint32 PLUGIN_API Processor::getProcessContextRequirements()
{
    return IProcessContextRequirements::kNeedTempo | IProcessContextRequirements::kNeedTimeSignature |
           IProcessContextRequirements::kNeedTransportState;
}

void Processor::applyToEngine(ParamId id, double value)
{
    engine.normValues[id] = value;
    engine.plainValues[id] = plain(id, value);
}

void Processor::parameter(ParamId id, double value)
{
    if (id > Bypass) return;
    const double v = clampUnit(value);
    paramValues[id].store(v, std::memory_order_relaxed);
    const double previous = engine.normValues[id];
    applyToEngine(id, v);
    if (isPartParam(id))
        engine.configure(static_cast<unsigned>(partOf(id)));
    else if (id == Output)
        engine.setOutput();
    else if (isAudition(id) && v != previous)
        engine.hit(id - AuditionBase, 1.0);
    else if (id == StopAll)
        engine.reset();
}

void Processor::syncState()
{
    for (ParamId id = 0; id < static_cast<ParamId>(ParamCount); ++id) {
        const double stored = paramValues[id].load(std::memory_order_relaxed);
        if (isAudition(id)) {
            // Later audition changes are measured from the restored value.
            engine.normValues[id] = stored;
        } else if (persists(id)) {
            applyToEngine(id, clampUnit(stored));
            // configure() derives targets only from the part's plain values, so
            // once per part, after its last field, gives the same engine as
            // once per id at a fortieth of the cost on the audio thread.
            if (isPartParam(id) && fieldOf(id) == FilterResonance)
                engine.configure(static_cast<unsigned>(partOf(id)));
            else if (id == Output)
                engine.setOutput();
        }
    }
    // The reset comes after the values: it lets every smoothed value jump to
    // its target, which must be the restored kit's, not the one before it.
    engine.reset();
}

}  // namespace drums
