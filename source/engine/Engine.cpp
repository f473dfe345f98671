#include "Engine.h"

#include "DenormalGuard.h"
#include "Dsp.h"
#include "SameBits.h"
#include "Saturation.h"
#include "VoiceConstants.h"

#include <algorithm>
#include <cmath>

namespace drums {
namespace {

using dsp::decibelsToGain;
using voice::ClosedHat;
using voice::OpenHat;

constexpr std::uint32_t seedStep = 0x9E3779B9u;  // golden-ratio increment
constexpr double meterFall = 0.9995;

// The glides of the mix and the master, which step values in place.
void glide(double& value, double target, double coefficient) { value = dsp::glide(value, target, coefficient); }

}  // namespace

void Engine::prepare(double rate)
{
    // Every allocation comes first: if memory runs out, the engine is left
    // exactly as it was, still consistent at its previous rate.
    for (unsigned p = 0; p < PartCount; ++p) {
        rooms[p].reserveLines(rate, static_cast<int>(p));
        fx[p].reserveLines(rate);
    }
    sampleRate = rate;
    masterSmoothing = 1 - std::exp(-1 / (0.005 * rate));
    for (ParamId id = 0; id < static_cast<ParamId>(ParamCount); ++id) plainValues[id] = plain(id, normValues[id]);
    for (unsigned p = 0; p < PartCount; ++p) {
        rooms[p].setUp(rate, static_cast<int>(p));
        fx[p].setUp(rate);
        configure(p);
    }
    setOutput();
    reset();
}

void Engine::configure(unsigned part)
{
    if (part >= PartCount) return;
    endCycle(part);
    const double* values = &plainValues[part * FieldCount];
    levelGain[part] = decibelsToGain(values[Level]);
    const double theta = (values[Pan] / 100 + 1) * dsp::pi / 4;
    panLeft[part] = std::cos(theta);
    panRight[part] = std::sin(theta);
    fx[part].configure(values, tempo);
    mixGlides[part].forget();
}

void Engine::setOutput() { outputGain = decibelsToGain(plainValues[Output]); }

void Engine::setTempo(double bpm)
{
    tempo = bpm;
    for (unsigned p = 0; p < PartCount; ++p) fx[p].setDelayTarget(&plainValues[p * FieldCount], tempo);
}

void Engine::hit(unsigned part, double velocity)
{
    if (part >= PartCount || !(velocity > 0)) return;
    velocity = std::min(velocity, 1.0);
    if (part == ClosedHat) chokeOpenHat();
    endCycle(part);

    Voice& voice = voices[freeVoice(part)];
    const double* values = &plainValues[part * FieldCount];
    VoiceStart settings{};
    settings.part = static_cast<int>(part);
    settings.model = static_cast<int>(values[Sound]);
    settings.velocityGain = std::pow(velocity, 1.25) * 0.85;
    settings.seed = nextSeed();
    settings.tune = values[Tune];
    settings.decay = values[Decay];
    settings.tone = values[Tone];
    settings.snap = values[Snap];
    settings.kickClick = plainValues[KickClick];
    settings.kickClickTone = plainValues[KickClickTone];
    voice = Voice{};
    voice.start(settings, sampleRate);
    rooms[part].trigger();
}

void Engine::chokeOpenHat()
{
    const double choke = std::exp(-1 / (0.002 * sampleRate));
    for (int i = 0; i < VoicesPerPart; ++i) {
        Voice& voice = voices[OpenHat * VoicesPerPart + i];
        if (voice.active) voice.choke = choke;
    }
}

std::size_t Engine::freeVoice(unsigned part) const
{
    const std::size_t first = part * VoicesPerPart;
    std::size_t oldest = first;
    for (std::size_t i = first; i < first + VoicesPerPart; ++i) {
        if (!voices[i].active) return i;
        if (voices[i].age > voices[oldest].age) oldest = i;
    }
    return oldest;
}

std::uint32_t Engine::nextSeed()
{
    const std::uint32_t n = hitCount++;
    return n == 0 ? 1u : n * seedStep;
}

void Engine::reset()
{
    for (unsigned p = 0; p < PartCount; ++p) endCycle(p);
    for (Voice& voice : voices) voice.active = false;
    for (GatedRoom& room : rooms) room.clear();
    for (unsigned p = 0; p < PartCount; ++p) fx[p].clear(&plainValues[p * FieldCount]);
    levelSmoothed = levelGain;
    panLeftSmoothed = panLeft;
    panRightSmoothed = panRight;
    outputGainSmoothed = outputGain;
    for (SettledGlides& glides : mixGlides) glides.forget();
    meter = 0;
}

inline void Engine::ComputedParts::add(unsigned part, TryTick tryTick, double voiceSum, ChannelFX& chain)
{
    parts[count] = part;
    tryTicks[count] = tryTick;
    signals[count] = voiceSum;
    chains[count] = &chain;
    ++count;
}

std::pair<double, double> Engine::tick() { return tick(floatingPointMode()); }

std::pair<double, double> Engine::tick(unsigned mode)
{
    PartOutputs outputs;
    ComputedParts computed;
    for (unsigned p = 0; p < PartCount; ++p)
        if (!replayTick(p, mode, outputs)) computed.add(p, beginTick(p, mode), partVoices(p), fx[p]);
    ChannelFX::chainSeveral(computed.chains.data(), computed.signals.data(), computed.count, mode);
    for (std::size_t k = 0; k < computed.count; ++k)
        finishTick(computed.parts[k], computed.tryTicks[k], computed.signals[k], mode, outputs);
    double left = 0, right = 0;
    for (unsigned p = 0; p < PartCount; ++p) {
        left += outputs.left[p];
        right += outputs.right[p];
    }
    return master(left, right);
}

inline bool Engine::replayTick(unsigned part, unsigned mode, PartOutputs& outputs)
{
    PartCycle& cycle = cycles[part];
    if (cycle.stage != PartCycle::Stage::Replaying) return false;
    if (cycle.mode == mode && fx[part].stepQuietEnvelope(cycle.compressorLevels[cycle.next])) {
        // An idle room adds exactly nothing.
        mix(part, {replayDrySide(part), 0.0, 0.0}, mode, outputs);
        return true;
    }
    endCycle(part);
    return false;
}

inline void Engine::finishTick(unsigned part, TryTick tryTick, double s, unsigned mode, PartOutputs& outputs)
{
    const DrySide dry = drySide(part, s, mode);
    if (tryTick != TryTick::None) endTryTick(part, tryTick, dry.s);
    mix(part, dry, mode, outputs);
}

inline Engine::TryTick Engine::beginTick(unsigned part, unsigned mode)
{
    PartCycle& cycle = cycles[part];
    if (cycle.stage == PartCycle::Stage::Trying) {
        if (cycle.mode == mode && partIsQuiet(part)) return TryTick::Second;
        cycle.stage = PartCycle::Stage::Watching;
        return TryTick::None;
    }
    if (++cycle.ticksSinceTry < ticksPerTry) return TryTick::None;
    cycle.ticksSinceTry = 0;
    if (!partIsQuiet(part)) return TryTick::None;
    cycle.stage = PartCycle::Stage::Trying;
    cycle.mode = mode;
    cycle.values[0] = runningValues(part);
    return TryTick::First;
}

void Engine::endTryTick(unsigned part, TryTick tryTick, double dryOutput)
{
    PartCycle& cycle = cycles[part];
    const std::size_t tick = tryTick == TryTick::First ? 0 : 1;
    cycle.dryOutputs[tick] = dryOutput;
    cycle.compressorLevels[tick] = fx[part].compLevel;
    if (tryTick == TryTick::First) {
        cycle.envelopeWasQuiet = fx[part].envelopeIsQuiet();
        cycle.values[1] = runningValues(part);
        return;
    }
    // A cycle when the second tick, in the same mode as the first, leads back
    // to the values before the first, with the part still quiet.
    const bool cycleFound = partIsQuiet(part) && cycle.envelopeWasQuiet && fx[part].envelopeIsQuiet() &&
                            sameBits(runningValues(part), cycle.values[0]);
    if (!cycleFound) {
        cycle.stage = PartCycle::Stage::Watching;
        return;
    }
    cycle.stage = PartCycle::Stage::Replaying;
    cycle.alternatingCount = 0;
    for (std::size_t k = 0; k < cycle.values[0].size(); ++k)
        if (!sameBits(cycle.values[0][k], cycle.values[1][k]))
            cycle.alternating[cycle.alternatingCount++] = static_cast<std::uint8_t>(k);
    cycle.next = 0;
}

inline Engine::DrySide Engine::drySide(unsigned part, double s, unsigned mode)
{
    ChannelFX& chain = fx[part];
    const auto [roomLeft, roomRight] = rooms[part].process(s, &plainValues[part * FieldCount]);
    const auto glides = [this, part, &chain] {
        glide(chain.reverbAmount, chain.reverbAmountTarget, masterSmoothing);
        glide(levelSmoothed[part], levelGain[part], masterSmoothing);
        glide(panLeftSmoothed[part], panLeft[part], masterSmoothing);
        glide(panRightSmoothed[part], panRight[part], masterSmoothing);
    };
    mixGlides[part].run(mode, glides, chain.reverbAmount, levelSmoothed[part], panLeftSmoothed[part],
                        panRightSmoothed[part]);
    return {s, roomLeft, roomRight};
}

inline void Engine::mix(unsigned part, const DrySide& dry, unsigned mode, PartOutputs& outputs)
{
    ChannelFX& chain = fx[part];
    const auto [delayLeft, delayRight] = chain.delay(dry.s, mode);
    outputs.left[part] =
        (dry.s + delayLeft + dry.roomLeft * chain.reverbAmount) * levelSmoothed[part] * panLeftSmoothed[part];
    outputs.right[part] =
        (dry.s + delayRight + dry.roomRight * chain.reverbAmount) * levelSmoothed[part] * panRightSmoothed[part];
}

inline double Engine::replayDrySide(unsigned part)
{
    PartCycle& cycle = cycles[part];
    const std::size_t tick = cycle.next;
    cycle.next ^= 1;
    for (std::size_t n = 0; n < cycle.alternatingCount; ++n) {
        const std::size_t k = cycle.alternating[n];
        runningValue(part, k) = cycle.values[cycle.next][k];
    }
    return cycle.dryOutputs[tick];
}

bool Engine::partIsQuiet(unsigned part) const
{
    if (rooms[part].active) return false;
    const auto group = voices.begin() + part * VoicesPerPart;
    return std::none_of(group, group + VoicesPerPart, [](const Voice& voice) { return voice.active; });
}

namespace {
// The mix glides among a part's running values, after the chain's.
constexpr std::array<std::array<double, PartCount> Engine::*, 3> mixRunningValues = {
    &Engine::levelSmoothed, &Engine::panLeftSmoothed, &Engine::panRightSmoothed};
}  // namespace

Engine::PartCycle::Values Engine::runningValues(unsigned part) const
{
    static_assert(std::tuple_size_v<PartCycle::Values> == ChannelFX::RunningValueCount + mixRunningValues.size());
    PartCycle::Values values{};
    for (std::size_t k = 0; k < values.size(); ++k) values[k] = runningValue(part, k);
    return values;
}

double Engine::runningValue(unsigned part, std::size_t k) const
{
    if (k < ChannelFX::RunningValueCount) return fx[part].runningValue(k);
    return (this->*mixRunningValues[k - ChannelFX::RunningValueCount])[part];
}

double& Engine::runningValue(unsigned part, std::size_t k)
{
    if (k < ChannelFX::RunningValueCount) return fx[part].runningValue(k);
    return (this->*mixRunningValues[k - ChannelFX::RunningValueCount])[part];
}

void Engine::endCycle(unsigned part)
{
    PartCycle& cycle = cycles[part];
    // What the still points and glides remember was not kept up by replayed
    // ticks that set the running values.
    if (cycle.stage == PartCycle::Stage::Replaying) {
        fx[part].forgetStillPoints();
        mixGlides[part].forget();
    }
    cycle.stage = PartCycle::Stage::Watching;
    cycle.ticksSinceTry = 0;
}

double Engine::partVoices(unsigned part)
{
    // Voices that are not sounding add nothing to a sum that starts at +0;
    // most parts are silent most of the time, so the leading ones are passed
    // over here rather than behind a call.
    Voice* group = &voices[part * VoicesPerPart];
    for (std::size_t i = 0; i < VoicesPerPart; ++i)
        if (group[i].active) return sumVoices(group + i, VoicesPerPart - i, static_cast<int>(part), sampleRate);
    return 0;
}

std::pair<double, double> Engine::master(double left, double right)
{
    const double fallen = meterFall * meter;
    glide(outputGainSmoothed, outputGain, masterSmoothing);
    double outLeft = 0, outRight = 0, peak = 0;
    if (!(normValues[Bypass] >= 0.5)) {
        const double mid = (left + right) / 2;
        // Width as a factor first: 100 % is then exactly 1 and leaves the mix as
        // it is, so a part panned hard left adds exactly nothing to the right.
        // Multiplying by the percentage and then dividing by 100 would leave a
        // rounding residue of about 1e-18 there.
        const double width = plainValues[StereoWidth] / 100;
        const double side = (left - right) / 2 * width;
        outLeft = saturate((mid + side) * outputGainSmoothed);
        outRight = saturate((mid - side) * outputGainSmoothed);
        peak = std::max(std::abs(outLeft), std::abs(outRight));
    }
    meter = std::max(fallen, peak);
    return {outLeft, outRight};
}

}  // namespace drums
