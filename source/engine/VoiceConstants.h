// The constants of the voice models (the fixed numbers the synthesis
// formulas are written with, and two helpers they use), shared by the voices
// and by the tests that check them against the formulas.
#pragma once

#include <array>
#include <cmath>

#include "Dsp.h"

namespace drums::voice {

using dsp::onePoleFactor;
using dsp::pi;
using dsp::twoPi;
constexpr double fourPi = 4.0 * pi;

constexpr int Kick = 0, Snare = 1, Tom1 = 2, Tom2 = 3, Tom3 = 4, ClosedHat = 5, OpenHat = 6, Clap = 7, Crash = 8,
              Ride = 9;
constexpr int FmModel = 2, LastModel = 3;

struct PartConstants {
    double baseFrequency;   // Hz
    double pitchDepth;      // sweep depth per unit of Snap
    double laserPitchDepth; // the same for model 3
    double pitchTime;       // pitch envelope time constant, seconds
};

constexpr std::array<PartConstants, 10> partConstants = {{
    {52, 3, 3, 0.024},
    {185, 0.65, 0.65, 0.038},
    {150, 0.65, 1.95, 0.038},
    {110, 0.65, 1.95, 0.038},
    {75, 0.65, 1.95, 0.038},
    {3200, 0.025, 0.025, 0.038},
    {2900, 0.025, 0.025, 0.038},
    {500, 0.025, 0.025, 0.038},
    {970, 0.025, 0.025, 0.038},
    {1350, 0.025, 0.025, 0.038},
}};

constexpr std::array<double, 4> modelFrequencyFactor = {1.0, 0.82, 1.12, 0.94};
constexpr std::array<double, 6> hatRatios = {1, 1.242, 1.91, 2.37, 2.93, 3.71};
constexpr std::array<double, 6> cymbalRatios = {1, 1.39, 1.73, 2.17, 2.91, 3.63};

constexpr double sixth = 1.0 / 6.0;
constexpr double lnThousand = 6.907755;  // the envelope falls by 60 dB over Decay
constexpr double silenceLevel = 3e-5;
constexpr double longestVoiceSeconds = 14;
constexpr double fadeInSeconds = 0.0007;

struct SnareModel {
    double noiseGain;
    double bodyGain;
    bool clapGate;
};
constexpr std::array<SnareModel, 4> snareModels = {{
    {0.85, 0.25, false}, {1.05, 0.25, false}, {0.85, 0.4, false}, {0.85, 0.25, true}}};

struct ClapModel {
    double period;  // seconds between bursts
    double bursts;
};
constexpr std::array<ClapModel, 4> clapModels = {{{0.011, 3}, {0.009, 3}, {0.011, 3}, {0.014, 5}}};

inline double wrap(double cycles) { return cycles - std::floor(cycles); }

}  // namespace drums::voice
