// The few formulas that the voices, the effect chains and the mixer share.
#pragma once

#include <cmath>

namespace drums::dsp {

constexpr double pi = 3.14159265358979323846;
constexpr double twoPi = 2.0 * pi;

inline double decibelsToGain(double decibels) { return std::pow(10.0, decibels / 20.0); }

// One step of a smoothed value towards its target.
inline double glide(double value, double target, double coefficient) { return value + (target - value) * coefficient; }

// The pole of a one-pole low-pass with its corner at `frequency`.
inline double onePoleFactor(double frequency, double sampleRate) { return std::exp(-twoPi * frequency / sampleRate); }

}  // namespace drums::dsp
