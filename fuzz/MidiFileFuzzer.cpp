// Any bytes as a MIDI file: parsing either fails with a sentence and leaves
// the song alone, or yields a song the renderer can play as it is: every list
// sorted by tick, channels, pitches, velocities, tempos and meters in range,
// no event after the end tick, and a tempo map that puts every tick of the
// song on a finite, non-negative and non-decreasing time, the sample it gives
// being the exact rounding of that time and no later than four hours.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "MidiFile.h"
#include "TempoMap.h"

using namespace drums;

namespace {

// Parses each input twice, into songs that start out with different contents, and checks the
// result in two stages. checkEvents tests the ranges and order of the fields; checkTiming then
// compares TempoMap with times that exactTimes works out separately in 128-bit integers. The
// stages must run in this order, because exactTimes divides by values derived from the division
// and walks the tempo list as sorted. Any broken rule aborts through fuzz::require, so later
// checks can rely on the earlier ones.
__extension__ typedef unsigned __int128 Wide;

constexpr double longestSongSeconds = 4 * 3600.0;
constexpr std::uint32_t sampleRates[] = {8000, 44100, 48000, 384000};

template <typename Event>
bool sortedWithin(const std::vector<Event>& events, Tick endTick)
{
    // Events may share a tick, and one exactly on the end tick is allowed; an empty list passes.
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i].tick > endTick) return false;
        if (i > 0 && events[i].tick < events[i - 1].tick) return false;
    }
    return true;
}

bool sameSong(const Song& a, const Song& b)
{
    auto sameNotes = [](const NoteOn& x, const NoteOn& y) {
        return x.tick == y.tick && x.channel == y.channel && x.pitch == y.pitch && x.velocity == y.velocity;
    };
    auto sameTempos = [](const TempoChange& x, const TempoChange& y) {
        return x.tick == y.tick && x.microsecondsPerQuarter == y.microsecondsPerQuarter;
    };
    auto sameMeters = [](const TimeSignature& x, const TimeSignature& y) {
        return x.tick == y.tick && x.numerator == y.numerator && x.denominator == y.denominator;
    };
    return a.format == b.format && a.division.timeCode == b.division.timeCode &&
           a.division.ticksPerQuarter == b.division.ticksPerQuarter &&
           a.division.framesPerSecond == b.division.framesPerSecond &&
           a.division.ticksPerFrame == b.division.ticksPerFrame && a.endTick == b.endTick &&
           std::equal(a.notes.begin(), a.notes.end(), b.notes.begin(), b.notes.end(), sameNotes) &&
           std::equal(a.tempos.begin(), a.tempos.end(), b.tempos.begin(), b.tempos.end(), sameTempos) &&
           std::equal(a.meters.begin(), a.meters.end(), b.meters.begin(), b.meters.end(), sameMeters);
}

void checkEvents(const Song& song)
{
    fuzz::require(song.format <= 1, "only formats 0 and 1 are accepted");
    const Division& d = song.division;
    // Only the fields of the division's own kind are checked: frames for time code, ticks per
    // quarter otherwise. Both lower bounds of 1 keep unitsPerSecond in exactTimes from being zero.
    if (d.timeCode)
        fuzz::require((d.framesPerSecond == 24 || d.framesPerSecond == 25 || d.framesPerSecond == 29 ||
                       d.framesPerSecond == 30) &&
                          d.ticksPerFrame >= 1 && d.ticksPerFrame <= 255,
                      "a time-code division has a known frame rate and some ticks per frame");
    else
        fuzz::require(d.ticksPerQuarter >= 1 && d.ticksPerQuarter <= 0x7FFF,
                      "a metrical division has 1 to 32767 ticks per quarter");
    fuzz::require(song.endTick < (Tick{1} << 32), "the end tick stays below 2^32");
    fuzz::require(sortedWithin(song.notes, song.endTick), "the notes are sorted and none is after the end tick");
    fuzz::require(sortedWithin(song.tempos, song.endTick), "the tempos are sorted and none is after the end tick");
    fuzz::require(sortedWithin(song.meters, song.endTick), "the meters are sorted and none is after the end tick");
    for (const NoteOn& n : song.notes)
        fuzz::require(n.channel < 16 && n.pitch < 128 && n.velocity >= 1 && n.velocity < 128,
                      "a note has a channel, a pitch and a non-zero velocity in range");
    for (const TempoChange& t : song.tempos)
        fuzz::require(t.microsecondsPerQuarter >= 1 && t.microsecondsPerQuarter < (1u << 24),
                      "a tempo is 1 to 2^24 - 1 microseconds per quarter");
    // A power of two has a single bit set, so and-ing it with itself less one gives 0: 8 & 7 is 0,
    // whereas 6 & 5 is 4.
    for (const TimeSignature& m : song.meters)
        fuzz::require(m.numerator >= 1 && m.denominator >= 1 && m.denominator <= 128 &&
                          (m.denominator & (m.denominator - 1)) == 0,
                      "a time signature has a numerator and a power-of-two denominator");
}

