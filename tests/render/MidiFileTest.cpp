#include "MidiFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "DemoGroove.h"
#include "SmfBuilder.h"
#include "TempoMap.h"
#include "parameters/Parameters.h"

namespace drums {
namespace {

using test::Bytes;
using test::Track;

Song parsed(const Bytes& bytes)
{
    Song song;
    std::string error;
    EXPECT_TRUE(parseMidi(bytes, song, error)) << error;
    EXPECT_EQ(error, "");
    return song;
}

struct ExpectedNote {
    Tick tick;
    int channel;
    int pitch;
    int velocity;
};

void expectNotes(const Song& song, const std::vector<ExpectedNote>& expected)
{
    ASSERT_EQ(song.notes.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(song.notes[i].tick, expected[i].tick) << i;
        EXPECT_EQ(song.notes[i].channel, expected[i].channel) << i;
        EXPECT_EQ(song.notes[i].pitch, expected[i].pitch) << i;
        EXPECT_EQ(song.notes[i].velocity, expected[i].velocity) << i;
    }
}

TEST(MidiFile, FormatZeroWithRunningStatusAndEveryChannelMessage)
{
    Track track;
    track.noteOn(0, 9, 36, 100)
        .event(10, {38, 90})         // running status: another note-on
        .event(0, {42, 0})           // velocity 0: a note-off, not kept
        .event(5, {0x80, 36, 64})    // note-off
        .event(0, {0xC3, 5})         // program change: one data byte
        .event(0, {7})               // running status with one data byte
        .event(0, {0xB0, 123, 0})    // controller
        .event(0, {0xE0, 0, 64})     // pitch bend
        .event(0, {0xF0, 2, 1, 0xF7})  // system exclusive, skipped
        .event(0, {0xFF, 0x01, 3, 'a', 'b', 'c'})  // text meta event
        .event(1, {0x9F, 51, 127})   // channel 16
        .event(2, {50, 1})           // running status after meta and sysex
        .end(3);
    const Song song = parsed(test::smf(0, 96, {track}));
    EXPECT_EQ(song.format, 0);
    EXPECT_FALSE(song.division.timeCode);
    EXPECT_EQ(song.division.ticksPerQuarter, 96u);
    expectNotes(song, {{0, 9, 36, 100}, {10, 9, 38, 90}, {16, 15, 51, 127}, {18, 15, 50, 1}});
    EXPECT_EQ(song.endTick, 21u);
}

TEST(MidiFile, FormatOneMergesTracksInTickOrderKeepingTrackOrderAtEqualTicks)
{
    Track tempoTrack;
    tempoTrack.tempo(0, 600000).event(0, {0xFF, 0x58, 4, 3, 3, 24, 8}).tempo(480, 400000).end(0);
    Track drums;
    drums.noteOn(0, 9, 36, 100).noteOn(480, 9, 38, 100).end(960);
    Track more;
    more.noteOn(240, 0, 42, 80).noteOn(240, 0, 46, 70).end(0);
    const Song song = parsed(test::smf(1, 480, {tempoTrack, drums, more}));
    EXPECT_EQ(song.format, 1);
    expectNotes(song, {{0, 9, 36, 100}, {240, 0, 42, 80}, {480, 9, 38, 100}, {480, 0, 46, 70}});
    ASSERT_EQ(song.tempos.size(), 2u);
    EXPECT_EQ(song.tempos[0].tick, 0u);
    EXPECT_EQ(song.tempos[0].microsecondsPerQuarter, 600000u);
    EXPECT_EQ(song.tempos[1].tick, 480u);
    EXPECT_EQ(song.tempos[1].microsecondsPerQuarter, 400000u);
    ASSERT_EQ(song.meters.size(), 1u);
    EXPECT_EQ(song.meters[0].numerator, 3);
    EXPECT_EQ(song.meters[0].denominator, 8);
    EXPECT_EQ(song.endTick, 1440u);
}

TEST(MidiFile, UnknownChunksAreSkippedAndTrailingBytesAfterEndOfTrackIgnored)
{
    Track track;
    track.noteOn(0, 0, 36, 100).end(4).raw({0x00, 0x90});  // garbage after the end
    Track unended;
    unended.noteOn(7, 0, 38, 100);  // no end-of-track event: the chunk end ends it
    Bytes file = test::header(1, 2, 480);
    test::append(file, test::chunk("XFIH", {1, 2, 3}));
    test::append(file, track.chunk());
    test::append(file, unended.chunk());
    const Song song = parsed(file);
    expectNotes(song, {{0, 0, 36, 100}, {7, 0, 38, 100}});
    EXPECT_EQ(song.endTick, 7u);
}

TEST(MidiFile, LongerHeaderChunkIsAccepted)
{
    Bytes body{0, 0, 0, 1, 0, 96, 0xAA, 0xBB};
    Bytes file = test::chunk("MThd", body);
    Track track;
    track.noteOn(3, 0, 36, 1).end();
    test::append(file, track.chunk());
    expectNotes(parsed(file), {{3, 0, 36, 1}});
}

struct BrokenCase {
    const char* what;
    Bytes file;
    const char* message;
};

Bytes oneTrack(const Track& track, std::uint16_t division = 480) { return test::smf(0, division, {track}); }

std::vector<BrokenCase> brokenFiles()
{
    Bytes unterminatedTrack = test::header(0, 1, 480);
    test::append(unterminatedTrack, test::chunk("MTrk", Track().noteOn(0, 0, 36, 1).bytes(), 4000));
    Bytes hugeHeader = test::chunk("MThd", {0, 0, 0, 1, 0, 96}, 0xFFFFFFF0ll);
    Bytes shortHeaderChunk = test::chunk("MThd", {0, 0, 0, 1});
    Bytes cutHeader = test::header(0, 1, 480);
    cutHeader.resize(10);
    Bytes cutSecondChunk = test::smf(1, 480, {Track().end(), Track().end()});
    cutSecondChunk.resize(cutSecondChunk.size() - 6);  // of the second track, its type and half its length remain
    Track tooManyTicks;
    for (int i = 0; i < 17; ++i) tooManyTicks.noteOn(0x0FFFFFFF, 0, 36, 1);
    return {
        {"empty file", {}, "This is not a Standard MIDI File."},
        {"wrong magic", test::chunk("RIFF", {0, 0, 0, 1, 0, 96}), "This is not a Standard MIDI File."},
        {"header cut short", cutHeader, "chunk is longer than the rest of the file"},
        {"header length beyond the file", hugeHeader, "chunk is longer than the rest of the file"},
        {"header chunk too short", shortHeaderChunk, "header is too short"},
        {"track length beyond the file", unterminatedTrack, "chunk is longer than the rest of the file"},
        {"fewer tracks than announced", test::header(1, 2, 480), "fewer tracks than its header announces"},
        {"chunk type and length cut short", cutSecondChunk, "truncated in a chunk header"},
        {"format 2", test::smf(2, 480, {Track().end()}), "Only MIDI files of format 0 and 1"},
        {"format 0 with two tracks", test::smf(0, 480, {Track().end(), Track().end()}), "exactly one track"},
        {"no tracks", test::header(1, 0, 480), "holds no tracks"},
        {"zero division", oneTrack(Track().end(), 0), "zero ticks per quarter"},
        {"bad time-code rate", oneTrack(Track().end(), 0xE028), "invalid time-code division"},
        {"note-on cut short", oneTrack(Track().raw({0x00, 0x90, 36})), "truncated in a track"},
        {"meta length beyond the track", oneTrack(Track().raw({0x00, 0xFF, 0x01, 0x8F, 0xFF, 0xFF, 0x7F, 1})),
         "truncated in a track"},
        {"sysex length beyond the track", oneTrack(Track().raw({0x00, 0xF0, 0x40, 1, 2})), "truncated in a track"},
        {"five-byte delta time", oneTrack(Track().raw({0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 36, 1})),
         "longer than four bytes"},
        {"data without status", oneTrack(Track().event(0, {36, 100})), "without a status byte"},
        {"status where data belongs", oneTrack(Track().event(0, {0x90, 0x80, 100})), "status byte where a data byte"},
        {"system common message", oneTrack(Track().event(0, {0xF2, 0, 0})), "does not belong in a file"},
        {"tempo of the wrong length", oneTrack(Track().event(0, {0xFF, 0x51, 2, 1, 1})), "tempo event of the wrong length"},
        {"tempo of zero", oneTrack(Track().tempo(0, 0)), "tempo of zero"},
        {"time signature of the wrong length", oneTrack(Track().event(0, {0xFF, 0x58, 2, 4, 2})),
         "time signature event of the wrong length"},
        {"time signature 4/2^9", oneTrack(Track().event(0, {0xFF, 0x58, 4, 4, 9, 24, 8})), "invalid time signature"},
        {"more than 2^32 ticks", oneTrack(tooManyTicks), "more than 2^32 ticks"},
        {"longer than four hours", oneTrack(Track().tempo(0, 0xFFFFFF).end(1000), 1), "more than four hours"},
    };
}

TEST(MidiFile, DamagedFilesAreRefusedWithAMessageAndLeaveTheSongAlone)
{
    for (const BrokenCase& c : brokenFiles()) {
        Song song;
        song.notes.push_back({5, 1, 2, 3});
        std::string error;
        EXPECT_FALSE(parseMidi(c.file, song, error)) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
        ASSERT_EQ(song.notes.size(), 1u) << c.what;
        EXPECT_EQ(song.notes[0].tick, 5u) << c.what;
    }
}

TEST(MidiFile, EveryTruncationOfAValidFileIsRefusedCleanly)
{
    Track tempoTrack;
    tempoTrack.tempo(0, 500000).end();
    Track notesTrack;
    notesTrack.noteOn(0, 9, 36, 100).event(96, {38, 100}).event(0, {0xF0, 1, 0xF7}).end(10);
    const Bytes file = test::smf(1, 96, {tempoTrack, notesTrack});
    for (std::size_t size = 0; size < file.size(); ++size) {
        Song song;
        std::string error;
        EXPECT_FALSE(parseMidi(Bytes(file.begin(), file.begin() + static_cast<long>(size)), song, error)) << size;
        EXPECT_FALSE(error.empty()) << size;
    }
}

struct TimingCase {
    Tick tick;
    std::uint32_t sampleRate;
    std::uint64_t sample;
};

TEST(TempoMap, TicksFallOnTheSampleTheTempoMapGives)
{
    // 480 ticks per quarter; 120 beats per minute for two quarters (1 s),
    // then 60 beats per minute (one quarter per second).
    Track track;
    track.tempo(0, 500000).tempo(960, 1000000).end(960);
    const Song song = parsed(oneTrack(track));
    const TempoMap map(song);
    const TimingCase cases[] = {
        {0, 44100, 0},         {960, 44100, 44100},   {1440, 44100, 88200},  {1440, 96000, 192000},
        {1, 44100, 46},        // 1/960 s = 45.94 samples
        {961, 96000, 96200},   // 1 s + 1/480 s
        {481, 44100, 22096},   // 0.5 s + 1/960 s = 22095.94 samples
    };
    for (const TimingCase& c : cases) EXPECT_EQ(map.sampleAt(c.tick, c.sampleRate), c.sample) << c.tick;
    EXPECT_DOUBLE_EQ(map.secondsAt(1440), 2.0);
    EXPECT_DOUBLE_EQ(map.tempoAt(959), 120.0);
    EXPECT_DOUBLE_EQ(map.tempoAt(960), 60.0);
    EXPECT_DOUBLE_EQ(map.quartersAt(1440), 3.0);
    EXPECT_EQ(map.tempoChangeTicks(), (std::vector<Tick>{0, 960}));
}

TEST(TempoMap, TheLongestSongAtTheFinestDivisionAndHighestRateStaysExact)
{
    // 32767 ticks per quarter at 60 beats per minute for four hours: the
    // tick's time in units times 384000 Hz does not fit 64 bits.
    const std::uint32_t half = 32767u * 7200;
    Track track;
    track.tempo(0, 1000000).noteOn(half, 9, 36, 100).end(half);
    const Song song = parsed(oneTrack(track, 0x7FFF));
    const TempoMap map(song);
    const TimingCase cases[] = {
        {1, 384000, 12},                          // 11.72 samples
        {2u * half, 384000, 5529600000ull},       // 14400 s
        {2u * half - 1, 384000, 5529599988ull},   // 14400 s - 11.72 samples
        {half, 44100, 317520000ull},              // 7200 s
    };
    for (const TimingCase& c : cases) EXPECT_EQ(map.sampleAt(c.tick, c.sampleRate), c.sample) << c.tick;
    EXPECT_DOUBLE_EQ(map.secondsAt(song.endTick), 14400.0);
}

TEST(TempoMap, WithoutTempoEventsTheTempoIs120)
{
    const Song song = parsed(oneTrack(Track().noteOn(480, 0, 36, 1).end()));
    const TempoMap map(song);
    EXPECT_EQ(map.sampleAt(480, 48000), 24000u);
    EXPECT_DOUBLE_EQ(map.tempoAt(0), 120.0);
}

TEST(TempoMap, TimeCodeDivisionsIgnoreTheTempo)
{
    // 25 frames per second of 40 ticks: 1000 ticks per second.
    const Song pal = parsed(oneTrack(Track().tempo(0, 1000000).end(500), 0xE728));
    EXPECT_TRUE(pal.division.timeCode);
    EXPECT_EQ(TempoMap(pal).sampleAt(500, 48000), 24000u);
    // 29.97 frames per second (drop frame) of 100 ticks: 2997 ticks per second.
    const Song ntsc = parsed(oneTrack(Track().end(2997), 0xE364));
    EXPECT_EQ(TempoMap(ntsc).sampleAt(2997, 44100), 44100u);
    EXPECT_EQ(TempoMap(ntsc).sampleAt(1, 44100), 15u);  // 14.71 samples
}

class MidiFileOnDisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = std::filesystem::temp_directory_path() /
                 ("veltrane-midi-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::filesystem::path folder;
};

TEST_F(MidiFileOnDisk, ReadsAFileAndRefusesMissingAndOversizedOnes)
{
    const auto good = folder / "good.mid";
    const Bytes bytes = oneTrack(Track().noteOn(0, 0, 36, 1).end());
    std::ofstream(good, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    Song song;
    std::string error;
    EXPECT_TRUE(loadMidiFile(good.string(), song, error)) << error;
    EXPECT_EQ(song.notes.size(), 1u);

    EXPECT_FALSE(loadMidiFile((folder / "missing.mid").string(), song, error));
    EXPECT_NE(error.find("Cannot open the MIDI file"), std::string::npos) << error;

    const auto huge = folder / "huge.mid";
    std::ofstream(huge, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    std::filesystem::resize_file(huge, maxMidiFileBytes + 1);  // sparse: nothing is really written
    EXPECT_FALSE(loadMidiFile(huge.string(), song, error));
    EXPECT_NE(error.find("too large"), std::string::npos) << error;
    EXPECT_EQ(song.notes.size(), 1u);
}

TEST(DemoGroove, PlaysAllTenPartsOverFourBarsAndADownbeat)
{
    const Song song = demoGroove();
    std::set<int> pitches;
    for (const NoteOn& note : song.notes) pitches.insert(note.pitch);
    EXPECT_EQ(pitches, std::set<int>(notes.begin(), notes.end()));
    EXPECT_TRUE(std::is_sorted(song.notes.begin(), song.notes.end(),
                               [](const NoteOn& a, const NoteOn& b) { return a.tick < b.tick; }));
    EXPECT_EQ(song.endTick, 16u * 4 * song.division.ticksPerQuarter / 4);  // the downbeat of bar five
    EXPECT_DOUBLE_EQ(TempoMap(song).secondsAt(song.endTick), 8.0);
}

}  // namespace
}  // namespace drums
