// The host-side process objects: ordering, replacement and capacity of the
// parameter queues, the event list, and the recording component handler.
#include "host/HostObjects.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace drums::host {
namespace {

using Steinberg::kResultTrue;

std::vector<std::pair<int32, ParamValue>> pointsOf(Steinberg::Vst::IParamValueQueue& queue) {
    std::vector<std::pair<int32, ParamValue>> points;
    for (int32 index = 0; index < queue.getPointCount(); ++index) {
        int32 offset = -1;
        ParamValue value = -1;
        EXPECT_EQ(queue.getPoint(index, offset, value), kResultTrue);
        points.emplace_back(offset, value);
    }
    return points;
}

TEST(ParamValueQueue, KeepsPointsInOffsetOrderAndReplacesASecondPointAtOneOffset) {
    ParamValueQueue queue(4);
    queue.reset(7);
    int32 index = -1;
    struct Add {
        int32 offset;
        ParamValue value;
        int32 expectedIndex;
    };
    for (const Add& add : {Add{20, 0.2, 0}, Add{5, 0.05, 0}, Add{12, 0.12, 1}, Add{12, 0.5, 1}, Add{30, 0.3, 3}}) {
        EXPECT_EQ(queue.addPoint(add.offset, add.value, index), kResultTrue) << add.offset;
        EXPECT_EQ(index, add.expectedIndex) << add.offset;
    }
    EXPECT_EQ(queue.getParameterId(), 7u);
    EXPECT_EQ(pointsOf(queue), (std::vector<std::pair<int32, ParamValue>>{{5, 0.05}, {12, 0.5}, {20, 0.2}, {30, 0.3}}));

    EXPECT_NE(queue.addPoint(40, 0.4, index), kResultTrue) << "a full queue takes no new point";
    EXPECT_EQ(queue.addPoint(30, 0.9, index), kResultTrue) << "but still replaces one";
    int32 offset = 0;
    ParamValue value = 0;
    EXPECT_NE(queue.getPoint(4, offset, value), kResultTrue);
    EXPECT_NE(queue.getPoint(-1, offset, value), kResultTrue);
}

TEST(ParameterChanges, OpensOneQueuePerParameterUpToItsCapacity) {
    auto changes = ParameterChanges::make(2, 8);
    int32 index = -1;
    Steinberg::Vst::IParamValueQueue* first = changes->addParameterData(3, index);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(changes->addParameterData(3, index), first) << "the same parameter shares its queue";
    EXPECT_EQ(index, 0);
    Steinberg::Vst::IParamValueQueue* second = changes->addParameterData(9, index);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(changes->addParameterData(11, index), nullptr) << "no third queue";
    EXPECT_EQ(changes->getParameterCount(), 2);
    EXPECT_EQ(changes->getParameterData(1), second);
    EXPECT_EQ(changes->getParameterData(2), nullptr);

    EXPECT_TRUE(changes->add(9, 4, 0.25));
    ASSERT_NE(changes->queueFor(9), nullptr);
    EXPECT_EQ(changes->queueFor(9)->getPointCount(), 1);

    changes->clear();
    EXPECT_EQ(changes->getParameterCount(), 0);
    EXPECT_EQ(changes->queueFor(9), nullptr);
    ASSERT_TRUE(changes->add(11, 0, 1.0));
    EXPECT_EQ(changes->queueFor(11)->getPointCount(), 1) << "a reused queue starts empty";
}

TEST(EventList, HoldsNoteOnsUpToItsCapacity) {
    auto events = EventList::make(2);
    EXPECT_TRUE(events->addNoteOn(3, 36, 0.5f, 9));
    EXPECT_TRUE(events->addNoteOn(7, 38, 1.0f));
    EXPECT_FALSE(events->addNoteOn(9, 42, 1.0f));
    ASSERT_EQ(events->getEventCount(), 2);
    Steinberg::Vst::Event event{};
    ASSERT_EQ(events->getEvent(0, event), Steinberg::kResultOk);
    EXPECT_EQ(event.type, Steinberg::Vst::Event::kNoteOnEvent);
    EXPECT_EQ(event.sampleOffset, 3);
    EXPECT_EQ(event.noteOn.pitch, 36);
    EXPECT_EQ(event.noteOn.channel, 9);
    EXPECT_FLOAT_EQ(event.noteOn.velocity, 0.5f);
    EXPECT_NE(events->getEvent(2, event), Steinberg::kResultOk);
    events->clear();
    EXPECT_EQ(events->getEventCount(), 0);
}

TEST(ComponentHandler, RecordsEveryCallInOrder) {
    auto handler = ComponentHandler::make();
    handler->startGroupEdit();
    handler->beginEdit(5);
    handler->performEdit(5, 0.75);
    handler->endEdit(5);
    handler->finishGroupEdit();
    handler->setDirty(true);
    handler->restartComponent(Steinberg::Vst::kParamValuesChanged);

    using Kind = ComponentHandler::Kind;
    const std::vector<Kind> expected = {Kind::StartGroupEdit, Kind::BeginEdit,       Kind::PerformEdit,
                                        Kind::EndEdit,        Kind::FinishGroupEdit, Kind::SetDirty,
                                        Kind::RestartComponent};
    ASSERT_EQ(handler->calls().size(), expected.size());
    for (size_t index = 0; index < expected.size(); ++index)
        EXPECT_EQ(handler->calls()[index].kind, expected[index]) << index;
    const auto edits = handler->callsOf(Kind::PerformEdit);
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].id, 5u);
    EXPECT_DOUBLE_EQ(edits[0].value, 0.75);
    EXPECT_EQ(handler->callsOf(Kind::SetDirty)[0].flags, 1);
    EXPECT_EQ(handler->callsOf(Kind::RestartComponent)[0].flags, Steinberg::Vst::kParamValuesChanged);

    // Reached through the interfaces a controller asks for.
    void* second = nullptr;
    ASSERT_EQ(handler->queryInterface(Steinberg::Vst::IComponentHandler2::iid, &second), Steinberg::kResultOk);
    static_cast<Steinberg::Vst::IComponentHandler2*>(second)->startGroupEdit();
    static_cast<Steinberg::Vst::IComponentHandler2*>(second)->release();
    EXPECT_EQ(handler->calls().back().kind, Kind::StartGroupEdit);
    handler->clear();
    EXPECT_TRUE(handler->calls().empty());
}

}  // namespace
}  // namespace drums::host
