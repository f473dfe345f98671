/*
 * Holds, in memory, what a host hands to a plug-in for one block and what the plug-in reports
 * back. Parameter changes go through a pool of queues: adding a point finds the parameter's queue
 * among those in use or takes the next free one, which then sorts the point in by offset. Notes
 * are appended to a bounded event list, and edit calls to a log that can be filtered by kind.
 * Clearing the pool resets only its count of used queues, so queues are emptied when they are
 * taken again.
 */
#include "host/HostObjects.h"

#include <algorithm>

namespace drums::host {

using Steinberg::kInvalidArgument;
using Steinberg::kResultFalse;
using Steinberg::kResultOk;
using Steinberg::kResultTrue;

// A negative capacity counts as 0; cast straight to size_t it would ask for an enormous
// reservation.
ParamValueQueue::ParamValueQueue(int32 capacity) : capacity_(std::max(capacity, 0)) {
    points_.reserve(static_cast<size_t>(capacity_));
}

void ParamValueQueue::reset(ParamID id) {
    id_ = id;
    // Clearing a vector keeps its memory, so a reused queue can fill up again without allocating.
    points_.clear();
}

tresult PLUGIN_API ParamValueQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value) {
    if (index < 0 || index >= getPointCount())
        return kInvalidArgument;
    sampleOffset = points_[static_cast<size_t>(index)].offset;
    value = points_[static_cast<size_t>(index)].value;
    return kResultTrue;
}

tresult PLUGIN_API ParamValueQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index) {
    // Finds the first point at or after the offset. With points at 0, 32 and 64, offset 32 gives
    // index 1 and overwrites that value, while offset 40 gives index 2 and moves the point at 64
    // to index 3.
    auto at = std::lower_bound(points_.begin(), points_.end(), sampleOffset,
                               [](const Point& point, int32 offset) { return point.offset < offset; });
    index = static_cast<int32>(at - points_.begin());
    if (at != points_.end() && at->offset == sampleOffset) {
        at->value = value;
        return kResultTrue;
    }
    // Tested only after the overwrite case, so a full queue still takes a new value for an offset
    // it already holds.
    if (getPointCount() >= capacity_)
        return kResultFalse;
    points_.insert(at, Point{sampleOffset, value});
    return kResultTrue;
}

IPtr<ParameterChanges> ParameterChanges::make(int32 queues, int32 pointsPerQueue) {
    return Steinberg::owned(new ParameterChanges(queues, pointsPerQueue));
}

ParameterChanges::ParameterChanges(int32 queues, int32 pointsPerQueue) {
    for (int32 index = 0; index < queues; ++index)
        queues_.push_back(Steinberg::owned(new ParamValueQueue(pointsPerQueue)));
}

// The queues keep their old ids and points, but the lookups stop at used_, so none of that can be
// reached until addParameterData resets a queue.
void ParameterChanges::clear() { used_ = 0; }

bool ParameterChanges::add(ParamID id, int32 sampleOffset, ParamValue value) {
    int32 index = 0;
    Steinberg::Vst::IParamValueQueue* queue = addParameterData(id, index);
    int32 point = 0;
    return queue && queue->addPoint(sampleOffset, value, point) == kResultTrue;
}

int32 ParameterChanges::indexOf(ParamID id) const {
    // Searches only the queues in use; those past used_ may still carry an id from an earlier
    // block.
    for (int32 index = 0; index < used_; ++index) {
        if (queues_[static_cast<size_t>(index)]->getParameterId() == id)
            return index;
    }
    return -1;
}

ParamValueQueue* ParameterChanges::queueFor(ParamID id) {
    const int32 index = indexOf(id);
    return index < 0 ? nullptr : queues_[static_cast<size_t>(index)].get();
}

Steinberg::Vst::IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData(int32 index) {
    if (index < 0 || index >= used_)
        return nullptr;
    return queues_[static_cast<size_t>(index)];
}

