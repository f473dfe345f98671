// One part's room: a four-line feedback delay network behind a gate envelope
// that every trigger of the part restarts.
#pragma once

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

namespace drums {

struct GatedRoom {
    // Makes room for the lines of the rate and part without changing any
    // value: the one step that can fail, so callers can run it first.
    void reserveLines(double sampleRate, int part);
    // Sizes the four lines for the part index (0 to 9), then clears the room.
    // Allocates nothing after reserveLines for the same rate and part.
    void setUp(double sampleRate, int part);
    // Zeroes the lines, positions and damping states; the room goes idle.
    void clear();
    // Restarts the gate; the lines keep ringing.
    void trigger();
    // One sample; `part` points at the part's 40 plain values, indexed by
    // Field. Returns (0, 0) while idle.
    std::pair<double, double> process(double s, const double* part);

    std::array<std::vector<double>, 4> lines;
    std::array<std::size_t, 4> positions{};
    std::array<double, 4> dampStates{};
    double timer = 1e9;
    bool active = false;
    // The rate the lines were sized for; the gate times are measured in it.
    double sampleRate = 48000;
};

}  // namespace drums
