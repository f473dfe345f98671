#include "Plugin/Controller.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Editor/Editor.h"
#include "Plugin/StateStream.h"
#include "base/source/fstreamer.h"
#include "factory_kits/FactoryKits.h"

namespace drums {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

constexpr uint32 controllerStateMagic = 0x56545247;  // 'VTRG'
constexpr uint32 controllerStateVersion = 1;
constexpr uint32 maxKitImageSize = 65536;
constexpr int32 controllerStateHeaderSize = 12;

const char* const customTitle = "CUSTOM / MODIFIED";
const char* const modifiedMark = " *";

int32 flagsFor(ParamId id)
{
    switch (id) {
        case StopAll: return ParameterInfo::kIsHidden;
        case Bypass: return ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass;
        case OutputMeter: return ParameterInfo::kIsReadOnly;
        default: return ParameterInfo::kCanAutomate;
    }
}

uint32 littleEndian32(const unsigned char* bytes)
{
    return static_cast<uint32>(bytes[0]) | static_cast<uint32>(bytes[1]) << 8 | static_cast<uint32>(bytes[2]) << 16 |
           static_cast<uint32>(bytes[3]) << 24;
}

UserPreset noUserPreset() { return UserPreset{std::string(), defaults()}; }

// Reads up to size bytes into buffer and counts them; false when the stream
// reports a failure, which a count of 0 alone cannot tell from an empty stream.
bool readBytes(IBStream* stream, unsigned char* buffer, int32 size, int32& count)
{
    count = 0;
    return stream->read(buffer, size, &count) == kResultOk;
}

}  // namespace

Controller::Controller() : userPreset(noUserPreset()) {}

Controller::~Controller() = default;

FUnknown* Controller::createInstance(void* /*context*/)
{
    try {
        return static_cast<IEditController*>(new Controller());
    } catch (...) {
        return nullptr;
    }
}

tresult PLUGIN_API Controller::initialize(FUnknown* context)
{
    // The base refuses a second initialize only when the first had a host
    // context; without one, the parameters would be registered again.
    if (getParameterCount() > 0) return kResultFalse;
    try {
        const tresult result = EditControllerEx1::initialize(context);
        if (result != kResultOk) return result;
        addUnit(new Unit(STR16("Veltrane 1.4"), kRootUnitId, kNoParentUnitId, kNoProgramListId));
        registerParameters();
        return kResultOk;
    } catch (...) {
        return kOutOfMemory;
    }
}

void Controller::registerParameters()
{
    for (ParamId id = 0; id < static_cast<ParamId>(ParamCount); ++id) {
        const Spec& spec = specs[id];
        String128 title{};
        String128 unitText{};
        widenToHostString(spec.name, title);
        widenToHostString(spec.unit, unitText);
        parameters.addParameter(title, unitText, spec.steps, defaults()[id], flagsFor(id), static_cast<int32>(id),
                                kRootUnitId);
    }
}

tresult PLUGIN_API Controller::setComponentState(IBStream* stream)
{
    SoundValues values;
    if (stream == nullptr || !readState(stream, values)) return kResultFalse;
    for (ParamId id = 0; id < static_cast<ParamId>(ParamCount); ++id) setParamNormalized(id, values[id]);
    forgetUserPreset();
    return kResultOk;
}

tresult PLUGIN_API Controller::getState(IBStream* stream)
{
    if (stream == nullptr) return kInvalidArgument;
    try {
        std::vector<unsigned char> image;
        std::string message;
        if (!userPreset.name.empty() && !encodePreset(userPreset, image, message)) return kResultFalse;
        IBStreamer writer(stream, kLittleEndian);
        const auto length = static_cast<uint32>(image.size());
        bool written = writer.writeInt32u(controllerStateMagic) && writer.writeInt32u(controllerStateVersion) &&
                       writer.writeInt32u(length);
        if (written && length > 0) written = writer.writeRaw(image.data(), length) == static_cast<TSize>(length);
        return written ? kResultOk : kResultFalse;
    } catch (...) {
        return kResultFalse;
    }
}

tresult PLUGIN_API Controller::setState(IBStream* stream)
{
    if (stream == nullptr) return kInvalidArgument;
    try {
        unsigned char header[controllerStateHeaderSize] = {};
        int32 headerRead = 0;
        if (!readBytes(stream, header, controllerStateHeaderSize, headerRead)) return kResultFalse;
        if (headerRead == 0) {
            forgetUserPreset();  // an empty state: no user kit
            return kResultOk;
        }
        if (headerRead != controllerStateHeaderSize) return kResultFalse;
        const uint32 length = littleEndian32(header + 8);
        if (littleEndian32(header) != controllerStateMagic || littleEndian32(header + 4) != controllerStateVersion ||
            length > maxKitImageSize)
            return kResultFalse;
        if (length == 0) {
            forgetUserPreset();
            return kResultOk;
        }
        std::vector<unsigned char> image(length, 0);
        int32 imageRead = 0;
        if (!readBytes(stream, image.data(), static_cast<int32>(length), imageRead) ||
            imageRead != static_cast<int32>(length))
            return kResultFalse;
        UserPreset decoded = noUserPreset();
        std::string message;
        if (!decodePreset(image.data(), image.size(), decoded, message)) return kResultFalse;
        userPreset = std::move(decoded);
        return kResultOk;
    } catch (...) {
        return kResultFalse;
    }
}

