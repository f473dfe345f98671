/*
 * Drives the edit controller directly, without the bundle or a processor, and compares it with the
 * parameter tables, the factory kits and the byte layout of both saved states. Each test builds a
 * hosted controller, acts on it through the host's or the editor's calls, then reads back the
 * parameter values, the remembered user kit and the calls recorded by the host handler. The title
 * ties the first two together: it is worked out from the current sound compared with the
 * remembered kit or the factory kits. Loading a component state forgets the remembered kit and
 * setting the controller state restores it, so the order of those two calls matters. Tests that
 * check the recorded calls start from a new handler or clear it after their preparation.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "Plugin/Controller.h"
#include "Streams.h"
#include "factory_kits/FactoryKits.h"
#include "host/HostObjects.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstunits.h"

namespace drums::test {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using Kind = host::ComponentHandler::Kind;

// Each 16-bit unit is cut down to one byte, so the result is faithful for ASCII text only. The
// loop ends at the first zero unit and needs the text to be terminated.
std::string narrow(const TChar* text)
{
    std::string out;
    for (int i = 0; text[i] != 0; ++i) out.push_back(static_cast<char>(text[i]));
    return out;
}

// An initialised controller whose host records every edit.
struct HostedController {
    HostedController()
    {
        // Both members exist before this body runs, so the handler can be attached here. It is
        // attached after initialisation, the order a host uses.
        controller.initialize(nullptr);
        controller.setComponentHandler(handler);
    }
    // This runs before the members are destroyed, so the handler is still alive while the
    // controller shuts down.
    ~HostedController() { controller.terminate(); }
    // A copy would share the recorded calls through the handler pointer, and two fixtures would
    // then see each other's edits.
    HostedController(const HostedController&) = delete;
    HostedController& operator=(const HostedController&) = delete;

    // Moves a sound parameter the way the editor does.
    void edit(ParamId id, double value)
    {
        // Both calls are needed: the first changes the controller's own value, the second reports
        // it to the host. There is no begin or end here, so a single edit leaves one recorded
        // call.
        controller.setParamNormalized(id, value);
        controller.performEdit(id, value);
    }

    std::vector<char> controllerState()
    {
        // A new stream starts with one reference, which owned() takes over, so it is freed when
        // the function returns. The bytes are copied out before that.
        auto stream = owned(new MemoryStream);
        EXPECT_EQ(controller.getState(stream), kResultOk);
        return bytesOf(*stream);
    }

    // The controller is held by value although it is reference counted. Its count starts at one,
    // so queries that are each matched by a release do not bring it to zero and delete it.
    Controller controller;
    IPtr<host::ComponentHandler> handler = host::ComponentHandler::make();
};

UserPreset userKit(std::string name, const SoundValues& values) { return UserPreset{std::move(name), values}; }

// A sound that is no factory kit: kit 0 with one value moved.
SoundValues ownSound()
{
    SoundValues values = presets()[0].values;
    // The new value is always at least 0.4 away from the old one, so the sound really changes: 0.6
    // becomes 0.1, and 0.5 becomes 0.9.
    values[paramId(2, Decay)] = values[paramId(2, Decay)] > 0.5 ? 0.1 : 0.9;
    return values;
}

// The controller's kit operations as a caller holding only interfaces gets them.
IPtr<IKitOperations> kitOperationsOf(Controller& controller)
{
    // The interface is asked for as a host would, not cast, so these tests also cover the query.
    // The counted reference goes to the returned pointer.
    void* answer = nullptr;
    EXPECT_EQ(controller.queryInterface(IKitOperations::iid, &answer), kResultOk);
    EXPECT_NE(answer, nullptr);
    return owned(static_cast<IKitOperations*>(answer));
}

tresult loadUserKit(Controller& controller, const UserPreset& kit)
{
    // The temporary interface pointer lives until the end of the statement, and the kit outlives
    // the call, so the raw pointers stay valid throughout. The count covers the whole array, not
    // only the sound parameters.
    return kitOperationsOf(controller)->loadUserKit(kit.name.c_str(), kit.values.data(), ParamCount);
}

// --- Host interface ------------------------------------------------------

TEST(ControllerParameters, HostSeesAllParametersWithTheirFlags)
{
    HostedController hosted;
    Controller& c = hosted.controller;
    ASSERT_EQ(c.getParameterCount(), ParamCount);
    struct Case {
        ParamId id;
        int32 flags;
    };
    const Case cases[] = {
        {0, ParameterInfo::kCanAutomate},       {399, ParameterInfo::kCanAutomate},
        {KickClick, ParameterInfo::kCanAutomate}, {Output, ParameterInfo::kCanAutomate},
        {AuditionBase, ParameterInfo::kCanAutomate}, {AuditionBase + 9, ParameterInfo::kCanAutomate},
        {StopAll, 16},                          {Bypass, 65537},
        {OutputMeter, 2},
    };
    for (const Case& k : cases) {
        ParameterInfo info{};
        // The id doubles as the index here, which works because parameters are registered in id
        // order; the loop further down checks that for all of them.
        ASSERT_EQ(c.getParameterInfo(static_cast<int32>(k.id), info), kResultOk) << k.id;
        EXPECT_EQ(info.id, k.id);
        // The flags are compared as a whole, so an unexpected extra bit fails as well as a missing
        // one.
        EXPECT_EQ(info.flags, k.flags) << k.id;
    }
    for (int32 index = 0; index < ParamCount; ++index) {
        ParameterInfo info{};
        ASSERT_EQ(c.getParameterInfo(index, info), kResultOk);
        const ParamId id = static_cast<ParamId>(index);
        // This stops the test at once, since the checks below look up the tables by id and would
        // only repeat the same mismatch.
        ASSERT_EQ(info.id, id) << "parameters in id order";
        EXPECT_EQ(narrow(info.title), specs[id].name) << id;
        EXPECT_EQ(narrow(info.units), specs[id].unit) << id;
        EXPECT_EQ(narrow(info.shortTitle), "") << id;
        EXPECT_EQ(info.stepCount, specs[id].steps) << id;
        EXPECT_EQ(info.defaultNormalizedValue, defaults()[id]) << id;
        EXPECT_EQ(c.getParamNormalized(id), defaults()[id]) << id;
        EXPECT_EQ(info.unitId, kRootUnitId) << id;
        if (isPartParam(id) && fieldOf(id) == Sound) {
            EXPECT_EQ(info.stepCount, 3) << id;
        }
        if (isPartParam(id) && fieldOf(id) == DelayDivision) {
            EXPECT_EQ(info.stepCount, 18) << id;
        }
    }
    // ParamCount is the first index past the end and -1 the one before the start; both must be
    // answered with a result code.
    ParameterInfo none{};
    EXPECT_EQ(c.getParameterInfo(ParamCount, none), kResultFalse) << "no exception for a bad index";
    EXPECT_EQ(c.getParameterInfo(-1, none), kResultFalse);
}

TEST(ControllerParameters, OneRootUnit)
{
    HostedController hosted;
    ASSERT_EQ(hosted.controller.getUnitCount(), 1);
    UnitInfo unit{};
    ASSERT_EQ(hosted.controller.getUnitInfo(0, unit), kResultOk);
    EXPECT_EQ(unit.id, kRootUnitId);
    EXPECT_EQ(unit.parentUnitId, kNoParentUnitId);
    // The unit offers no programs. Kits are loaded through the plug-in's own interface instead,
    // which agrees with the program list count of 0 below.
    EXPECT_EQ(unit.programListId, kNoProgramListId);
    EXPECT_EQ(narrow(unit.name), "Veltrane 1.4");
    EXPECT_EQ(hosted.controller.getUnitInfo(1, unit), kResultFalse) << "no exception for a bad index";
    EXPECT_EQ(hosted.controller.getUnitInfo(-1, unit), kResultFalse);
    EXPECT_EQ(hosted.controller.getProgramListCount(), 0);
}

TEST(ControllerParameters, TextConversionsFollowTheParameterModel)
{
    HostedController hosted;
    Controller& c = hosted.controller;
    const ParamId ids[] = {0, paramId(3, Tune), paramId(6, Pan), paramId(9, DelayDivision), Output, Bypass, OutputMeter};
    for (const ParamId id : ids)
        for (const double v : {0.0, 0.37, 1.0}) {
            String128 text{};
            ASSERT_EQ(c.getParamStringByValue(id, v, text), kResultOk) << id;
            EXPECT_EQ(narrow(text), display(id, v)) << id;
            double parsed = -1;
            ASSERT_EQ(c.getParamValueByString(id, text, parsed), kResultOk) << id << " " << v;
            // The texts are compared, not the values. Text is rounded, so parsing what 0.37
            // displays may give a slightly different number, but that number must display the same
            // again.
            EXPECT_EQ(display(id, parsed), display(id, v)) << id << " " << v;
            EXPECT_EQ(c.normalizedParamToPlain(id, v), plain(id, v)) << id;
            EXPECT_DOUBLE_EQ(c.plainParamToNormalized(id, plain(id, v)), normalized(id, plain(id, v))) << id;
        }
    String128 text{};
    // A marker that shows whether a refused conversion left the caller's buffer alone.
    text[0] = 'x';
    // 417 is the first id past the end, as valid ids run from 0 to 416.
    EXPECT_EQ(c.getParamStringByValue(417, 0.5, text), kResultFalse);
    EXPECT_EQ(text[0], 'x');
    double untouched = 0.25;
    TChar abc[] = {'a', 'b', 'c', 0};
    // Text that is no number and a missing text are both refused, and the output keeps its 0.25.
    EXPECT_EQ(c.getParamValueByString(paramId(0, Level), abc, untouched), kResultFalse);
    EXPECT_EQ(c.getParamValueByString(paramId(0, Level), nullptr, untouched), kResultFalse);
    EXPECT_EQ(untouched, 0.25);
    // An unknown id passes its value through unchanged in both directions. There is no clamping
    // either: 7.0 stays 7.0.
    EXPECT_EQ(c.normalizedParamToPlain(500, 0.3), 0.3);
    EXPECT_EQ(c.plainParamToNormalized(500, 7.0), 7.0);
}

TEST(ControllerParameters, MidiStopControllersMapToStopAll)
{
    struct Case {
        int32 bus;
        int16 channel;
        CtrlNumber number;
        bool mapped;
    };
    // Mapped rows need bus 0, a channel from 0 to 15 and one of the two stop controllers. Each
    // refused row breaks just one of these conditions, for example channel 16, channel -1 or bus
    // 1.
    const Case cases[] = {
        {0, 9, kCtrlAllSoundsOff, true}, {0, 9, kCtrlAllNotesOff, true},  {0, 0, kCtrlAllNotesOff, true},
        {0, 15, kCtrlAllSoundsOff, true}, {0, 9, 121, false},             {0, 16, kCtrlAllSoundsOff, false},
        {0, -1, kCtrlAllNotesOff, false}, {1, 9, kCtrlAllSoundsOff, false}, {0, 9, kCtrlModWheel, false},
        {0, 9, kPitchBend, false},
    };
    HostedController hosted;
    for (const Case& c : cases) {
        // A value that is no parameter id, so a refused assignment that still writes its output is
        // noticed.
        ParamID id = 12345;
        const tresult result = hosted.controller.getMidiControllerAssignment(c.bus, c.channel, c.number, id);
        EXPECT_EQ(result == kResultOk, c.mapped) << c.bus << " " << c.channel << " " << c.number;
        EXPECT_EQ(id, c.mapped ? static_cast<ParamID>(StopAll) : 12345u) << c.number;
    }
}

TEST(ControllerParameters, InterfacesAndClassName)
{
    // The object comes with one reference, which is given back at the end of the test.
    FUnknown* object = Controller::createInstance(nullptr);
    ASSERT_NE(object, nullptr);
    const FUID* interfaces[] = {&IMidiMapping::iid, &IUnitInfo::iid, &IEditController::iid, &IEditController2::iid,
                                &IPluginBase::iid, &IConnectionPoint::iid};
    for (const FUID* iid : interfaces) {
        TUID raw{};
        // queryInterface takes the raw 16 bytes, so the id object is converted first.
        iid->toTUID(raw);
        void* answer = nullptr;
        EXPECT_EQ(object->queryInterface(raw, &answer), kResultOk);
        ASSERT_NE(answer, nullptr);
        // Each successful query added a reference; without this release the object would outlive
        // the test.
        static_cast<FUnknown*>(answer)->release();
    }
    IEditController* edit = nullptr;
    ASSERT_EQ(object->queryInterface(IEditController::iid, reinterpret_cast<void**>(&edit)), kResultOk);
    // The downcast goes through IEditController because FUnknown is a base of several of the
    // interfaces the controller implements, and a cast from it directly would be ambiguous.
    auto* controller = static_cast<Controller*>(edit);
    EXPECT_STREQ(controller->isA(), "Controller");
    EXPECT_TRUE(controller->isTypeOf("EditControllerEx1"));
    EXPECT_TRUE(controller->userPreset.name.empty());
    EXPECT_EQ(controller->createView("other"), nullptr);
    // View names are case-sensitive: only the lower-case spelling creates the editor.
    EXPECT_EQ(controller->createView("Editor"), nullptr);
    EXPECT_EQ(controller->createView(nullptr), nullptr);
    IPlugView* view = controller->createView("editor");
    ASSERT_NE(view, nullptr);
    ViewRect size;
    EXPECT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(size.getWidth(), 1040);
    EXPECT_EQ(size.getHeight(), 920);
    // A result of 0 shows that the caller held the only reference and the controller kept none.
    // The view is released before the controller it belongs to.
    EXPECT_EQ(view->release(), 0u);
    edit->release();
    object->release();
}

// --- Processor state to parameters -------------------------------------

TEST(ControllerState, ComponentStateSetsEveryParameterAndForgetsTheKit)
{
    HostedController hosted;
    Controller& c = hosted.controller;
    const SoundValues sent = distinctValues();
    // This gives the controller a remembered kit with exactly the sound of the state to come, so a
    // comparison of sounds alone could not explain why the name disappears.
    ASSERT_TRUE(c.loadUserPreset(userKit("Mine", sent)));
    // Back at the defaults, so every sound parameter has to come from the state.
    for (ParamId id = 0; id < static_cast<ParamId>(SoundParamCount); ++id) c.setParamNormalized(id, defaults()[id]);
    // Loading the kit recorded its edits; they are dropped so that the check at the end sees only
    // calls made by setComponentState.
    hosted.handler->clear();

    ASSERT_EQ(c.setComponentState(streamOf(processorState(417, sent))), kResultOk);
    // Parameters that do not persist keep their defaults, whatever value the state carries for
    // them.
    for (ParamId id = 0; id < static_cast<ParamId>(ParamCount); ++id)
        ASSERT_EQ(c.getParamNormalized(id), persists(id) ? sent[id] : defaults()[id]) << id;
    EXPECT_TRUE(c.userPreset.name.empty()) << "forgotten even though the sound is the kit's";
    EXPECT_TRUE(hosted.handler->calls().empty()) << "nothing goes back to the host";
}

TEST(ControllerState, RefusedComponentStateChangesNothing)
{
    HostedController hosted;
    Controller& c = hosted.controller;
    ASSERT_TRUE(c.loadUserPreset(userKit("Mine", ownSound())));
    SoundValues broken = distinctValues();
    // One bad value is enough to refuse the whole state. It sits at index 3, after three good
    // ones, so a loader that applied values while reading would leave those three changed.
    broken[3] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(c.setComponentState(streamOf(processorState(417, broken))), kResultFalse);
    EXPECT_EQ(c.setComponentState(streamOf(processorState(418, broken))), kResultFalse);
    EXPECT_EQ(c.setComponentState(nullptr), kResultFalse);
    EXPECT_EQ(c.userPreset.name, "Mine");
    // The expected values take the kit's sound and put defaults in the remaining ids, because
    // soundValues() reports only the sound.
    EXPECT_EQ(c.soundValues(), [] {
        SoundValues v = ownSound();
        for (ParamId id = SoundParamCount; id < static_cast<ParamId>(ParamCount); ++id) v[id] = defaults()[id];
        return v;
    }());
}

// --- Controller state ----------------------------------------------------

TEST(ControllerState, WithoutAKitTheStateIsTwelveBytes)
{
    HostedController hosted;
    const std::vector<char> bytes = hosted.controllerState();
    // The header is three little-endian 32-bit words: the magic 0x56545247, stored as 47 52 54 56,
    // then version 1, then the length of the kit image, here 0.
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.end()),
              (std::vector<unsigned char>{0x47, 0x52, 0x54, 0x56, 1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(hosted.controller.getState(nullptr), kInvalidArgument);
    EXPECT_EQ(hosted.controller.setState(nullptr), kInvalidArgument);
}

TEST(ControllerState, TheKitTravelsAsAnEmbeddedImage)
{
    HostedController first;
    // The name contains é as two UTF-8 bytes each time, so names beyond ASCII have to survive the
    // round trip.
    const UserPreset kit = userKit("Kit \xC3\xA9t\xC3\xA9", ownSound());
    ASSERT_TRUE(first.controller.loadUserPreset(kit));
    const std::vector<char> bytes = first.controllerState();
    std::vector<unsigned char> image;
    std::string message;
    ASSERT_TRUE(encodePreset(kit, image, message));
    // The image follows the 12-byte header directly, with nothing between or after them.
    ASSERT_EQ(bytes.size(), 12 + image.size());
    EXPECT_EQ(std::vector<char>(bytes.begin(), bytes.begin() + 12),
              Bytes().u32(0x56545247).u32(1).u32(static_cast<uint32>(image.size())).data);
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 12, bytes.end()), image);

    HostedController second;
    ASSERT_EQ(second.controller.setState(streamOf(bytes)), kResultOk);
    EXPECT_EQ(second.controller.userPreset.name, kit.name);
    EXPECT_TRUE(sameSound(second.controller.userPreset.values, kit.values));
    EXPECT_EQ(second.controller.getParamNormalized(paramId(2, Decay)), defaults()[paramId(2, Decay)])
        << "setState never changes parameters";
}

TEST(ControllerState, GetStateReportsWhatItCannotWrite)
{
    HostedController hosted;
    const UserPreset kit = userKit("Written", ownSound());
    // Remembering is enough here, since only the kit is written and no parameter needs to change.
    hosted.controller.rememberUserPreset(kit);
    std::vector<unsigned char> image;
    std::string message;
    ASSERT_TRUE(encodePreset(kit, image, message));
    const auto whole = static_cast<int32>(12 + image.size());
    // The capacities cut the output at different places: 0, 4 and 11 fall within the header, 12
    // leaves no room for the image, and the last lacks a single byte.
    for (const int32 capacity : {0, 4, 11, 12, whole - 1}) {
        auto stream = owned(new ShortStream(capacity));
        EXPECT_EQ(hosted.controller.getState(stream), kResultFalse) << capacity;
    }
    // Exactly the full size must succeed, which shows that nothing is written beyond header and
    // image.
    auto roomy = owned(new ShortStream(whole));
    EXPECT_EQ(hosted.controller.getState(roomy), kResultOk);

    // A kit the encoder refuses is not written at all.
    hosted.controller.userPreset.name = "bad\x01name";
    auto stream = owned(new MemoryStream);
    EXPECT_EQ(hosted.controller.getState(stream), kResultFalse);
    // The image has to be encoded before the header goes out; otherwise a refused kit would leave
    // a header without its payload in the stream.
    EXPECT_EQ(stream->getSize(), 0);
}

TEST(ControllerState, SetStateEdgeCases)
{
    std::vector<unsigned char> image;
    std::string message;
    ASSERT_TRUE(encodePreset(userKit("Stored", ownSound()), image, message));
    std::vector<unsigned char> damaged = image;
    // One flipped bit leaves the length right, so only a check of the image's contents can catch
    // it.
    damaged[30] ^= 0x01;
    auto header = [](uint32 magic, uint32 version, uint32 length) { return Bytes().u32(magic).u32(version).u32(length); };
    struct Case {
        const char* name;
        std::vector<char> bytes;
        tresult result;
        const char* kitAfter;
    };
    // Success either replaces the kit or, with no payload, forgets it; failure leaves the earlier
    // kit in place. An empty stream counts as a state without a kit, whereas a header cut off
    // after 5 bytes is an error.
    const Case cases[] = {
        {"empty stream", {}, kResultOk, ""},
        {"length 0", header(0x56545247, 1, 0).data, kResultOk, ""},
        {"a stored kit", header(0x56545247, 1, static_cast<uint32>(image.size())).raw(image).data, kResultOk, "Stored"},
        {"length 65537", header(0x56545247, 1, 65537).data, kResultFalse, "Kept"},
        {"short header", std::vector<char>{0x47, 0x52, 0x54, 0x56, 1}, kResultFalse, "Kept"},
        {"magic of the processor state", header(0x56545235, 1, 0).data, kResultFalse, "Kept"},
        {"version 2", header(0x56545247, 2, 0).data, kResultFalse, "Kept"},
        {"payload shorter than its length", header(0x56545247, 1, static_cast<uint32>(image.size() + 1)).raw(image).data,
         kResultFalse, "Kept"},
        {"damaged payload", header(0x56545247, 1, static_cast<uint32>(damaged.size())).raw(damaged).data, kResultFalse,
         "Kept"},
    };
    for (const Case& c : cases) {
        HostedController hosted;
        // Each case starts with a remembered kit, so both forgetting it and keeping it can be
        // seen.
        hosted.controller.rememberUserPreset(userKit("Kept", ownSound()));
        EXPECT_EQ(hosted.controller.setState(streamOf(c.bytes)), c.result) << c.name;
        EXPECT_EQ(hosted.controller.userPreset.name, c.kitAfter) << c.name;
        if (std::string(c.kitAfter).empty()) {
            // Forgetting a kit resets its values to the defaults as well as emptying its name.
            EXPECT_EQ(hosted.controller.userPreset.values, defaults()) << c.name;
        }
    }
}

// A stream that fails is no empty state: the remembered kit stays.
TEST(ControllerState, FailedReadKeepsTheKit)
{
    HostedController stored;
    ASSERT_TRUE(stored.controller.loadUserPreset(userKit("Stored", ownSound())));
    const std::vector<char> bytes = stored.controllerState();
    // The number says how many bytes can be read before the stream fails. At 0 the header is lost;
    // at 12 the header arrives whole and announces an image that then cannot be read.
    const std::pair<const char*, int32> cases[] = {{"header read fails", 0}, {"image read fails", 12}};
    for (const auto& [name, readable] : cases) {
        HostedController hosted;
        const UserPreset kept = userKit("Kept", ownSound());
        hosted.controller.rememberUserPreset(kept);
        EXPECT_EQ(hosted.controller.setState(owned(new FailingReadStream(bytes, readable))), kResultFalse) << name;
        EXPECT_EQ(hosted.controller.userPreset.name, kept.name) << name;
        EXPECT_EQ(hosted.controller.userPreset.values, kept.values) << name;
    }
}

// --- Kit selection -------------------------------------------------------

TEST(ControllerKits, FactoryKitsAreRecognised)
{
    ASSERT_EQ(presets().size(), 20u);
    for (int index = 0; index < 20; ++index) {
        // A new controller for each kit, so no earlier kit can influence the index or the title.
        HostedController hosted;
        hosted.controller.loadPreset(index);
        EXPECT_EQ(hosted.controller.presetIndex(), index);
        EXPECT_EQ(hosted.controller.presetTitle(), presets()[static_cast<std::size_t>(index)].name);
    }
}

TEST(ControllerKits, TitleFollowsEdits)
{
    HostedController hosted;
    Controller& c = hosted.controller;
    c.loadPreset(3);
    const std::string kitName = presets()[3].name;
    const ParamId id = paramId(4, Tone);
    const double kitValue = c.getParamNormalized(id);
    // The step points away from the nearer end of the range, so the edited value stays within 0 to
    // 1: 0.7 moves down to 0.69, 0.2 up to 0.21.
    const double step = kitValue > 0.5 ? -0.01 : 0.01;
    struct Case {
        const char* name;
        ParamId id;
        double value;
        std::string title;
    };
    // The tiny change is 0.01 / 2000 = 0.000005 and still counts as the same sound, while 0.01
    // does not, so the comparison has a tolerance somewhere between them.
    const Case cases[] = {
        {"bypass on", Bypass, 1.0, kitName},
        {"audition pressed", AuditionBase + 4, 1.0, kitName},
        {"a tiny change", id, kitValue + step / 2000, kitName},
        {"a sound change", id, kitValue + step, "CUSTOM / MODIFIED"},
        {"changed back", id, kitValue, kitName},
    };
    // The rows build on each other in one controller. Bypass and the audition stay on through the
    // later rows, and the title still returns to the kit's name at the end.
    for (const Case& k : cases) {
        hosted.edit(k.id, k.value);
        EXPECT_EQ(c.presetTitle(), k.title) << k.name;
    }
}

TEST(ControllerKits, UserKitTitle)
{
    HostedController hosted;
    Controller& c = hosted.controller;
    ASSERT_TRUE(c.loadUserPreset(userKit("Night Kit", presets()[5].values)));
    EXPECT_EQ(c.presetTitle(), "Night Kit") << "a user kit wins over the factory kit it equals";
    const ParamId id = paramId(8, Level);
    const double kitValue = c.getParamNormalized(id);
    // The value moves by 0.2 towards the middle, far enough to count as a change and still within
    // range.
    hosted.edit(id, kitValue > 0.5 ? kitValue - 0.2 : kitValue + 0.2);
    EXPECT_EQ(c.presetTitle(), "Night Kit *");
    // Restoring the value removes the star again, so the star follows a comparison with the kit
    // and is not a flag set by the first edit.
    hosted.edit(id, kitValue);
    EXPECT_EQ(c.presetTitle(), "Night Kit");

    c.loadPreset(0);
    EXPECT_TRUE(c.userPreset.name.empty()) << "a factory kit forgets the user kit";
    // With the user kit forgotten there is no name left to mark with a star, so an edited sound
    // gets the general title.
    hosted.edit(paramId(0, Tune), c.getParamNormalized(paramId(0, Tune)) > 0.5 ? 0.1 : 0.9);
    EXPECT_EQ(c.presetTitle(), "CUSTOM / MODIFIED");
}

TEST(ControllerKits, InvalidRequestsChangeNothing)
{
    HostedController hosted;
    Controller& c = hosted.controller;
    ASSERT_TRUE(c.loadUserPreset(userKit("Before", ownSound())));
    const SoundValues before = c.soundValues();
    hosted.handler->clear();
    c.loadPreset(-1);
    c.loadPreset(20);
    c.loadPreset(1 << 30);
    SoundValues outOfRange = presets()[2].values;
    // Only one value leaves the range 0 to 1; the name and the other values are acceptable.
    outOfRange[7] = 1.5;
    const UserPreset refused[] = {userKit("", presets()[2].values), userKit("bad\x01name", presets()[2].values),
                                  userKit("   ", presets()[2].values), userKit("Range", outOfRange)};
    for (const UserPreset& kit : refused) {
        EXPECT_FALSE(c.loadUserPreset(kit)) << kit.name;
        // The interface must refuse the same kits as the direct call. It answers kResultFalse for
        // a kit that fails validation, but kInvalidArgument below for a bad index, a null pointer
        // or a wrong count.
        EXPECT_EQ(loadUserKit(c, kit), kResultFalse) << kit.name;
    }
    const IPtr<IKitOperations> kits = kitOperationsOf(c);
    EXPECT_EQ(kits->loadFactoryKit(-1), kInvalidArgument);
    EXPECT_EQ(kits->loadFactoryKit(20), kInvalidArgument);
    const SoundValues& values = presets()[2].values;
    EXPECT_EQ(kits->loadUserKit(nullptr, values.data(), ParamCount), kInvalidArgument);
    EXPECT_EQ(kits->loadUserKit("Kit", nullptr, ParamCount), kInvalidArgument);
    // Both pointers are good and only the count is wrong: the caller has to pass the full set, not
    // just the sound parameters.
    EXPECT_EQ(kits->loadUserKit("Kit", values.data(), SoundParamCount), kInvalidArgument);
    EXPECT_EQ(c.soundValues(), before);
    EXPECT_EQ(c.userPreset.name, "Before");
    // Not even the start of a group edit was recorded, so requests must be checked before the host
    // is told anything.
    EXPECT_TRUE(hosted.handler->calls().empty());
}

// The interface is the editor's kit loading, not a copy of it.
TEST(ControllerKits, KitOperationsLoadKitsAsTheEditorDoes)
{
    HostedController hosted;
    Controller& c = hosted.controller;
    const UserPreset kit = userKit("Night Kit \xE2\x9C\x93", ownSound());
    ASSERT_EQ(loadUserKit(c, kit), kResultOk);
    EXPECT_EQ(c.userPreset.name, kit.name);
    EXPECT_EQ(c.userPreset.values, kit.values);
    EXPECT_EQ(c.presetTitle(), kit.name);
    // This compares the ids outside the sound too. soundValues() reports defaults there, so it
    // relies on the kit's values holding defaults in those places.
    EXPECT_EQ(c.soundValues(), kit.values);

    ASSERT_EQ(kitOperationsOf(c)->loadFactoryKit(6), kResultOk);
    EXPECT_TRUE(c.userPreset.name.empty()) << "a factory kit forgets the user kit";
    EXPECT_EQ(c.presetIndex(), 6);
    EXPECT_EQ(c.presetTitle(), presets()[6].name);
}

TEST(ControllerKits, RememberingAKitChangesNoParameter)
{
    HostedController hosted;
    Controller& c = hosted.controller;
    c.loadPreset(7);
    // The edit moves the sound off the factory kit, so the title below can come only from the
    // remembered kit.
    hosted.edit(paramId(1, Snap), 0.123);
    const SoundValues before = c.soundValues();
    hosted.handler->clear();
    c.rememberUserPreset(userKit("Saved", c.soundValues()));
    EXPECT_EQ(c.presetTitle(), "Saved");
    EXPECT_EQ(c.soundValues(), before);
    // No parameter edits appear, only the dirty mark. The host still has to learn that there is
    // something to save, because the kit is part of the controller state.
    ASSERT_EQ(hosted.handler->calls().size(), 1u);
    EXPECT_EQ(hosted.handler->calls()[0].kind, Kind::SetDirty);
    EXPECT_EQ(hosted.handler->calls()[0].flags, 1);
}

TEST(ControllerKits, AKitReachesTheHostAsOneGroupEdit)
{
    const SoundValues own = ownSound();
    const SoundValues& factory = presets()[2].values;
    // The four ways to load a kit must give the host the same sequence. The table keeps references
    // to the values, which stay alive for the whole test.
    const struct {
        const char* name;
        const SoundValues& values;
        std::function<bool(Controller&)> load;
    } cases[] = {
        {"loadPreset", factory, [](Controller& c) { c.loadPreset(2); return true; }},
        {"loadUserPreset", own, [&](Controller& c) { return c.loadUserPreset(userKit("Grouped", own)); }},
        {"loadFactoryKit", factory, [](Controller& c) { return kitOperationsOf(c)->loadFactoryKit(2) == kResultOk; }},
        {"loadUserKit", own, [&](Controller& c) { return loadUserKit(c, userKit("Grouped", own)) == kResultOk; }},
    };
    for (const auto& k : cases) {
        HostedController hosted;
        ASSERT_TRUE(k.load(hosted.controller)) << k.name;
        const SoundValues& values = k.values;
        const auto& calls = hosted.handler->calls();
        // One call opens the group, each sound parameter adds begin, perform and end, and two
        // calls close it: the end of the group and the dirty mark.
        ASSERT_EQ(calls.size(), 1u + 3u * SoundParamCount + 2u) << k.name;
        EXPECT_EQ(calls.front().kind, Kind::StartGroupEdit);
        for (ParamId id = 0; id < static_cast<ParamId>(SoundParamCount); ++id) {
            // The calls for one id start at 1 + 3 * id, after the group start: id 0 uses entries 1
            // to 3, id 2 uses entries 7 to 9. The size was asserted above, so these indexes are in
            // range.
            const auto& begin = calls[1 + 3 * id];
            const auto& perform = calls[2 + 3 * id];
            const auto& end = calls[3 + 3 * id];
            ASSERT_EQ(begin.kind, Kind::BeginEdit) << k.name;
            ASSERT_EQ(begin.id, id);
            ASSERT_EQ(perform.kind, Kind::PerformEdit) << k.name;
            ASSERT_EQ(perform.id, id);
            ASSERT_EQ(perform.value, values[id]) << k.name;
            ASSERT_EQ(end.kind, Kind::EndEdit) << k.name;
            ASSERT_EQ(end.id, id);
            // The controller's own value must change too, not only the one reported to the host.
            ASSERT_EQ(hosted.controller.getParamNormalized(id), values[id]) << k.name;
        }
        EXPECT_EQ(calls[calls.size() - 2].kind, Kind::FinishGroupEdit) << k.name;
        EXPECT_EQ(calls.back().kind, Kind::SetDirty) << k.name;
        EXPECT_EQ(calls.back().flags, 1);
    }
}

TEST(ControllerKits, SoundValuesCarryOnlyTheSound)
{
    HostedController hosted;
    hosted.controller.loadPreset(4);
    // Bypass and the audition are switched on so that they differ from what soundValues() must
    // report, which is the default for ids outside the sound.
    hosted.edit(Bypass, 1.0);
    hosted.edit(AuditionBase, 1.0);
    const SoundValues values = hosted.controller.soundValues();
    for (ParamId id = 0; id < static_cast<ParamId>(ParamCount); ++id)
        ASSERT_EQ(values[id], id < static_cast<ParamId>(SoundParamCount) ? presets()[4].values[id] : defaults()[id]) << id;
}

TEST(ControllerKits, TitleAfterAProjectReload)
{
    struct Case {
        const char* name;
        bool soundChanged;
        std::string title;
    };
    const Case cases[] = {{"stored sound is the kit", false, "Reload"}, {"stored sound differs", true, "Reload *"}};
    for (const Case& k : cases) {
        HostedController before;
        ASSERT_TRUE(before.controller.loadUserPreset(userKit("Reload", ownSound())));
        // The edit comes after the kit was loaded, so the kit keeps its original values while the
        // current sound moves away from it.
        if (k.soundChanged) before.edit(paramId(9, Decay), 0.01);
        const std::vector<char> controllerBytes = before.controllerState();
        // The two states differ on purpose: the controller bytes hold the kit as it was loaded,
        // the processor bytes the sound as it is now. The title after reloading comes from
        // comparing them.
        const std::vector<char> processorBytes = processorState(417, before.controller.soundValues());

        HostedController after;
        // The component state has to come first because it forgets the remembered kit; setState
        // then brings the kit back without touching the parameters. In the reverse order the name
        // would be lost.
        ASSERT_EQ(after.controller.setComponentState(streamOf(processorBytes)), kResultOk);
        ASSERT_EQ(after.controller.setState(streamOf(controllerBytes)), kResultOk);
        EXPECT_EQ(after.controller.presetTitle(), k.title) << k.name;
    }
}

}  // namespace
}  // namespace drums::test
