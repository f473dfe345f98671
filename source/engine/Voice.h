// One synthesised drum voice: noise, three phase accumulators, a pitch
// envelope, a tone-controlled noise filter, a band-limited snap burst and an
// exponential amplitude envelope, combined by the part's model.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace drums {

// What a trigger hands a voice; the plain values of the part's settings.
struct VoiceStart {
    int part;             // 0 to 9
    int model;            // 0 to 3
    double velocityGain;
    std::uint32_t seed;   // never 0
    double tune;          // semitones
    double decay;         // seconds
    double tone;          // percent
    double snap;          // percent
    double kickClick;     // percent
    double kickClickTone; // Hz
};

struct Voice {
    // Fills the synthesis values of a default-constructed voice and starts it.
    void start(const VoiceStart& settings, double sampleRate);
    // One mono sample; 0 for an inactive voice.
    double tick(double sampleRate);

    bool active = false;
    std::int32_t part = 0;
    std::int32_t model = 0;
    double phase = 0;
    double modPhase = 0;
    double age = 0;
    double velocityGain = 0;
    double amp = 1;
    double ampDecay = 1;
    double pitchEnv = 1;
    double pitchDecay = 1;
    double bandLow = 0;
    double bandHigh = 0;
    double subPhase = 0;
    double click = 0;
    double clickTone = 4200;
    double frequency = 60;
    double pitchDepth = 1;
    double snap = 0.5;
    double tone = 0.5;
    double noiseLow = 0;
    double noiseCoef = 0.2;
    double choke = 1;
    double held = 0;
    std::int32_t heldSlot = -1;
    double holdRate = 11000;
    std::uint32_t seed = 1;

    // Constants of the sounding voice, derived once by start() with exactly
    // the operations tick() would otherwise repeat on every sample.
    double bandLowGain = 0;        // 1 - lower snap-filter pole
    double bandHighGain = 0;       // 1 - upper snap-filter pole
    double fadeInLength = 1;       // samples of the fade-in
    double frequencyLimit = 0;     // highest instantaneous frequency
    double lifetimeLimit = 0;      // samples after which the voice ends anyway
    double wobbleRate = 0;         // cymbal phase-modulation frequency
    double modulatorRatio = 1.51;  // second oscillator's frequency over f
    bool readsModulator = false;   // whether the model plays the second oscillator
    // Hi-hats: 2 pi x ratio x frequency of each square partial; cymbals: the
    // clamped frequency of each partial.
    std::array<double, 6> partials{};
};

// The sum of the active voices among `count` voices of one part, in order,
// starting from +0 (an inactive voice would add exactly +0, which leaves such
// a sum unchanged): the same as adding up their tick()s from +0.
double sumVoices(Voice* voices, std::size_t count, int part, double sampleRate);

}  // namespace drums
