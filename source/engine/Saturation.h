// The soft clip both the overdrive and the master output use.
#pragma once

#include <cmath>

namespace drums {

// tanh(±0) is ±0 exactly, so silence takes no library call, with
// bit-identical results.
inline double saturate(double x) { return x == 0.0 ? x : std::tanh(x); }

}  // namespace drums
