// The command line of veltrane-render.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "WavWriter.h"

namespace drums {

struct Options {
    std::string input;                  // a Standard MIDI File; empty plays the demo groove
    std::string output = "demo.wav";
    std::string kit;                    // --kit: a factory kit number or name
    std::string kitFile;                // --kit-file: a .drumkit file
    std::vector<std::string> settings;  // --set, in command-line order
    std::uint32_t sampleRate = 48000;
    std::uint32_t blockSize = 512;
    SampleFormat format = SampleFormat::Int24;
    std::string plugin;                 // --plugin: the bundle; empty finds the default one
    bool listKits = false;
    bool listParams = false;
    bool help = false;
};

constexpr std::uint32_t minSampleRate = 8000;
constexpr std::uint32_t maxSampleRate = 384000;
constexpr std::uint32_t maxBlockSize = 65536;

extern const char* const usageText;

// Fills options from argv (argv[0] is the program). False with one sentence
// in error for an unknown option, a missing or unreadable value, a value out
// of range, or contradicting options.
bool parseOptions(const std::vector<std::string>& arguments, Options& options, std::string& error);

}  // namespace drums
