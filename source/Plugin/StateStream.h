// The processor state stream: magic 'VTR5', version 1, a value count and the
// normalised parameter values in id order, all little-endian. The processor
// writes it; the processor and the controller both read it with readState.
#pragma once

#include <cstdint>

#include "parameters/Parameters.h"
#include "pluginterfaces/base/ibstream.h"

namespace drums {

constexpr std::uint32_t stateMagic = 0x56545235;  // 'VTR5'
constexpr std::uint32_t stateVersion = 1;

// True for the parameters whose value a state carries (the sound of the kit
// and Bypass); the commands and the meter always come back at their defaults.
constexpr bool persists(ParamId id) { return id < static_cast<ParamId>(SoundParamCount) || id == Bypass; }

// Reads a processor state into out (defaults for ids the stream lacks).
// False for a wrong magic or version, a count above 417, a short stream or a
// non-finite value; out may then be partly overwritten.
bool readState(Steinberg::IBStream* stream, SoundValues& out);

// Writes a processor state of all 417 values; the non-persistent ones are
// written as their defaults. False as soon as a field cannot be written.
bool writeState(Steinberg::IBStream* stream, const SoundValues& values);

}  // namespace drums
