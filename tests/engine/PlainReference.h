// The voice synthesis and the engine's per-sample mix evaluated exactly as
// their formulas read, with nothing hoisted or skipped: the reference that
// the optimised Voice and Engine must match bit for bit.
#pragma once

#include <utility>

#include "engine/Engine.h"

namespace drums::test {

// Voice start on a default-constructed voice, as Voice::start.
void plainStart(Voice& voice, const VoiceStart& settings, double sampleRate);
// One sample of a voice, as Voice::tick.
double plainTick(Voice& voice, double sampleRate);
// One sample of a part's chain and of its delay, as ChannelFX::chain and
// ChannelFX::delay, reading the part's plain values on every sample and the
// delay lines on every read.
double plainChain(ChannelFX& fx, double s, const double* part);
std::pair<double, double> plainDelay(ChannelFX& fx, double s, const double* part);
// One frame of the engine, as Engine::tick, with every voice through
// plainTick, every voice ticked whether it sounds or not, and every chain and
// delay through plainChain and plainDelay.
std::pair<double, double> plainEngineTick(Engine& engine);
// Stop all, as Engine::reset, with every delay line zeroed whole: plainDelay
// writes the lines without the bookkeeping that lets the engine zero only
// what it wrote.
void plainReset(Engine& engine);

}  // namespace drums::test
