#include "DemoGroove.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "parameters/Parameters.h"

namespace drums {

namespace {

constexpr std::uint32_t ticksPerQuarter = 480;
constexpr Tick ticksPerStep = ticksPerQuarter / 4;  // sixteenth notes
constexpr std::uint32_t tempo = 500000;            // 120 beats per minute

// One row per part, in part order; one character per sixteenth note:
// '.' rest, 'o' soft, 'x' normal, 'X' accent. '|' separates the bars and is
// not a step. The last step is the closing downbeat.
constexpr std::array<const char*, PartCount> pattern{
    "X.....x.x.......|X.....x...x.....|X.....x.x.......|X.....x...x..x..|X",  // KICK
    "....X.......X..o|....X.......X...|....X.......X..o|....X.......X...|.",  // SNARE
    "................|................|................|........XxX.....|.",  // TOM 1
    "................|................|................|...........xX...|.",  // TOM 2
    "................|................|................|.............XxX|.",  // TOM 3
    "x.o.x.o.x.o.x...|x.o.x.o.x.o.x.o.|................|x.o.x.o.........|.",  // CLOSED HH
    "..............x.|................|..............x.|................|.",  // OPEN HH
    "................|............X...|....x.......X...|....X...........|.",  // CLAP
    "X...............|................|X...............|................|X",  // CRASH
    "................|................|x.o.x.o.x.o.x.o.|................|.",  // RIDE
};

std::uint8_t velocity(char step)
{
    switch (step) {
    case 'o': return 70;
    case 'x': return 100;
    case 'X': return 127;
    default: return 0;
    }
}

}  // namespace

Song demoGroove()
{
    Song song;
    song.division.ticksPerQuarter = ticksPerQuarter;
    song.tempos.push_back({0, tempo});
    song.meters.push_back({0, 4, 4});
    for (std::size_t part = 0; part < pattern.size(); ++part) {
        Tick step = 0;
        for (const char* c = pattern[part]; *c != '\0'; ++c) {
            if (*c == '|') continue;
            if (const std::uint8_t v = velocity(*c))
                song.notes.push_back({step * ticksPerStep, 9, static_cast<std::uint8_t>(notes[part]), v});
            song.endTick = std::max(song.endTick, step * ticksPerStep);
            ++step;
        }
    }
    std::stable_sort(song.notes.begin(), song.notes.end(),
                     [](const NoteOn& a, const NoteOn& b) { return a.tick < b.tick; });
    return song;
}

}  // namespace drums
