#include "EffectsTestSupport.h"

#include <cmath>
#include <cstdint>

namespace drums::test {

PartValues partValues(int part, const Overrides& overrides)
{
    PartValues values{};
    for (int f = 0; f < FieldCount; ++f) {
        const ParamId id = paramId(part, static_cast<Field>(f));
        values[static_cast<std::size_t>(f)] = plain(id, defaults()[id]);
    }
    for (const auto& [field, value] : overrides) values[field] = value;
    return values;
}

Overrides allInsertsOff()
{
    return {{EqEnable, 0}, {OverdriveEnable, 0}, {CompEnable, 0}, {FilterMode, 0}};
}

Overrides operator+(Overrides a, const Overrides& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Signal sine(double frequency, double amplitude, double sampleRate)
{
    return [=](int i) { return amplitude * std::sin(2.0 * 3.14159265358979323846 * frequency * i / sampleRate); };
}

Signal constant(double value)
{
    return [=](int) { return value; };
}

Signal impulse()
{
    return [](int i) { return i == 0 ? 1.0 : 0.0; };
}

Signal noise(double amplitude)
{
    // A fixed generator per signal, so that every run sees the same samples.
    return [amplitude, state = std::uint32_t{12345}](int) mutable {
        state = state * 1664525u + 1013904223u;
        return amplitude * (static_cast<double>(state) / 4294967296.0 * 2.0 - 1.0);
    };
}

double rms(const std::vector<double>& x, std::size_t from, std::size_t to)
{
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += x[i] * x[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

}  // namespace drums::test
