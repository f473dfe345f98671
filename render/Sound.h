// The sound the renderer starts from: a factory kit or a user kit file, then
// the --set settings, resolved to parameter values for the processor.
//
// A kit is not reachable through the VST 3 interfaces, so the renderer takes
// the kit values from the same core tables the plug-in's kit operations use
// (the factory kit list and the .drumkit reader) and sends them as parameter
// changes, the way the controller's kit loading sends them through a host.
// Settings by title and text go through the controller's own text parsing.
#pragma once

#include <string>
#include <vector>

#include "Renderer.h"
#include "parameters/Parameters.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

namespace drums {

// "1" to "20", or a kit name with or without its number ("05 / Arena 1986",
// "arena 1986"); the kit's sound (ids 0 to 403) goes into values.
bool factoryKitSound(const std::string& kit, SoundValues& values, std::string& error);

// A .drumkit file, with the preset format's own message when it is refused.
bool userKitSound(const std::string& path, SoundValues& values, std::string& error);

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

// The values to send before the first note: the kit's sound ids 0 to 403
// (when a kit is given), overridden by the settings in order; one value per id,
// in id order.
std::vector<ParameterValue> openingSound(const SoundValues* kit, const std::vector<ParameterValue>& settings);

}  // namespace drums
