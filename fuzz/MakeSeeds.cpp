// Writes a small seed corpus for each fuzz target: valid kits, processor
// states, controller states made by the code under test itself, typed value
// texts, and MIDI files that the reader accepts.
//   make_seeds FOLDER   ->  FOLDER/decode_preset, FOLDER/parse_value, FOLDER/read_state,
//                           FOLDER/controller_state, FOLDER/midi_file
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "MidiFile.h"
#include "Plugin/Controller.h"
#include "Plugin/StateStream.h"
#include "SmfBuilder.h"
#include "UserPresets/UserPreset.h"
#include "factory_kits/FactoryKits.h"
#include "public.sdk/source/common/memorystream.h"

using namespace drums;
namespace fs = std::filesystem;

namespace {

// Builds inputs in memory and writes them into one subfolder per fuzz target. Kits, processor
// states, controller states and MIDI files pass through the program's own encoder, writer or
// parser first, and the first refusal ends the run, because main chains the groups with &&. The
// typed texts and the hand-laid count0 state are written without such a check. Every file goes
// through writeSeed, which reports a failed write on stderr without changing the exit code. Names
// carry a running index, so a second run overwrites the files of the first.
void writeSeed(const fs::path& file, const void* data, std::size_t size)
{
    // An existing folder is no error here, so every seed can make this call; a folder that cannot
    // be created throws.
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    // A failed open leaves the stream in a failed state and turns the write into a no-op, so this
    // one test covers both.
    if (!out) std::fprintf(stderr, "cannot write %s\n", file.string().c_str());
}

void writeStream(const fs::path& file, Steinberg::MemoryStream& stream)
{
    writeSeed(file, stream.getData(), static_cast<std::size_t>(stream.getSize()));
}

bool kitSeeds(const fs::path& folder)
{
    const UserPreset kits[] = {
        {"My Kit", presets()[5].values},
        {"Caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9D\x84\x9E", defaults()},
        {std::string(512, 'k'), presets()[19].values},
    };
    int index = 0;
    for (const UserPreset& kit : kits) {
        std::vector<unsigned char> bytes;
        std::string message;
        if (!encodePreset(kit, bytes, message)) return false;
        writeSeed(folder / ("kit" + std::to_string(index++) + ".drumkit"), bytes.data(), bytes.size());
    }
    return true;
}

bool processorStateSeeds(const fs::path& folder)
{
    // A copy, so that setting Bypass leaves the factory kit itself unchanged.
    SoundValues bypassed = presets()[3].values;
    bypassed[Bypass] = 1;
    int index = 0;
    const SoundValues* const states[] = {&defaults(), &bypassed};
    for (const SoundValues* values : states) {
        Steinberg::MemoryStream stream;
        if (!writeState(&stream, *values)) return false;
        writeStream(folder / ("state" + std::to_string(index++)), stream);
    }
    const unsigned char countZero[12] = {0x35, 0x52, 0x54, 0x56, 1, 0, 0, 0, 0, 0, 0, 0};
    writeSeed(folder / "count0", countZero, sizeof countZero);
    return true;
}

bool controllerStateSeeds(const fs::path& folder)
{
    // The false makes the pointer take over the reference that new created instead of adding one,
    // so the controller is released on return.
    Steinberg::IPtr<Controller> controller(new Controller, false);
    Steinberg::MemoryStream none;
    if (controller->getState(&none) != Steinberg::kResultOk) return false;
    // This state has to be taken before rememberUserPreset, since the same controller serves both
    // seeds.
    writeStream(folder / "no-kit", none);
    controller->rememberUserPreset(UserPreset{"Remembered", presets()[11].values});
    Steinberg::MemoryStream remembered;
    if (controller->getState(&remembered) != Steinberg::kResultOk) return false;
    writeStream(folder / "kit", remembered);
    return true;
}

// Typed values: plain numbers, units, exponents, out-of-range and refused words.
bool typedTextSeeds(const fs::path& folder)
{
    const char* const texts[] = {"650 ms", " -2.5e1 dB", "+.5", "1e-400", "1e400", "inf", "nan(1)", "35 L", "0x10"};
    int index = 0;
    // strlen leaves out the terminating zero, so the file holds just the characters.
    for (const char* text : texts) writeSeed(folder / ("text" + std::to_string(index++)), text, std::strlen(text));
    return true;
}

// MIDI files: both formats, running status across meta and system exclusive
// events, note-offs, tempo and meter changes, an unknown chunk, a track
// without its end event, the time-code divisions, and the limits: 2^32 - 16
// ticks at the fastest tempo, four hours at the finest division.
bool midiSeeds(const fs::path& folder)
{
    using test::Track;
    Track groove;
    groove.tempo(0, 500000)
        .event(0, {0xFF, 0x58, 4, 4, 2, 24, 8})
        .noteOn(0, 9, 36, 100)
        .event(120, {42, 80})
        .event(0, {0xF0, 3, 0x7E, 0x7F, 0xF7})
        .event(0, {0xFF, 0x01, 2, 'h', 'i'})
        .event(120, {38, 110})
        .event(0, {0x89, 36, 0})
        .event(0, {0xB9, 7, 100})
        .event(0, {0xC9, 1})
        .event(0, {0xE9, 0, 64})
        .noteOn(240, 9, 42, 0)
        .tempo(0, 400000)
        .end(480);
    Track tempoTrack;
    tempoTrack.tempo(0, 600000).event(0, {0xFF, 0x58, 4, 7, 3, 24, 8}).tempo(1920, 300000).end();
    Track drums;
    drums.noteOn(0, 9, 36, 127).noteOn(480, 9, 38, 1).event(0, {0xF7, 1, 0x42}).noteOn(1440, 0, 46, 64).end();
    Track unended;
    unended.noteOn(960, 15, 49, 90);
    // The 3 counts the track chunks only; the XFIH chunk between them is not included.
    test::Bytes withChunk = test::header(1, 3, 96);
    test::append(withChunk, tempoTrack.chunk());
    test::append(withChunk, test::chunk("XFIH", {1, 2, 3}));
    test::append(withChunk, drums.chunk());
    test::append(withChunk, unended.chunk());
    Track seconds;
    seconds.tempo(0, 1000000).noteOn(0, 9, 36, 100).noteOn(500, 9, 38, 100).end(500);
    Track manyTicks;
    manyTicks.tempo(0, 1);
    // 0x0FFFFFFF is the largest delta a MIDI file can hold, so 2^32 - 16 ticks take 16 events. At
    // 1 microsecond per quarter and 32767 ticks per quarter they last only about 0.13 s.
    for (int i = 0; i < 16; ++i) manyTicks.noteOn(0x0FFFFFFF, 9, 36, 100);
    manyTicks.end();
    // With quarters of one second, 32767 x 7200 = 235922400 ticks are two hours. That fits in one
    // delta (below 2^28) while four hours would not, hence a note halfway and the end another two
    // hours on.
    const std::uint32_t twoHours = 0x7FFFu * 7200;
    Track fourHours;
    fourHours.tempo(0, 1000000).noteOn(twoHours, 9, 36, 100).end(twoHours);
    const test::Bytes files[] = {
        test::smf(0, 480, {groove}),
        withChunk,
        test::smf(0, 0xE728, {seconds}),  // 25 frames per second of 40 ticks
        test::smf(0, 0xE364, {seconds}),  // 29.97 frames per second of 100 ticks
        test::smf(0, 0x7FFF, {manyTicks}),
        test::smf(0, 0x7FFF, {fourHours}),
    };
    int index = 0;
    for (const test::Bytes& file : files) {
        Song song;
        std::string error;
        // Parsing serves only as the acceptance check; the song is dropped and the original bytes
        // are written.
        if (!parseMidi(file, song, error)) return false;
        writeSeed(folder / ("song" + std::to_string(index++) + ".mid"), file.data(), file.size());
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds FOLDER\n");
        // Exit code 2 means wrong usage, 1 a refused seed.
        return 2;
    }
    const fs::path folder = argv[1];
    const bool made = kitSeeds(folder / "decode_preset") && typedTextSeeds(folder / "parse_value") &&
                      processorStateSeeds(folder / "read_state") &&
                      controllerStateSeeds(folder / "controller_state") && midiSeeds(folder / "midi_file");
    if (!made) std::fprintf(stderr, "make_seeds: the code under test refused a seed\n");
    return made ? 0 : 1;
}
