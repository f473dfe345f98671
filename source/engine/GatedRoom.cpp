#include "GatedRoom.h"

#include "parameters/Parameters.h"

#include <algorithm>
#include <cmath>

namespace drums {

namespace {

// Base line lengths in seconds; every part index adds a little to each.
constexpr std::array<double, 4> baseSeconds = {0.0297, 0.0371, 0.0411, 0.0437};
constexpr double secondsPerPart = 0.00031;
constexpr double idleTimer = 1e9;
constexpr double naturalHoldSeconds = 8.0;
constexpr double naturalReleaseSeconds = 1.0;

std::size_t lineLength(std::size_t line, double sampleRate, int part)
{
    const double seconds = baseSeconds[line] + secondsPerPart * part;
    return static_cast<std::size_t>(std::floor(seconds * sampleRate)) + 1;
}

}  // namespace

void GatedRoom::reserveLines(double rate, int part)
{
    for (std::size_t k = 0; k < lines.size(); ++k) lines[k].reserve(lineLength(k, rate, part));
}

void GatedRoom::setUp(double rate, int part)
{
    // Every line gets its room before any changes: a failure changes no value.
    reserveLines(rate, part);
    sampleRate = rate;
    for (std::size_t k = 0; k < lines.size(); ++k) lines[k].assign(lineLength(k, rate, part), 0.0);
    clear();
}

void GatedRoom::clear()
{
    // Only a running room writes its lines, and it zeroes them when it goes
    // idle, so an idle room's lines are zero already.
    if (active)
        for (auto& line : lines) std::fill(line.begin(), line.end(), 0.0);
    positions.fill(0);
    dampStates.fill(0.0);
    timer = idleTimer;
    active = false;
}

void GatedRoom::trigger()
{
    timer = 0.0;
    active = true;
}

std::pair<double, double> GatedRoom::process(double s, const double* part)
{
    if (!active) return {0.0, 0.0};

    const bool natural = part[ReverbMode] > 0.5;
    const double hold = natural ? naturalHoldSeconds * sampleRate : part[ReverbGate] * 0.001 * sampleRate;
    const double release = natural ? naturalReleaseSeconds * sampleRate : part[GateRelease] * 0.001 * sampleRate;
    if (timer >= hold + release) {
        clear();
        return {0.0, 0.0};
    }

    std::array<double, 4> y{};
    for (std::size_t k = 0; k < 4; ++k) y[k] = lines[k][positions[k]];

    const double damping = 0.08 + 0.8 * (1.0 - part[ReverbDamping] / 100.0);
    for (std::size_t k = 0; k < 4; ++k) dampStates[k] += (y[k] - dampStates[k]) * damping;
    const double mix = 0.5 * (dampStates[0] + dampStates[1] + dampStates[2] + dampStates[3]);

    const double feedback = 0.45 + 0.43 * part[ReverbSize] / 100.0;
    for (std::size_t k = 0; k < 4; ++k) {
        lines[k][positions[k]] = (mix - dampStates[k]) * feedback + 0.36 * s;
        if (++positions[k] == lines[k].size()) positions[k] = 0;
    }

    const double gate = timer < hold ? 1.0 : std::max(0.0, 1.0 - (timer - hold) / release);
    timer += 1.0;
    return {(y[0] + y[2] - 0.35 * y[1]) * gate, (y[1] + y[3] - 0.35 * y[0]) * gate};
}

}  // namespace drums
