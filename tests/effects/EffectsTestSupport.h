// Parameter blocks and signal helpers shared by the effect tests.
#pragma once

#include "parameters/Parameters.h"

#include <array>
#include <functional>
#include <utility>
#include <vector>

namespace drums::test {

using PartValues = std::array<double, FieldCount>;
using Overrides = std::vector<std::pair<Field, double>>;

// The part's default plain values with some fields replaced.
PartValues partValues(int part, const Overrides& overrides = {});

// Overrides that switch every insert of the chain off.
Overrides allInsertsOff();
Overrides operator+(Overrides a, const Overrides& b);

using Signal = std::function<double(int)>;
Signal sine(double frequency, double amplitude, double sampleRate);
Signal constant(double value);
Signal impulse();
Signal noise(double amplitude);

// Runs `process` for n samples, feeding it signal(i), and collects its results.
template <typename Result, typename Process>
std::vector<Result> run(int n, const Signal& signal, Process&& process)
{
    std::vector<Result> out;
    out.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) out.push_back(process(signal(i)));
    return out;
}

// Root mean square of samples [from, to).
double rms(const std::vector<double>& x, std::size_t from, std::size_t to);

}  // namespace drums::test
