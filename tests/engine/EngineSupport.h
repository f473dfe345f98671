// Helpers shared by the engine tests: a prepared engine, parameter writes
// the way the processor makes them, and rendering.
#pragma once

#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "engine/Engine.h"

namespace drums::test {

enum PartIndex : unsigned { KickPart, SnarePart, Tom1Part, Tom2Part, Tom3Part, ClosedHatPart, OpenHatPart,
                            ClapPart, CrashPart, RidePart };

using Frames = std::vector<std::pair<double, double>>;

std::unique_ptr<Engine> preparedEngine(double rate = 48000);

// Writes the normalised and plain value and makes the call that follows
// such a write in the processor (configure for per-part ids, setOutput).
void setPlain(Engine& engine, ParamId id, double plainValue);
void setPlain(Engine& engine, unsigned part, Field field, double plainValue);

Frames render(Engine& engine, int samples);

// Random normalised values for the whole sound (ids 0 to 403), the two ends
// of every range drawn often, applied as the processor applies edits.
void randomiseSound(Engine& engine, std::mt19937& random);

// Output of one voice for `samples` ticks (0 once it has ended).
std::vector<double> renderVoice(Voice& voice, double rate, int samples);

const Voice& voiceOf(const Engine& engine, unsigned part, int index);

}  // namespace drums::test
