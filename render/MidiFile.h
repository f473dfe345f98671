// A Standard MIDI File reader for the renderer: formats 0 and 1, running
// status, tempo and time-signature meta events, note-ons on any channel.
// Every length is checked against the bytes that are really there, and sizes
// beyond what a song can sensibly need are refused, so a damaged or hostile
// file gives an error message and never a crash or a large allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace drums {

using Tick = std::uint64_t;

struct NoteOn {
    Tick tick;
    std::uint8_t channel;   // 0 to 15
    std::uint8_t pitch;     // 0 to 127
    std::uint8_t velocity;  // 1 to 127 (a velocity of 0 is a note-off and not kept)
};

struct TempoChange {
    Tick tick;
    std::uint32_t microsecondsPerQuarter;
};

struct TimeSignature {
    Tick tick;
    std::uint8_t numerator;
    std::uint8_t denominator;  // the note value itself: 4 for x/4
};

// How ticks become time. Metrical files count ticks per quarter note and
// follow the tempo map; time-code files count a fixed number of ticks per
// second (frames per second times ticks per frame) and ignore tempo.
struct Division {
    bool timeCode = false;
    std::uint32_t ticksPerQuarter = 480;  // metrical
    std::uint32_t framesPerSecond = 0;    // time code: 24, 25, 29 (29.97 drop frame) or 30
    std::uint32_t ticksPerFrame = 0;      // time code
};

// What the renderer plays from a file: all note-ons and all tempo and
// time-signature changes of all tracks, each list sorted by tick (events at
// the same tick keep the order of their tracks and of the file).
struct Song {
    std::uint16_t format = 0;
    Division division;
    std::vector<NoteOn> notes;
    std::vector<TempoChange> tempos;
    std::vector<TimeSignature> meters;
    Tick endTick = 0;  // the latest event of any track, end-of-track included
};

// Files above this size are refused before anything is read; drum parts
// are far smaller, and it bounds what a file can make the renderer allocate.
constexpr std::size_t maxMidiFileBytes = 4u << 20;

// Decodes a file image. On failure returns false with one English sentence
// in error; song is then left as it was.
bool parseMidi(const std::vector<std::uint8_t>& bytes, Song& song, std::string& error);

// Reads and decodes a file (at most maxMidiFileBytes).
bool loadMidiFile(const std::string& path, Song& song, std::string& error);

}  // namespace drums
