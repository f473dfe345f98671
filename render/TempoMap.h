// The timing of a song: where each tick falls in seconds and samples, and
// which tempo is in effect. Positions are computed in
// exact integer arithmetic, so a note lands on the same sample whatever the
// block size or the order of the calls.
#pragma once

#include <cstdint>
#include <vector>

#include "MidiFile.h"

namespace drums {

class TempoMap {
public:
    explicit TempoMap(const Song& song);

    // The sample at which a tick falls, rounded to the nearest sample.
    std::uint64_t sampleAt(Tick tick, std::uint32_t sampleRate) const;
    double secondsAt(Tick tick) const;

    // Beats per minute at a tick (the last tempo change at or before it;
    // 120 before the first). Time-code files keep their tempo events here
    // only for the host's transport display.
    double tempoAt(Tick tick) const;

    // The ticks at which the tempo changes (the first change at tick 0 included).
    std::vector<Tick> tempoChangeTicks() const;

    // Quarter notes from the start of the song to a tick.
    double quartersAt(Tick tick) const;

private:
    struct Segment {
        Tick tick;                     // first tick of the segment
        std::uint64_t units;           // time of that tick in units
        std::uint32_t unitsPerTick;
        std::uint32_t microsecondsPerQuarter;
        double quarters;               // quarter notes up to that tick
    };
    const Segment& segmentAt(Tick tick) const;
    std::uint64_t unitsAt(Tick tick) const;

    std::uint64_t unitsPerSecond_;
    std::uint32_t ticksPerQuarter_;
    bool timeCode_;
    std::vector<Segment> segments_;
};

}  // namespace drums
