#include "Sound.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "Plugin/KitOperations.h"
#include "UserPresets/PresetFiles.h"
#include "factory_kits/FactoryKits.h"

namespace drums {

namespace {

using Steinberg::Vst::IEditController;
using Steinberg::Vst::ParameterInfo;
using Steinberg::Vst::String128;

std::string lowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool isWholeNumber(const std::string& text)
{
    return !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos;
}

// The kit's name without its "NN / " number.
std::string withoutNumber(const std::string& name)
{
    const std::size_t slash = name.find(" / ");
    return slash == std::string::npos ? name : name.substr(slash + 3);
}

int kitIndexByName(const std::string& wanted)
{
    const std::string key = lowerAscii(wanted);
    const auto& kits = presets();
    for (std::size_t i = 0; i < kits.size(); ++i) {
        const std::string name = kits[i].name;
        if (lowerAscii(name) == key || lowerAscii(withoutNumber(name)) == key) return static_cast<int>(i);
    }
    return -1;
}

// The controller's kit operations, or none when it has no such interface.
Steinberg::IPtr<IKitOperations> kitOperationsOf(Steinberg::FUnknown& controller)
{
    void* answer = nullptr;
    if (controller.queryInterface(IKitOperations_iid, &answer) != Steinberg::kResultOk || answer == nullptr)
        return nullptr;
    return Steinberg::owned(static_cast<IKitOperations*>(answer));
}

Steinberg::tresult loadUserKit(IKitOperations& kits, const UserPreset& kit)
{
    return kits.loadUserKit(kit.name.c_str(), kit.values.data(), static_cast<Steinberg::int32>(kit.values.size()));
}

std::string narrow(const String128 text)
{
    std::string out;
    for (std::size_t i = 0; i < 128 && text[i] != 0; ++i) out.push_back(text[i] < 0x80 ? static_cast<char>(text[i]) : '?');
    return out;
}

const ParameterEntry* findByTitle(const std::vector<ParameterEntry>& parameters, const std::string& title)
{
    for (const ParameterEntry& p : parameters)
        if (p.title == title) return &p;
    const std::string key = lowerAscii(title);
    for (const ParameterEntry& p : parameters)
        if (lowerAscii(p.title) == key) return &p;
    return nullptr;
}

const ParameterEntry* findById(const std::vector<ParameterEntry>& parameters, const std::string& text)
{
    if (!isWholeNumber(text)) return nullptr;
    const auto id = static_cast<std::uint32_t>(std::stoul(text));
    for (const ParameterEntry& p : parameters)
        if (p.id == id) return &p;
    return nullptr;
}

bool parseNormalised(const std::string& text, double& out)
{
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (errno != 0 || *end != '\0' || !(value >= 0.0 && value <= 1.0)) return false;
    out = value;
    return true;
}

}  // namespace

bool chooseFactoryKit(const std::string& kit, KitChoice& choice, std::string& error)
{
    error.clear();
    const int count = static_cast<int>(presets().size());
    int index = -1;
    if (isWholeNumber(kit)) {
        index = std::atoi(kit.c_str()) - 1;
        if (index < 0 || index >= count) {
            error = "There is no factory kit number " + kit + "; the kits are numbered 1 to " +
                    std::to_string(count) + ".";
            return false;
        }
    } else {
        index = kitIndexByName(kit);
        if (index < 0) {
            error = "There is no factory kit \"" + kit + "\". See veltrane-render --list-kits.";
            return false;
        }
    }
    choice.kind = KitChoice::Kind::Factory;
    choice.factoryIndex = index;
    return true;
}

bool chooseUserKit(const std::string& path, KitChoice& choice, std::string& error)
{
    const std::filesystem::path file(path);
    UserPreset kit{std::string(), defaults()};
    if (!readPresetFile(file, kit, error)) {
        error = path + ": " + error;
        return false;
    }
    if (!presetNameOf(file, kit.name)) {
        error = path + ": Cannot read this preset file.";
        return false;
    }
    choice.kind = KitChoice::Kind::User;
    choice.userKit = std::move(kit);
    choice.path = path;
    return true;
}

bool loadKit(Steinberg::FUnknown& controller, const KitChoice& choice, std::string& error)
{
    error.clear();
    if (choice.kind == KitChoice::Kind::None) return true;
    const Steinberg::IPtr<IKitOperations> kits = kitOperationsOf(controller);
    if (!kits) {
        error = "The plug-in offers no kit operations.";
        return false;
    }
    if (choice.kind == KitChoice::Kind::Factory) {
        if (kits->loadFactoryKit(choice.factoryIndex) == Steinberg::kResultOk) return true;
        error = "The plug-in refuses factory kit number " + std::to_string(choice.factoryIndex + 1) + ".";
        return false;
    }
    if (loadUserKit(*kits, choice.userKit) == Steinberg::kResultOk) return true;
    error = choice.path +
            ": The plug-in refuses this kit. A kit is named after its file: use a file name of UTF-8 text that is "
            "not only spaces and holds no control characters.";
    return false;
}

std::vector<ParameterValue> performedEdits(const host::ComponentHandler& handler)
{
    std::vector<ParameterValue> edits;
    for (const host::ComponentHandler::Call& call : handler.callsOf(host::ComponentHandler::Kind::PerformEdit))
        edits.push_back({call.id, call.value});
    return edits;
}

std::vector<std::string> factoryKitNames()
{
    std::vector<std::string> names;
    for (const Preset& kit : presets()) names.emplace_back(kit.name);
    return names;
}

std::vector<ParameterEntry> listParameters(IEditController& controller)
{
    std::vector<ParameterEntry> parameters;
    const Steinberg::int32 count = controller.getParameterCount();
    for (Steinberg::int32 i = 0; i < count; ++i) {
        ParameterInfo info{};
        if (controller.getParameterInfo(i, info) != Steinberg::kResultOk) continue;
        parameters.push_back({info.id, narrow(info.title), info.flags, info.defaultNormalizedValue});
    }
    return parameters;
}

std::string valueText(IEditController& controller, std::uint32_t id, double normalised)
{
    String128 text{};
    if (controller.getParamStringByValue(id, normalised, text) != Steinberg::kResultOk) return {};
    return narrow(text);
}

bool parseSetting(IEditController& controller, const std::vector<ParameterEntry>& parameters,
                  const std::string& setting, ParameterValue& out, std::string& error)
{
    error.clear();
    const std::size_t equals = setting.find('=');
    if (equals == std::string::npos) {
        error = "The setting \"" + setting + "\" needs the form ID=VALUE or \"TITLE=TEXT\".";
        return false;
    }
    const std::string name = trimmed(setting.substr(0, equals));
    const std::string value = trimmed(setting.substr(equals + 1));
    const bool byId = isWholeNumber(name);
    const ParameterEntry* parameter = byId ? findById(parameters, name) : findByTitle(parameters, name);
    if (parameter == nullptr) {
        error = byId ? "There is no parameter with id " + name + ". See veltrane-render --list-params."
                     : "There is no parameter titled \"" + name + "\". See veltrane-render --list-params.";
        return false;
    }
    if (parameter->flags & Steinberg::Vst::ParameterInfo::kIsReadOnly) {
        error = "The parameter \"" + parameter->title + "\" is read-only.";
        return false;
    }
    out.id = parameter->id;
    if (byId) {
        if (parseNormalised(value, out.value)) return true;
        error = "The value of parameter " + name + " must be a normalised number from 0 to 1, not \"" + value + "\".";
        return false;
    }
    String128 text{};
    // Each byte one unit: the plug-in reads only the low byte of each unit.
    widenToHostString(value, text);
    if (controller.getParamValueByString(parameter->id, text, out.value) == Steinberg::kResultOk) return true;
    error = "The plug-in cannot read \"" + value + "\" as a value of " + parameter->title + ".";
    return false;
}

std::vector<ParameterValue> openingSound(const std::vector<ParameterValue>& edits,
                                         const std::vector<ParameterValue>& settings)
{
    std::map<std::uint32_t, double> values;
    for (const ParameterValue& e : edits) values[e.id] = e.value;
    for (const ParameterValue& s : settings) values[s.id] = s.value;
    std::vector<ParameterValue> sound;
    for (const auto& [id, value] : values) sound.push_back({id, value});
    return sound;
}

}  // namespace drums
