// The sound the renderer starts from: a factory kit or a user kit file,
// loaded through the controller's own kit operations exactly as the editor
// loads it, then the --set settings.
//
// The controller loads a kit as one group edit of its host; the renderer's
// component handler records it, and the performed edits become the parameter
// changes of the first block, as a host turns edits into parameter changes.
// Settings by title and text go through the controller's own text parsing.
#pragma once

#include <string>
#include <vector>

#include "Renderer.h"
#include "UserPresets/UserPreset.h"
#include "host/HostObjects.h"
#include "parameters/Parameters.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

namespace drums {

// The kit of --kit or --kit-file, read before the plug-in is loaded.
struct KitChoice {
    enum class Kind { None, Factory, User };
    Kind kind = Kind::None;
    int factoryIndex = -1;  // Factory: 0 to 19
    UserPreset userKit;     // User: named after its file, as the editor names it
    std::string path;       // User: the file, for messages
};

// --kit: "1" to "20", or a kit name with or without its number
// ("05 / Arena 1986", "arena 1986").
bool chooseFactoryKit(const std::string& kit, KitChoice& choice, std::string& error);

// --kit-file: a .drumkit file, with the preset format's own message when it
// is refused.
bool chooseUserKit(const std::string& path, KitChoice& choice, std::string& error);

// Loads the chosen kit through the controller's kit operations (nothing for
// Kind::None). False with a sentence when the controller offers no kit
// operations or refuses the kit.
bool loadKit(Steinberg::FUnknown& controller, const KitChoice& choice, std::string& error);

// The values of the edits the controller performed, in the order performed.
std::vector<ParameterValue> performedEdits(const host::ComponentHandler& handler);

// The factory kit names in kit-number order.
std::vector<std::string> factoryKitNames();

// What the controller publishes about one parameter.
struct ParameterEntry {
    std::uint32_t id;
    std::string title;
    Steinberg::int32 flags;
    double defaultValue;
};

std::vector<ParameterEntry> listParameters(Steinberg::Vst::IEditController& controller);

// The controller's text of a value.
std::string valueText(Steinberg::Vst::IEditController& controller, std::uint32_t id, double normalised);

// One --set: "ID=VALUE" with a normalised value, or "TITLE=TEXT" read by the
// controller's text parsing.
bool parseSetting(Steinberg::Vst::IEditController& controller, const std::vector<ParameterEntry>& parameters,
                  const std::string& setting, ParameterValue& out, std::string& error);

// The values to send before the first note: the performed edits (the kit),
// overridden by the settings in order; one value per id, the last one given,
// in id order.
std::vector<ParameterValue> openingSound(const std::vector<ParameterValue>& edits,
                                         const std::vector<ParameterValue>& settings);

}  // namespace drums