Steinberg::Vst::IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData(const ParamID& id, int32& index) {
    index = indexOf(id);
    if (index >= 0)
        return queues_[static_cast<size_t>(index)];
    // The queues in use are the first used_ ones, so the next free one sits at that index. With 8
    // queues and 3 in use, a new id gets index 3 and the count becomes 4.
    index = used_;
    if (used_ >= static_cast<int32>(queues_.size()))
        return nullptr;
    ++used_;
    // Drops the points left from the queue's previous use before the caller can see them.
    queues_[static_cast<size_t>(index)]->reset(id);
    return queues_[static_cast<size_t>(index)];
}

IPtr<EventList> EventList::make(int32 capacity) { return Steinberg::owned(new EventList(capacity)); }

EventList::EventList(int32 capacity) : capacity_(static_cast<size_t>(std::max(capacity, 0))) {
    events_.reserve(capacity_);
}

bool EventList::addNoteOn(int32 sampleOffset, Steinberg::int16 pitch, float velocity, Steinberg::int16 channel) {
    Steinberg::Vst::Event event{};
    event.busIndex = 0;
    event.sampleOffset = sampleOffset;
    event.type = Steinberg::Vst::Event::kNoteOnEvent;
    event.noteOn.channel = channel;
    event.noteOn.pitch = pitch;
    event.noteOn.velocity = velocity;
    // In VST 3 a note id of -1 means that the note has none.
    event.noteOn.noteId = -1;
    return addEvent(event) == kResultOk;
}

tresult PLUGIN_API EventList::getEvent(int32 index, Steinberg::Vst::Event& e) {
    if (index < 0 || index >= getEventCount())
        return kInvalidArgument;
    e = events_[static_cast<size_t>(index)];
    return kResultOk;
}

tresult PLUGIN_API EventList::addEvent(Steinberg::Vst::Event& e) {
    // Refusing here keeps push_back within the memory reserved by the constructor, so adding an
    // event does not reallocate.
    if (events_.size() >= capacity_)
        return kResultFalse;
    events_.push_back(e);
    return kResultOk;
}

IPtr<ComponentHandler> ComponentHandler::make() { return Steinberg::owned(new ComponentHandler); }

std::vector<ComponentHandler::Call> ComponentHandler::callsOf(Kind kind) const {
    std::vector<Call> result;
    std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(result),
                 [kind](const Call& call) { return call.kind == kind; });
    return result;
}

// The handler's overrides all end here and report success, so a controller never sees an edit
// refused. Arguments that a call does not have are logged as 0, and the log grows until clear.
tresult ComponentHandler::record(Kind kind, ParamID id, ParamValue value, int32 flags) {
    calls_.push_back(Call{kind, id, value, flags});
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::beginEdit(ParamID id) { return record(Kind::BeginEdit, id); }

tresult PLUGIN_API ComponentHandler::performEdit(ParamID id, ParamValue valueNormalized) {
    return record(Kind::PerformEdit, id, valueNormalized);
}

tresult PLUGIN_API ComponentHandler::endEdit(ParamID id) { return record(Kind::EndEdit, id); }

tresult PLUGIN_API ComponentHandler::restartComponent(int32 flags) {
    return record(Kind::RestartComponent, 0, 0, flags);
}

tresult PLUGIN_API ComponentHandler::setDirty(Steinberg::TBool state) {
    return record(Kind::SetDirty, 0, 0, state ? 1 : 0);
}

tresult PLUGIN_API ComponentHandler::requestOpenEditor(Steinberg::FIDString /*name*/) {
    return record(Kind::RequestOpenEditor);
}

tresult PLUGIN_API ComponentHandler::startGroupEdit() { return record(Kind::StartGroupEdit); }

tresult PLUGIN_API ComponentHandler::finishGroupEdit() { return record(Kind::FinishGroupEdit); }

}  // namespace drums::host
