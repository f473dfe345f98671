#include "Engine.h"

#include "DenormalGuard.h"

#include <algorithm>
#include <cmath>

namespace drums {
namespace {

constexpr double pi = 3.14159265358979323846;
constexpr unsigned ClosedHat = 5, OpenHat = 6;
constexpr std::uint32_t seedStep = 0x9E3779B9u;  // golden-ratio increment
constexpr double meterFall = 0.9995;

double decibelsToGain(double decibels) { return std::pow(10.0, decibels / 20); }

void glide(double& value, double target, double coefficient) { value += (target - value) * coefficient; }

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
    const double* values = &plainValues[part * FieldCount];
    levelGain[part] = decibelsToGain(values[Level]);
    const double theta = (values[Pan] / 100 + 1) * pi / 4;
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

std::pair<double, double> Engine::tick()
{
    double left = 0, right = 0;
    const unsigned mode = floatingPointMode();
    for (unsigned p = 0; p < PartCount; ++p) {
        const double* values = &plainValues[p * FieldCount];
        const double voiceSum = partVoices(p);
        ChannelFX& chain = fx[p];
        const double s = chain.chain(voiceSum, mode);
        const auto [delayLeft, delayRight] = chain.delay(s, mode);
        const auto [roomLeft, roomRight] = rooms[p].process(s, values);
        const auto glides = [this, p, &chain] {
            glide(chain.reverbAmount, chain.reverbAmountTarget, masterSmoothing);
            glide(levelSmoothed[p], levelGain[p], masterSmoothing);
            glide(panLeftSmoothed[p], panLeft[p], masterSmoothing);
            glide(panRightSmoothed[p], panRight[p], masterSmoothing);
        };
        mixGlides[p].run(mode, glides, chain.reverbAmount, levelSmoothed[p], panLeftSmoothed[p], panRightSmoothed[p]);
        left += (s + delayLeft + roomLeft * chain.reverbAmount) * levelSmoothed[p] * panLeftSmoothed[p];
        right += (s + delayRight + roomRight * chain.reverbAmount) * levelSmoothed[p] * panRightSmoothed[p];
    }
    return master(left, right);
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
        outLeft = std::tanh((mid + side) * outputGainSmoothed);
        outRight = std::tanh((mid - side) * outputGainSmoothed);
        peak = std::max(std::abs(outLeft), std::abs(outRight));
    }
    meter = std::max(fallen, peak);
    return {outLeft, outRight};
}

}  // namespace drums
