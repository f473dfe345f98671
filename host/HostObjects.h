// The host-side objects of a process call and of the edit path.
//
//   auto changes = drums::host::ParameterChanges::make(8, 16);  // 8 queues of 16 points
//   Steinberg::int32 index = 0;
//   Steinberg::int32 point = 0;
//   changes->addParameterData(id, index)->addPoint(offset, value, point);
//   auto events = drums::host::EventList::make(64);
//   events->addNoteOn(offset, 36, 1.0f);
//   auto handler = drums::host::ComponentHandler::make();   // records edits
//   controller->setComponentHandler(handler);
//   ... handler->calls() ...
//
// All of them are reference counted SDK objects (create them with make(),
// hold them in IPtr). Queues and lists are preallocated: adding beyond their
// capacity fails, as a host's fixed-size buffers would.
#pragma once

#include "base/source/fobject.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

#include <vector>

// The SDK's interfaces have no virtual destructors by design (objects are
// destroyed through release()); GCC would flag every class implementing one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace drums::host {

using Steinberg::IPtr;
using Steinberg::int32;
using Steinberg::tresult;
using Steinberg::Vst::ParamID;
using Steinberg::Vst::ParamValue;

// One parameter's points in a block, kept in sample-offset order.
class ParamValueQueue : public Steinberg::FObject, public Steinberg::Vst::IParamValueQueue {
public:
    explicit ParamValueQueue(int32 capacity);

    void reset(ParamID id);

    ParamID PLUGIN_API getParameterId() override { return id_; }
    int32 PLUGIN_API getPointCount() override { return static_cast<int32>(points_.size()); }
    tresult PLUGIN_API getPoint(int32 index, int32& sampleOffset, ParamValue& value) override;
    // Inserts in offset order; a second point at the same offset replaces
    // the value. kResultFalse when the queue is full.
    tresult PLUGIN_API addPoint(int32 sampleOffset, ParamValue value, int32& index) override;

    OBJ_METHODS(ParamValueQueue, FObject)
    DEFINE_INTERFACES
        DEF_INTERFACE(IParamValueQueue)
    END_DEFINE_INTERFACES(FObject)
    REFCOUNT_METHODS(FObject)

private:
    struct Point {
        int32 offset;
        ParamValue value;
    };
    ParamID id_ = 0;
    int32 capacity_;
    std::vector<Point> points_;
};

// The parameter changes of one block, in or out.
class ParameterChanges : public Steinberg::FObject, public Steinberg::Vst::IParameterChanges {
public:
    static IPtr<ParameterChanges> make(int32 queues, int32 pointsPerQueue);
    ParameterChanges(int32 queues, int32 pointsPerQueue);

    // Empties every queue for the next block.
    void clear();
    // Adds one point, opening the parameter's queue if needed; false when full.
    bool add(ParamID id, int32 sampleOffset, ParamValue value);
    // The queue of `id`, or nullptr.
    ParamValueQueue* queueFor(ParamID id);

    int32 PLUGIN_API getParameterCount() override { return used_; }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(int32 index) override;
    // The existing queue of `id`, or a new one; nullptr when all are in use.
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const ParamID& id, int32& index) override;

    OBJ_METHODS(ParameterChanges, FObject)
    DEFINE_INTERFACES
        DEF_INTERFACE(IParameterChanges)
    END_DEFINE_INTERFACES(FObject)
    REFCOUNT_METHODS(FObject)

private:
    // The index of the queue in use for `id`, or -1.
    int32 indexOf(ParamID id) const;

    std::vector<IPtr<ParamValueQueue>> queues_;
    int32 used_ = 0;
};

// The events of one block.
class EventList : public Steinberg::FObject, public Steinberg::Vst::IEventList {
public:
    static IPtr<EventList> make(int32 capacity);
    explicit EventList(int32 capacity);

    void clear() { events_.clear(); }
    // A note-on on bus 0; false when the list is full.
    bool addNoteOn(int32 sampleOffset, Steinberg::int16 pitch, float velocity, Steinberg::int16 channel = 0);

    int32 PLUGIN_API getEventCount() override { return static_cast<int32>(events_.size()); }
    tresult PLUGIN_API getEvent(int32 index, Steinberg::Vst::Event& e) override;
    // kResultFalse when the list is full.
    tresult PLUGIN_API addEvent(Steinberg::Vst::Event& e) override;

    OBJ_METHODS(EventList, FObject)
    DEFINE_INTERFACES
        DEF_INTERFACE(IEventList)
    END_DEFINE_INTERFACES(FObject)
    REFCOUNT_METHODS(FObject)

private:
    size_t capacity_;
    std::vector<Steinberg::Vst::Event> events_;
};

// Records every call a controller makes on its host, in order.
class ComponentHandler : public Steinberg::FObject,
                         public Steinberg::Vst::IComponentHandler,
                         public Steinberg::Vst::IComponentHandler2 {
public:
    enum class Kind { BeginEdit, PerformEdit, EndEdit, StartGroupEdit, FinishGroupEdit, SetDirty, RequestOpenEditor, RestartComponent };
    struct Call {
        Kind kind;
        ParamID id;         // edits
        ParamValue value;   // PerformEdit
        int32 flags;        // RestartComponent; SetDirty: 1 dirty, 0 clean
    };

    static IPtr<ComponentHandler> make();

    const std::vector<Call>& calls() const { return calls_; }
    void clear() { calls_.clear(); }
    // The calls of one kind, in order.
    std::vector<Call> callsOf(Kind kind) const;

    tresult PLUGIN_API beginEdit(ParamID id) override;
    tresult PLUGIN_API performEdit(ParamID id, ParamValue valueNormalized) override;
    tresult PLUGIN_API endEdit(ParamID id) override;
    tresult PLUGIN_API restartComponent(int32 flags) override;
    tresult PLUGIN_API setDirty(Steinberg::TBool state) override;
    tresult PLUGIN_API requestOpenEditor(Steinberg::FIDString name) override;
    tresult PLUGIN_API startGroupEdit() override;
    tresult PLUGIN_API finishGroupEdit() override;

    OBJ_METHODS(ComponentHandler, FObject)
    DEFINE_INTERFACES
        DEF_INTERFACE(IComponentHandler)
        DEF_INTERFACE(IComponentHandler2)
    END_DEFINE_INTERFACES(FObject)
    REFCOUNT_METHODS(FObject)

private:
    tresult record(Kind kind, ParamID id = 0, ParamValue value = 0, int32 flags = 0);
    std::vector<Call> calls_;
};

}  // namespace drums::host

#pragma GCC diagnostic pop
