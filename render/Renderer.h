// Plays a song through a plug-in instance, block by block, the way a host
// plays a MIDI track: note-ons at their exact samples, the song's tempo and
// time signature in the process context, the opening sound as parameter
// changes at the first sample. The rendered audio goes to a WAV writer.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "MidiFile.h"
#include "WavWriter.h"
#include "host/Plugin.h"

namespace drums {

struct ParameterValue {
    std::uint32_t id;
    double value;  // normalised
};

struct RenderSettings {
    std::uint32_t sampleRate = 48000;
    std::uint32_t blockSize = 512;
};

struct RenderResult {
    std::uint64_t frames = 0;  // length of the written file
    double peak = 0;           // largest absolute sample
};

// Called after each block with the frames rendered so far and the song's
// length in frames (the tail follows it).
using ProgressCallback = std::function<void(std::uint64_t rendered, std::uint64_t songFrames)>;

// Output below this level counts as silence when deciding where the tail ends.
constexpr double silenceLevel = 1e-6;  // -120 dBFS

// The tail ends once the output has stayed below silenceLevel this long:
// longer than the longest echo spacing of the plug-in's delays (8 s), so a
// quiet gap between two echoes does not end it.
constexpr double quietSeconds = 9.0;

// The most frames a render of the song can write: the song and the longest
// tail the renderer allows.
std::uint64_t longestRender(const Song& song, std::uint32_t sampleRate);

// Renders the song and writes it to `writer` (opened by the caller; not
// committed). False with a sentence in error when the plug-in refuses the
// set-up or a write fails, or when `cancel` becomes true.
bool render(host::Plugin& plugin, const Song& song, const std::vector<ParameterValue>& sound,
            const RenderSettings& settings, WavWriter& writer, RenderResult& result, std::string& error,
            const ProgressCallback& progress = {}, const std::atomic<bool>* cancel = nullptr);

}  // namespace drums
