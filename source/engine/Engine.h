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
    // the rooms that are running; the delay lines keep their samples, which
    // read as zeros until the writes come round over them (see
    // ChannelFX::forgetWrittenSamples), so a reset costs little however long
    // the engine has played.
    void reset();
    // One output frame (left, right), each within [-1, 1].
    std::pair<double, double> tick();
    // The same, where the caller passes floatingPointMode() (see
    // DenormalGuard.h), read once for the many ticks of a block: reading
    // the mode waits for the floating-point work before it, which would
    // keep one tick from overlapping the end of the one before.
    std::pair<double, double> tick(unsigned mode);
    // Whether the part's ticks are replayed rather than computed (see
    // PartCycle below): for tests and measurements.
    bool replaying(unsigned part) const { return cycles[part].stage == PartCycle::Stage::Replaying; }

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

    // A part with nothing left to play (no voice sounding, its room idle)
    // mostly settles where each tick leaves the running values of its chain
    // and mix bit for bit where they were one or two ticks before. With the
    // same arithmetic on the same values in the same floating-point mode, the
    // chain's output then repeats exactly, so it is replayed rather than
    // computed: the running values are set as the ticks would leave them,
    // and the compressor's envelope, which goes on falling below the
    // threshold for minutes, is stepped. The delay, which may still be
    // ringing, runs on the replayed output. Whatever starts a voice or
    // changes a setting of the part ends the replay, and so does a change of
    // floating-point mode.
    struct PartCycle {
        // The running values of the part's chain (and its reverb send), then
        // its level and pan glides.
        using Values = std::array<double, ChannelFX::RunningValueCount + 3>;
        enum class Stage { Watching, Trying, Replaying };
        Stage stage = Stage::Watching;
        unsigned ticksSinceTry = 0;  // ticks computed since the last try
        unsigned mode = 0;
        std::array<Values, 2> values{};  // before the first and the second tick of the cycle
        std::array<double, 2> dryOutputs{};  // the chain's output in each of the two ticks
        // The compressor's input level in each of the two ticks: its envelope
        // is stepped on every replayed tick (see ChannelFX::stepQuietEnvelope).
        std::array<double, 2> compressorLevels{};
        bool envelopeWasQuiet = false;  // after the first tick
        // The indices of the values that differ between the two, so that a
        // replayed tick sets those without passing over the others.
        std::array<std::uint8_t, std::tuple_size_v<Values>> alternating{};
        std::size_t alternatingCount = 0;
        std::size_t next = 0;  // which of the two ticks comes next
    };
    // A computed part is looked at every ticksPerTry ticks; when it is quiet,
    // its next two ticks are a try, which gathers its running values thrice.
    static constexpr unsigned ticksPerTry = 64;
    std::array<PartCycle, PartCount> cycles{};

    void chokeOpenHat();
    std::size_t freeVoice(unsigned part) const;
    std::uint32_t nextSeed();
    double partVoices(unsigned part);
    // Where a part's coming tick stands in a try for a cycle.
    enum class TryTick { None, First, Second };
    // A part's chain output and its room's pair.
    struct DrySide {
        double s, roomLeft, roomRight;
    };
    // A tick replays or starts each part in part order, then runs the
    // computed parts' chains together, stage by stage, so that their
    // arithmetic overlaps (ChannelFX::chainSeveral), then finishes those
    // parts. A part's own steps keep their order, no step reads another
    // part's state, and the parts' outputs are added up in part order.
    struct ComputedParts {
        inline void add(unsigned part, TryTick tryTick, double voiceSum, ChannelFX& chain);
        std::array<unsigned, PartCount> parts;
        std::array<TryTick, PartCount> tryTicks;
        std::array<double, PartCount> signals;  // the voices, then the chain's output
        std::array<ChannelFX*, PartCount> chains;
        std::size_t count = 0;
    };
    // What each part adds to the mix in a tick.
    struct PartOutputs {
        std::array<double, PartCount> left, right;
    };
    // These run on every part's every tick; they are declared inline so that
    // they fold into tick(), their one caller, in Engine.cpp.
    // A replayed part's tick, with what it adds to the mix, where the part
    // is replaying and may go on; false where it is to be computed.
    inline bool replayTick(unsigned part, unsigned mode, PartOutputs& outputs);
    // A computed part's tick after its chain: room, mix glides and try, then
    // the delay and what the part adds to the mix.
    inline void finishTick(unsigned part, TryTick tryTick, double s, unsigned mode, PartOutputs& outputs);
    inline TryTick beginTick(unsigned part, unsigned mode);
    // The room on the chain's output, and the mix glides.
    inline DrySide drySide(unsigned part, double s, unsigned mode);
    // The delay on the chain's output, and what the part adds to the mix.
    inline void mix(unsigned part, const DrySide& dry, unsigned mode, PartOutputs& outputs);
    inline double replayDrySide(unsigned part);
    void endTryTick(unsigned part, TryTick tryTick, double dryOutput);
    bool partIsQuiet(unsigned part) const;
    PartCycle::Values runningValues(unsigned part) const;
    double runningValue(unsigned part, std::size_t k) const;
    double& runningValue(unsigned part, std::size_t k);
    void endCycle(unsigned part);
    std::pair<double, double> master(double left, double right);
};

}  // namespace drums
