// The sound engine: ten parts of four voices each, one effect chain and one
// room per part, and the master bus (width, output gain, soft clip, meter).
// Not thread-safe; the owner runs every call on one thread at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "ChannelFX.h"
#include "GatedRoom.h"
#include "SettledGlides.h"
#include "Voice.h"
#include "parameters/Parameters.h"

namespace drums {

constexpr int VoicesPerPart = 4;
constexpr int VoiceCount = PartCount * VoicesPerPart;

struct Engine {
    // Adopts a sample rate: recomputes every plain value and coefficient,
    // sizes the delay lines and rooms (the only allocation), then resets.
    // Strong guarantee: when an allocation fails, nothing has changed.
    void prepare(double rate);
    // Recomputes a part's mixer targets and effect coefficients from its
    // current plain values; running states glide to the new targets.
    void configure(unsigned part);
    // outputGain from the plain Output value.
    void setOutput();
    // Stores the tempo and recomputes every part's delay-time target.
    void setTempo(double bpm);
    // Starts a voice of the part. Parts above 9 and velocities <= 0 (or NaN)
    // are ignored; velocities above 1 count as 1.
    void hit(unsigned part, double velocity);
    // Stop all: silences voices, rooms and channel states. It zeroes only
    // what has been written since it was last zero (delay samples, running
    // rooms), so resetting an engine that is already silent costs little.
    void reset();
    // One output frame (left, right), each within [-1, 1].
    std::pair<double, double> tick();

    double sampleRate = 48000;
    double tempo = 120;
    SoundValues normValues = defaults();
    std::array<double, ParamCount> plainValues{};
    std::array<Voice, VoiceCount> voices{};
    std::array<GatedRoom, PartCount> rooms{};
    std::array<ChannelFX, PartCount> fx{};
    std::array<double, PartCount> levelGain{};
    std::array<double, PartCount> panLeft{};
    std::array<double, PartCount> panRight{};
    std::array<double, PartCount> levelSmoothed{};
    std::array<double, PartCount> panLeftSmoothed{};
    std::array<double, PartCount> panRightSmoothed{};
    double masterSmoothing = 0;
    double outputGain = 1;
    double outputGainSmoothed = 1;
    double meter = 0;
    std::uint32_t hitCount = 1;

private:
    // Each part's reverb send, level and pan glides; configure() and reset()
    // forget them.
    std::array<SettledGlides, PartCount> mixGlides{};

    void chokeOpenHat();
    std::size_t freeVoice(unsigned part) const;
    std::uint32_t nextSeed();
    double partVoices(unsigned part);
    std::pair<double, double> master(double left, double right);
};

}  // namespace drums