tresult PLUGIN_API Controller::getParameterInfo(int32 paramIndex, ParameterInfo& info)
{
    if (paramIndex < 0 || paramIndex >= getParameterCount()) return kResultFalse;
    return EditControllerEx1::getParameterInfo(paramIndex, info);
}

tresult PLUGIN_API Controller::getUnitInfo(int32 unitIndex, UnitInfo& info)
{
    if (unitIndex < 0 || unitIndex >= getUnitCount()) return kResultFalse;
    return EditControllerEx1::getUnitInfo(unitIndex, info);
}

tresult PLUGIN_API Controller::getParamStringByValue(ParamID tag, ParamValue valueNormalized, String128 string)
{
    try {
        return paramStringByValue<TChar>(tag, valueNormalized, string) ? kResultOk : kResultFalse;
    } catch (...) {
        return kResultFalse;
    }
}

tresult PLUGIN_API Controller::getParamValueByString(ParamID tag, TChar* string, ParamValue& valueNormalized)
{
    try {
        return paramValueByString<TChar>(tag, string, valueNormalized) ? kResultOk : kResultFalse;
    } catch (...) {
        return kResultFalse;
    }
}

ParamValue PLUGIN_API Controller::normalizedParamToPlain(ParamID tag, ParamValue valueNormalized)
{
    return drums::normalizedParamToPlain(tag, valueNormalized);
}

ParamValue PLUGIN_API Controller::plainParamToNormalized(ParamID tag, ParamValue plainValue)
{
    return drums::plainParamToNormalized(tag, plainValue);
}

// The one view is the editor; it lives until the host releases it.
IPlugView* PLUGIN_API Controller::createView(FIDString name)
{
    if (name == nullptr || std::strcmp(name, ViewType::kEditor) != 0) return nullptr;
    try {
        return new Editor(this);
    } catch (...) {
        return nullptr;
    }
}

tresult PLUGIN_API Controller::getMidiControllerAssignment(int32 busIndex, int16 channel,
                                                           CtrlNumber midiControllerNumber, ParamID& id)
{
    const bool stopController = midiControllerNumber == kCtrlAllNotesOff || midiControllerNumber == kCtrlAllSoundsOff;
    if (busIndex != 0 || channel < 0 || channel > 15 || !stopController) return kResultFalse;
    id = StopAll;
    return kResultOk;
}

int Controller::presetIndex()
{
    const SoundValues current = soundValues();
    const auto& kits = presets();
    for (std::size_t i = 0; i < kits.size(); ++i)
        if (sameSound(current, kits[i].values)) return static_cast<int>(i);
    return -1;
}

std::string Controller::presetTitle()
{
    if (!userPreset.name.empty())
        return sameSound(soundValues(), userPreset.values) ? userPreset.name : userPreset.name + modifiedMark;
    const int index = presetIndex();
    return index >= 0 ? presets()[static_cast<std::size_t>(index)].name : std::string(customTitle);
}

SoundValues Controller::soundValues()
{
    SoundValues values = defaults();
    for (ParamId id = 0; id < static_cast<ParamId>(SoundParamCount); ++id) values[id] = getParamNormalized(id);
    return values;
}

void Controller::applySound(const SoundValues& values)
{
    startGroupEdit();
    for (ParamId id = 0; id < static_cast<ParamId>(SoundParamCount); ++id) {
        beginEdit(id);
        setParamNormalized(id, values[id]);
        performEdit(id, values[id]);
        endEdit(id);
    }
    finishGroupEdit();
    setDirty(true);
}

void Controller::loadPreset(int index)
{
    const auto& kits = presets();
    if (index < 0 || static_cast<std::size_t>(index) >= kits.size()) return;
    forgetUserPreset();
    applySound(kits[static_cast<std::size_t>(index)].values);
}

bool Controller::loadUserPreset(const UserPreset& preset)
{
    std::vector<unsigned char> scratch;
    std::string message;
    if (!encodePreset(preset, scratch, message)) return false;
    userPreset = preset;
    applySound(preset.values);
    return true;
}

void Controller::rememberUserPreset(const UserPreset& preset)
{
    userPreset = preset;
    setDirty(true);
}

tresult PLUGIN_API Controller::loadFactoryKit(int32 index)
{
    try {
        if (index < 0 || static_cast<std::size_t>(index) >= presets().size()) return kInvalidArgument;
        loadPreset(index);
        return kResultOk;
    } catch (...) {
        return kOutOfMemory;
    }
}

tresult PLUGIN_API Controller::loadUserKit(const char8* name, const ParamValue* values, int32 count)
{
    if (name == nullptr || values == nullptr || count != static_cast<int32>(ParamCount)) return kInvalidArgument;
    try {
        UserPreset preset{name, defaults()};
        std::copy(values, values + ParamCount, preset.values.begin());
        return loadUserPreset(preset) ? kResultOk : kResultFalse;
    } catch (...) {
        return kOutOfMemory;
    }
}

void Controller::forgetUserPreset() { userPreset = noUserPreset(); }

}  // namespace drums