// Every tick the renderer asks the tempo map about, ascending and unique.
std::vector<Tick> ticksOfSong(const Song& song)
{
    // Tick 0 and the end tick are present even for a song without events, so the timing checks
    // always have something to test.
    std::vector<Tick> ticks{0, song.endTick};
    for (const NoteOn& n : song.notes) ticks.push_back(n.tick);
    for (const TimeSignature& m : song.meters) ticks.push_back(m.tick);
    for (const TempoChange& t : song.tempos) {
        ticks.push_back(t.tick);
        // The neighbours of a tempo change show an off-by-one in where it takes effect. The two
        // conditions keep them between 0 and the end tick, beyond which the four-hour limit is not
        // promised.
        if (t.tick > 0) ticks.push_back(t.tick - 1);
        if (t.tick < song.endTick) ticks.push_back(t.tick + 1);
    }
    std::sort(ticks.begin(), ticks.end());
    // std::unique removes only adjacent repeats, so the sort has to come first.
    ticks.erase(std::unique(ticks.begin(), ticks.end()), ticks.end());
    return ticks;
}

// The time of each tick (ascending) worked out from the song alone, in wide
// integers: units of 1 / unitsPerSecond s.
struct ExactTimes {
    Wide unitsPerSecond;
    // units[i] is the time of ticks[i] in the list passed to exactTimes.
    std::vector<Wide> units;
};

ExactTimes exactTimes(const Song& song, const std::vector<Tick>& ticks)
{
    const Division& d = song.division;
    ExactTimes exact{};
    if (d.timeCode) {
        // A tick lasts 1 / (fps × ticks per frame) s, 29 standing for 29.97 fps.
        const bool dropFrame = d.framesPerSecond == 29;
        // The factor 100 keeps 29.97 whole. At 25 frames of 40 ticks there are 2500 x 40 = 100000
        // units per second and a tick is 100 units, or 1 ms. Tempo changes play no part in this
        // branch.
        exact.unitsPerSecond = Wide{dropFrame ? 2997u : d.framesPerSecond * 100u} * d.ticksPerFrame;
        for (Tick tick : ticks) exact.units.push_back(Wide{tick} * 100);
        return exact;
    }
    // A tick lasts tempo / (10^6 × ticks per quarter) s; the tempo in effect
    // is the last change at or before the tick (several at one tick: the last).
    exact.unitsPerSecond = Wide{1000000} * d.ticksPerQuarter;
    // next is the first change not yet applied, and unitsAtFrom the time at tick from, where the
    // current tempo began. As the ticks ascend, one pass over the tempos serves them all.
    std::size_t next = 0;
    Tick from = 0;
    Wide unitsAtFrom = 0;
    // A MIDI file without a tempo event runs at 120 beats per minute, which is 500000 microseconds
    // per quarter.
    std::uint32_t tempo = 500000;
    for (Tick tick : ticks) {
        while (next < song.tempos.size() && song.tempos[next].tick <= tick) {
            // Closes the stretch at the old tempo before switching. At 480 ticks per quarter with
            // a change from 500000 to 400000 at tick 480, tick 960 gets 240000000 + 192000000 =
            // 432000000 units of 1/480000000 s, or 0.9 s. A second change at the same tick adds
            // nothing and simply replaces the tempo.
            unitsAtFrom += Wide{song.tempos[next].tick - from} * tempo;
            from = song.tempos[next].tick;
            tempo = song.tempos[next].microsecondsPerQuarter;
            ++next;
        }
        exact.units.push_back(unitsAtFrom + Wide{tick - from} * tempo);
    }
    return exact;
}

