// The renderer's terminal output: a progress bar while rendering (only on a
// terminal) and the one-line summary at the end.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace drums {

class ProgressBar {
public:
    // Draws on `stream` only when it is a terminal.
    explicit ProgressBar(std::FILE* stream);
    void update(std::uint64_t rendered, std::uint64_t songFrames, std::uint32_t sampleRate);
    // Clears the bar's line.
    void finish();

private:
    std::FILE* stream_;
    bool enabled_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point lastDraw_{};
};

struct Summary {
    std::string output;
    std::uint64_t frames;
    std::uint32_t sampleRate;
    double peak;           // linear, full scale 1
    double wallSeconds;    // time taken
};

// "demo.wav: 8.52 s at 48000 Hz, peak -1.3 dBFS, rendered in 0.31 s (27.5x real time)"
std::string summaryLine(const Summary& summary);

}  // namespace drums
