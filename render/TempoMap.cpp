#include "TempoMap.h"

#include <algorithm>

namespace drums {

namespace {

constexpr std::uint32_t defaultMicrosecondsPerQuarter = 500000;  // 120 beats per minute

// A metrical tick lasts (microseconds per quarter) / (10^6 × ticks per quarter)
// seconds, so with units of 1 / (10^6 × ticks per quarter) s a tick is exactly
// the tempo value. A time-code tick lasts 1 / (fps × ticks per frame) s;
// 29.97 frames per second is 2997 / 100, hence 100 units per tick.
struct TimeBase {
    std::uint64_t unitsPerSecond;
    std::uint32_t unitsPerTick;  // time code only
};

TimeBase timeBase(const Division& division)
{
    if (!division.timeCode) return {1000000ull * division.ticksPerQuarter, 0};
    if (division.framesPerSecond == 29) return {2997ull * division.ticksPerFrame, 100};
    return {static_cast<std::uint64_t>(division.framesPerSecond) * division.ticksPerFrame, 1};
}

}  // namespace

TempoMap::TempoMap(const Song& song)
    : unitsPerSecond_(timeBase(song.division).unitsPerSecond),
      ticksPerQuarter_(song.division.ticksPerQuarter),
      timeCode_(song.division.timeCode)
{
    const std::uint32_t timeCodeUnits = timeBase(song.division).unitsPerTick;
    auto unitsPerTick = [&](std::uint32_t tempo) { return timeCode_ ? timeCodeUnits : tempo; };
    segments_.push_back({0, 0, unitsPerTick(defaultMicrosecondsPerQuarter), defaultMicrosecondsPerQuarter, 0.0});
    for (const TempoChange& change : song.tempos) {
        const Segment& last = segments_.back();
        const std::uint64_t units = last.units + (change.tick - last.tick) * last.unitsPerTick;
        const double seconds = static_cast<double>(units - last.units) / static_cast<double>(unitsPerSecond_);
        const double quarters = last.quarters + seconds * 1e6 / last.microsecondsPerQuarter;
        if (change.tick == last.tick)
            segments_.back() = {last.tick, last.units, unitsPerTick(change.microsecondsPerQuarter),
                                change.microsecondsPerQuarter, last.quarters};
        else
            segments_.push_back({change.tick, units, unitsPerTick(change.microsecondsPerQuarter),
                                 change.microsecondsPerQuarter, quarters});
    }
}

const TempoMap::Segment& TempoMap::segmentAt(Tick tick) const
{
    auto after = std::upper_bound(segments_.begin(), segments_.end(), tick,
                                  [](Tick t, const Segment& s) { return t < s.tick; });
    return *(after - 1);
}

std::uint64_t TempoMap::unitsAt(Tick tick) const
{
    const Segment& s = segmentAt(tick);
    return s.units + (tick - s.tick) * s.unitsPerTick;
}

std::uint64_t TempoMap::sampleAt(Tick tick, std::uint32_t sampleRate) const
{
    // units × rate / unitsPerSecond, split so that no product overflows.
    const std::uint64_t units = unitsAt(tick);
    const std::uint64_t whole = units / unitsPerSecond_;
    const std::uint64_t rest = units % unitsPerSecond_;
    return whole * sampleRate + (rest * sampleRate + unitsPerSecond_ / 2) / unitsPerSecond_;
}

double TempoMap::secondsAt(Tick tick) const
{
    return static_cast<double>(unitsAt(tick)) / static_cast<double>(unitsPerSecond_);
}

double TempoMap::tempoAt(Tick tick) const
{
    return 60e6 / segmentAt(tick).microsecondsPerQuarter;
}

std::vector<Tick> TempoMap::tempoChangeTicks() const
{
    std::vector<Tick> ticks;
    ticks.reserve(segments_.size());
    for (const Segment& s : segments_) ticks.push_back(s.tick);
    return ticks;
}

double TempoMap::quartersAt(Tick tick) const
{
    if (!timeCode_) return static_cast<double>(tick) / ticksPerQuarter_;
    const Segment& s = segmentAt(tick);
    const double seconds = static_cast<double>(unitsAt(tick) - s.units) / static_cast<double>(unitsPerSecond_);
    return s.quarters + seconds * 1e6 / s.microsecondsPerQuarter;
}

}  // namespace drums