void checkTiming(const Song& song)
{
    const TempoMap map(song);
    const std::vector<Tick> ticks = ticksOfSong(song);
    const ExactTimes exact = exactTimes(song, ticks);

    // Starting from zero lets the first tick pass the comparisons with a previous one.
    double lastSeconds = 0;
    double lastQuarters = 0;
    double lastBpm = 0;
    std::vector<std::uint64_t> lastSample(std::size(sampleRates), 0);
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        const Tick tick = ticks[i];
        const double seconds = map.secondsAt(tick);
        fuzz::require(std::isfinite(seconds) && seconds >= 0, "a tick falls on a finite, non-negative time");
        fuzz::require(seconds >= lastSeconds, "later ticks do not fall on earlier times");
        fuzz::require(seconds <= longestSongSeconds, "no tick of an accepted song is later than four hours");
        const double exactSeconds =
            static_cast<double>(exact.units[i]) / static_cast<double>(exact.unitsPerSecond);
        // The tolerance is 1 ns up to one second and relative beyond it, about 14 microseconds at
        // four hours, which leaves room for rounding in the doubles.
        fuzz::require(std::fabs(seconds - exactSeconds) <= 1e-9 * std::max(1.0, exactSeconds),
                      "the time of a tick follows the tempo changes before it");

        const double bpm = map.tempoAt(tick);
        fuzz::require(std::isfinite(bpm) && bpm > 0, "the tempo at a tick is finite and positive");
        const double quarters = map.quartersAt(tick);
        fuzz::require(std::isfinite(quarters) && quarters >= 0, "a tick falls on a finite, non-negative quarter");
        fuzz::require(quarters >= lastQuarters, "later ticks do not fall on earlier quarters");
        // Every tempo change is itself in ticks, so none can hide between two neighbours of equal
        // tempo. At 120 beats per minute, 0.25 s must then add 0.5 quarters. Pairs whose tempo
        // differs are skipped.
        if (i > 0 && lastBpm == bpm) {
            // Within one tempo, quarters advance at the tempo in beats per minute.
            const double expected = lastQuarters + (seconds - lastSeconds) * bpm / 60.0;
            fuzz::require(std::fabs(quarters - expected) <= 1e-6 * std::max(1.0, quarters),
                          "quarters advance with the time at the tempo in effect");
        }

        for (std::size_t r = 0; r < std::size(sampleRates); ++r) {
            const std::uint64_t sample = map.sampleAt(tick, sampleRates[r]);
            // Adding half the divisor makes the integer division round to nearest, an exact half
            // going up: 500 units of 1/100000 s at 44100 Hz are 220.5 samples and give 221. The
            // product needs the wide type, as four hours at the finest division and 384000 Hz
            // exceed 64 bits.
            const Wide rounded =
                (exact.units[i] * sampleRates[r] + exact.unitsPerSecond / 2) / exact.unitsPerSecond;
            fuzz::require(Wide{sample} == rounded, "a tick falls on the nearest sample to its exact time");
            fuzz::require(sample >= lastSample[r], "later ticks do not fall on earlier samples");
            lastSample[r] = sample;
        }
        // Updated last, since all the checks above compare with the previous tick.
        lastSeconds = seconds;
        lastQuarters = quarters;
        lastBpm = bpm;
    }

    const std::vector<Tick> changes = map.tempoChangeTicks();
    fuzz::require(!changes.empty() && changes.front() == 0, "the tempo map starts at tick 0");
    // Strictly ascending, so several changes at one tick of the file must appear here once.
    for (std::size_t i = 1; i < changes.size(); ++i)
        fuzz::require(changes[i] > changes[i - 1] && changes[i] <= song.endTick,
                      "the tempo changes are ascending, one per tick, and within the song");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::uint8_t> bytes(data, data + size);
    Song song;
    // The song starts with a note in it, so that a refused parse that clears or partly fills it is
    // noticed.
    song.notes.push_back({7, 1, 2, 3});
    const Song before = song;
    // The text lacks a full stop, so a refusal that forgets to set its own message fails the check
    // below, as does an acceptance that forgets to clear it.
    std::string error = "stale";
    if (!parseMidi(bytes, song, error)) {
        fuzz::require(!error.empty() && error.back() == '.', "a refused file is explained in a sentence");
        fuzz::require(sameSong(song, before), "a refused file leaves the song alone");
        return 0;
    }
    fuzz::require(error.empty(), "an accepted file has no message");
    checkEvents(song);
    Song again;
    // A different leftover from the one in the first song: if parsing added to old contents
    // instead of replacing them, the two results would differ.
    again.tempos.push_back({1, 2});
    fuzz::require(parseMidi(bytes, again, error) && sameSong(again, song),
                  "what a file yields depends on its bytes alone, not on the song parsed into");
    checkTiming(song);
    return 0;
}
