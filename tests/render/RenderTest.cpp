// veltrane-render end to end: the program loads the built bundle, plays MIDI
// files made here in code and writes WAV files that are read back.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <regex>
#include <thread>

#include "Options.h"
#include "RenderRun.h"
#include "SmfBuilder.h"
#include "UserPresets/UserPreset.h"
#include "factory_kits/FactoryKits.h"
#include "parameters/Parameters.h"

namespace drums::test {
namespace {

constexpr std::uint8_t kickNote = 36;

// 480 ticks per quarter; 120 beats per minute, then from tick 480 (0.5 s)
// 100 beats per minute (1.25 ms per tick): a kick on channel 4 at tick 1201
// plays at 0.5 + 721 × 1.25 ms = 1.40125 s.
Bytes kickAfterTempoChange()
{
    Track track;
    // The first argument is the distance in ticks from the previous event: 721 after the tempo at
    // 480 is tick 1201. Channels count from 0, so 3 is channel 4.
    track.tempo(0, 500000).tempo(480, 600000).noteOn(721, 3, kickNote, 127).end(0);
    return smf(0, 480, {track});
}

// The track ends on the same tick as its note, so the length of the rendered file depends on how
// long the sound lasts.
Bytes kickAtStart()
{
    Track track;
    track.noteOn(0, 3, kickNote, 127).end(0);
    return smf(0, 480, {track});
}

// A few parts over tempo changes, with the snare's delay synced to the tempo.
Bytes grooveWithTempoChanges()
{
    Track tempo;
    // At 96 ticks per quarter the tempo changes at ticks 192 and 384, from 120 to about 90 and
    // then about 140 beats per minute.
    tempo.tempo(0, 500000).tempo(192, 666667).tempo(192, 428571).end(96);
    Track drums;
    // The distances add up to ticks 0, 96, 288, 300, 388 and 388, so notes fall under all three
    // tempos, and the last two sound together just after the change at 384.
    drums.noteOn(0, 9, 36, 120).noteOn(96, 9, 38, 100).noteOn(192, 9, 38, 90).noteOn(12, 9, 42, 70)
        .noteOn(88, 9, 36, 127).noteOn(0, 9, 49, 80).end(80);
    return smf(1, 96, {tempo, drums});
}

// A delay of an eighth note changes its length with the tempo, so renders using it also depend on
// the tempo being passed on at the right moment.
const std::vector<std::string> syncedSnareDelay{"--set", "SNARE Delay mix=40 %", "--set", "SNARE Delay division=1/8"};

// Keeps the order, a before b. That matters for settings, where a later one overrides an earlier
// one.
std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A failed ASSERT leaves only this helper, not the calling test. The kit file is then not written,
// but the test goes on.
void writeKit(const fs::path& path, const UserPreset& kit)
{
    std::vector<unsigned char> bytes;
    std::string message;
    ASSERT_TRUE(encodePreset(kit, bytes, message)) << message;
    writeBytes(path, Bytes(bytes.begin(), bytes.end()));
}

// A kit's sound as --set ID=VALUE for ids 0 to 403: the values reach the
// processor without the controller's kit operations.
std::vector<std::string> settingsOf(const SoundValues& values)
{
    std::vector<std::string> settings;
    for (ParamId id = 0; id < SoundParamCount; ++id) {
        char text[48];
        // Seventeen significant digits bring a double back exactly when it is parsed. Fewer could
        // change the last bits and break the bit-for-bit comparisons.
        std::snprintf(text, sizeof text, "%u=%.17g", id, values[id]);
        settings.insert(settings.end(), {"--set", text});
    }
    return settings;
}

class Render : public RenderFolder {
protected:
    // The output name is relative to the test's folder, where the renderer runs. A failed run is
    // recorded with its error text but does not stop the test, and the file is read back
    // regardless.
    Audio renderOk(const std::vector<std::string>& arguments, const std::string& output)
    {
        const Outcome outcome = runRender(joined(arguments, {"-o", output}), folder);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        return readWav(folder / output);
    }
};

TEST_F(Render, OnsetLandsOnTheSampleTheTempoMapGives)
{
    writeBytes(folder / "late.mid", kickAfterTempoChange());
    writeBytes(folder / "start.mid", kickAtStart());
    // The note is due at 1.40125 s. At 44100 Hz that is sample 61795.125, which must land on
    // 61795; at 96000 Hz it is exactly 134520.
    const struct { std::string rate; std::size_t onset; } cases[] = {{"44100", 61795}, {"96000", 134520}};
    for (const auto& c : cases) {
        // The kick's own first sample may be silent: measure from a kick at 0.
        const std::size_t own = firstSound(renderOk({"start.mid", "--rate", c.rate}, "start.wav"));
        // An onset later than sample 1 would mean that the reference kick itself starts late, and
        // the sum below would hide it.
        ASSERT_LE(own, 1u) << c.rate;
        const Audio late = renderOk({"late.mid", "--rate", c.rate}, "late.wav");
        EXPECT_EQ(late.sampleRate, std::stoi(c.rate));
        EXPECT_EQ(firstSound(late), c.onset + own) << c.rate;
    }
}

TEST_F(Render, SameInputRendersBitIdenticallyWhateverTheBlockSize)
{
    writeBytes(folder / "groove.mid", grooveWithTempoChanges());
    // Float output keeps small differences that rounding to 24 bits could remove.
    const auto common = joined({"groove.mid", "--rate", "44100", "--format", "float32"}, syncedSnareDelay);
    const Audio first = renderOk(common, "a.wav");
    // More than one second of audio, so that two nearly empty files cannot pass as a match.
    ASSERT_GT(first.frames(), 44100u);
    renderOk(common, "b.wav");
    EXPECT_TRUE(sameFiles(folder / "a.wav", folder / "b.wav"));
    for (const char* block : {"1", "64", "4096"}) {
        // The option is taken, or the files would match whatever the blocks.
        Options options;
        std::string error;
        // The options are parsed here in the test process as well. A render that silently ignored
        // --block would otherwise satisfy the comparison below.
        ASSERT_TRUE(parseOptions({"veltrane-render", "--block", block}, options, error)) << error;
        EXPECT_EQ(options.blockSize, std::stoul(block));
        renderOk(joined(common, {"--block", block}), "block.wav");
        EXPECT_TRUE(sameFiles(folder / "a.wav", folder / "block.wav")) << "block size " << block;
    }
}

// With no arguments the defaults apply: the built-in groove, the name demo.wav, 48000 Hz and
// 24-bit integers.
TEST_F(Render, DemoGrooveWithoutInputWritesDemoWavAndOneSummaryLine)
{
    const Outcome outcome = runRender({}, folder);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");  // not a terminal: no progress bar
    std::smatch match;
    const std::regex summary(R"(demo\.wav: (\d+\.\d\d) s at 48000 Hz, peak -?\d+\.\d dBFS, )"
                             R"(rendered in \d+\.\d\d s \(\d+\.\dx real time\)\n)");
    // regex_match must cover the whole output, so an additional line fails. The single group
    // captures the duration in seconds.
    ASSERT_TRUE(std::regex_match(outcome.out, match, summary)) << outcome.out;
    const Audio demo = readWav(folder / "demo.wav");
    EXPECT_EQ(demo.format, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    EXPECT_EQ(demo.sampleRate, 48000);
    // The duration is printed with two decimals, so rounding can move it by up to half a hundredth
    // of a second.
    EXPECT_NEAR(std::stod(match[1]), static_cast<double>(demo.frames()) / 48000, 0.005);
    EXPECT_GE(demo.frames(), 8u * 48000);  // four bars at 120 beats per minute, then the tail
    // Also shows that no temporary file stays beside the result.
    EXPECT_EQ(files(), std::vector<std::string>{"demo.wav"});
}

TEST_F(Render, FileLastsUntilTheSongEndsOrTheTailHasDiedAway)
{
    // End of track at 20 s, long after the kick has died away.
    Track track;
    // 480 ticks per quarter at 120 beats per minute make 960 ticks a second, so 19200 ticks are 20
    // s. The count must be exact: no tail is added once the sound has died away.
    track.noteOn(0, 0, kickNote, 100).end(19200);
    writeBytes(folder / "long.mid", smf(0, 480, {track}));
    EXPECT_EQ(renderOk({"long.mid"}, "long.wav").frames(), 20u * 48000);

    // Ending with the note: the file holds the sound until it falls silent.
    writeBytes(folder / "short.mid", kickAtStart());
    const Audio tail = renderOk({"short.mid"}, "short.wav");
    // Must be an ASSERT: the checks below index back from the end by up to 480 frames.
    ASSERT_GT(tail.frames(), 4800u);
    EXPECT_LT(tail.frames(), 20u * 48000);
    const auto loud = [](double x) { return std::fabs(x) >= 1e-6; };
    // At least one channel of the very last frame must still reach 1e-6, so the file does not end
    // in silence that could have been left out.
    EXPECT_TRUE(loud(tail.samples[tail.samples.size() - 2]) || loud(tail.samples.back()));
    // Nor does it stop while the sound is still audible: its last 10 ms stay
    // below -80 dBFS.
    double lastPeak = 0;
    // 480 frames at 48000 Hz are 10 ms, and each has two samples. The limit of 1e-4 below is -80
    // dBFS.
    for (std::size_t i = tail.samples.size() - 2 * 480; i < tail.samples.size(); ++i)
        lastPeak = std::max(lastPeak, std::fabs(tail.samples[i]));
    EXPECT_LT(lastPeak, 1e-4);
}

// A note on the song's last tick sounds however long the silence before it:
// the song is not over until every one of its notes has been played.
TEST_F(Render, ANoteOnTheLastTickPlaysAfterALongSilence)
{
    constexpr std::uint8_t crashNote = 49;
    constexpr std::size_t noteFrame = 20u * 48000;  // tick 19200 at 120 beats per minute
    // Both cases put the crash on tick 19200. The first has nothing before it, the second a kick
    // whose sound dies away long before the crash comes.
    const struct { const char* what; bool kickFirst; } cases[] = {
        {"only the last note, the track ending with it", false},
        {"a kick, 20 s of silence, then the last note ending the track", true},
    };
    for (const auto& c : cases) {
        Track track;
        if (c.kickFirst) track.noteOn(0, 9, kickNote, 100).noteOn(19200, 9, crashNote, 127);
        else track.noteOn(19200, 9, crashNote, 127);
        track.end();
        writeBytes(folder / "last.mid", smf(0, 480, {track}));
        const Audio audio = renderOk({"last.mid"}, "last.wav");
        EXPECT_GT(audio.frames(), noteFrame + 4800) << c.what;
        // The EXPECT above does not stop the test, and the loop below would read past the end of a
        // file that is too short.
        if (audio.frames() <= noteFrame + 4800) continue;
        double loudest = 0;
        // Looks at both channels of the 4800 frames, or 100 ms, that follow the note. The peak
        // must exceed 1e-3, which is -60 dBFS.
        for (std::size_t i = 2 * noteFrame; i < 2 * (noteFrame + 4800); ++i)
            loudest = std::max(loudest, std::fabs(audio.samples[i]));
        EXPECT_GT(loudest, 1e-3) << c.what;
    }
}

TEST_F(Render, TheLongestFileNameCanBeTheTarget)
{
    writeBytes(folder / "short.mid", kickAtStart());
    // The name has exactly NAME_MAX characters including its extension. Any temporary name made by
    // adding to it would be too long for the file system.
    const std::string longest = std::string(NAME_MAX - 4, 'x') + ".wav";
    EXPECT_GT(renderOk({"short.mid"}, longest).frames(), 4800u);
    EXPECT_EQ(files(), (std::vector<std::string>{"short.mid", longest}));
}

TEST_F(Render, KitsByNumberNameAndFileGiveTheSameSound)
{
    writeBytes(folder / "groove.mid", grooveWithTempoChanges());
    writeKit(folder / "arena.drumkit", {"Arena copy", presets()[4].values});

    // Kits are numbered from 1 and presets() from 0, so --kit 5 is presets()[4], the same values
    // that were written to arena.drumkit.
    renderOk({"groove.mid", "--kit", "5"}, "number.wav");
    // A name is accepted with its number in front or without it, and in lower case. The kit file
    // carries a different name inside, which must not affect the sound.
    const std::vector<std::vector<std::string>> same{
        {"--kit", "05 / Arena 1986"}, {"--kit", "arena 1986"}, {"--kit-file", "arena.drumkit"}};
    for (const auto& choice : same) {
        renderOk(joined({"groove.mid"}, choice), "other.wav");
        EXPECT_TRUE(sameFiles(folder / "number.wav", folder / "other.wav")) << choice[1];
    }
    // Another kit has to sound different, or the matches above would also hold if the kit choice
    // were ignored.
    renderOk({"groove.mid", "--kit", "1"}, "first.wav");
    EXPECT_FALSE(sameFiles(folder / "number.wav", folder / "first.wav"));
}

// The controller loads the kit and the renderer passes its edits on: the
// processor gets exactly the kit's values, as if they were sent one by one.
TEST_F(Render, KitsLoadedByTheControllerSoundLikeTheirValuesSentDirectly)
{
    writeBytes(folder / "groove.mid", grooveWithTempoChanges());
    SoundValues own = presets()[9].values;
    // Moves four values by 0.3 towards the other half of the range, so they always change and stay
    // between 0 and 1: 0.8 becomes 0.5, and 0.4 becomes 0.7.
    for (ParamId id : {paramId(0, Tune), paramId(1, Decay), paramId(5, Tone), static_cast<ParamId>(StereoWidth)})
        own[id] = own[id] > 0.5 ? own[id] - 0.3 : own[id] + 0.3;
    writeKit(folder / "Own kit.drumkit", {"Another name inside", own});
    const struct {
        std::vector<std::string> choice;
        const SoundValues& values;
    } cases[] = {
        {{"--kit", "5"}, presets()[4].values},
        {{"--kit", "20"}, presets()[19].values},
        {{"--kit-file", "Own kit.drumkit"}, own},
    };
    renderOk({"groove.mid"}, "default.wav");
    for (const auto& c : cases) {
        // The delay settings come last in both renders, so they override the kit's values and the
        // directly sent values in the same way.
        renderOk(joined(joined({"groove.mid"}, c.choice), syncedSnareDelay), "kit.wav");
        renderOk(joined(joined({"groove.mid"}, settingsOf(c.values)), syncedSnareDelay), "direct.wav");
        EXPECT_TRUE(sameFiles(folder / "kit.wav", folder / "direct.wav")) << c.choice[1];
        EXPECT_FALSE(sameFiles(folder / "kit.wav", folder / "default.wav")) << c.choice[1];
    }
}

TEST_F(Render, SettingByTitleAndTextEqualsSettingByIdAndNormalisedValue)
{
    writeBytes(folder / "kick.mid", kickAtStart());
    char normalised[32];
    // The normalised form of -2 semitones is written with 17 digits, so that setting it by id
    // gives the same double as the text form.
    std::snprintf(normalised, sizeof normalised, "%.17g", normalized(paramId(0, Tune), -2.0));
    renderOk({"kick.mid", "--set", "KICK Tune=-2 st"}, "title.wav");
    renderOk({"kick.mid", "--set", std::to_string(paramId(0, Tune)) + "=" + normalised}, "id.wav");
    renderOk({"kick.mid"}, "plain.wav");
    EXPECT_TRUE(sameFiles(folder / "title.wav", folder / "id.wav"));
    // Guards against both settings being ignored, which would make the first two files equal as
    // well.
    EXPECT_FALSE(sameFiles(folder / "title.wav", folder / "plain.wav"));
    // Later settings win over the kit and over earlier settings.
    renderOk({"kick.mid", "--kit", "8", "--set", "KICK Tune=5", "--set", "kick tune = -2 st"}, "last.wav");
    renderOk({"kick.mid", "--kit", "8", "--set", "KICK Tune=-2 st"}, "once.wav");
    EXPECT_TRUE(sameFiles(folder / "last.wav", folder / "once.wav"));
    renderOk({"kick.mid", "--kit", "8"}, "kit.wav");
    EXPECT_FALSE(sameFiles(folder / "last.wav", folder / "kit.wav"));
}

TEST_F(Render, FormatsAndSampleRates)
{
    writeBytes(folder / "hat.mid", smf(0, 480, {Track().noteOn(0, 0, 42, 100).end(0)}));
    // The rates 8000 and 384000 are the lowest and highest the renderer accepts; the error cases
    // below go one step beyond each. The last row also uses the short option names.
    const struct { std::vector<std::string> options; int format; int rate; } cases[] = {
        {{"--format", "float32"}, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000},
        {{"--format", "int24", "--rate", "8000"}, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 8000},
        {{"-f", "float32", "-r", "384000", "-b", "4096"}, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 384000},
    };
    for (const auto& c : cases) {
        const Audio audio = renderOk(joined({"hat.mid"}, c.options), "hat.wav");
        EXPECT_EQ(audio.format, c.format) << c.rate;
        EXPECT_EQ(audio.sampleRate, c.rate);
        // A hundredth of the rate is 10 ms of sound: 80 frames at 8000 Hz and 3840 at 384000 Hz.
        EXPECT_GT(audio.frames(), static_cast<std::size_t>(c.rate / 100)) << c.rate;
    }
}

TEST_F(Render, ListsTheFactoryKitsAndTheControllersParameters)
{
    const Outcome kits = runRender({"--list-kits"}, folder);
    ASSERT_EQ(kits.status, 0) << kits.err;
    std::string expected;
    for (const Preset& p : presets()) expected += p.name + "\n";
    EXPECT_EQ(kits.out, expected);

    const Outcome params = runRender({"--list-params"}, folder);
    ASSERT_EQ(params.status, 0) << params.err;
    std::istringstream lines(params.out);
    std::string line;
    std::getline(lines, line);
    // Reads the heading first. TITLE starts in column 5, which matches the rows below: four
    // characters for the id and one space.
    EXPECT_EQ(line.substr(0, 9), "ID   TITL");
    for (ParamId id = 0; id < ParamCount; ++id) {
        ASSERT_TRUE(std::getline(lines, line)) << id;
        char row[160];
        // Each row is rebuilt from the parameter table and must match to the character, with the
        // default shown as display text.
        std::snprintf(row, sizeof row, "%-4u %-30s %s", id, specs[id].name.c_str(),
                      display(id, defaults()[id]).c_str());
        EXPECT_EQ(line, row);
    }
    // Nothing may follow the last parameter, and a listing must not write any audio file.
    EXPECT_FALSE(std::getline(lines, line));
    EXPECT_TRUE(files().empty());
}

// A listing lost to a full disk is reported, not passed off as written.
TEST_F(Render, AListingThatCannotBeWrittenFails)
{
    for (const char* option : {"--help", "--list-kits", "--list-params"}) {
        // /dev/full can be opened, but each write to it fails as if the disk were full. Output may
        // sit in a buffer until it is flushed, so the program has to notice the failure before it
        // exits.
        const Outcome outcome = finishRender(startRender({option}, folder, "/dev/full"), folder);
        EXPECT_EQ(outcome.status, 1) << option;
        EXPECT_NE(outcome.err.find("cannot write to standard output"), std::string::npos)
            << option << ": " << outcome.err;
    }
}

// One command line that must fail. The message is a part of the expected error text, and what only
// labels a failed check.
struct ErrorCase {
    const char* what;
    std::vector<std::string> arguments;
    const char* message;
    int status;
};

TEST_F(Render, ErrorsExitNonZeroWithTheirMessageAndWriteNothing)
{
    const Bytes whole = kickAtStart();
    // Cuts off the last three bytes while the length stored in the track's header still counts
    // them.
    writeBytes(folder / "cut.mid", Bytes(whole.begin(), whole.end() - 3));
    Bytes absurd = header(0, 1, 480);
    // The chunk claims 0x7FFFFFF0 bytes but holds four. The reader has to compare the claim with
    // what is left of the file.
    append(absurd, chunk("MTrk", {0x00, 0x90, 36, 100}, 0x7FFFFFF0ll));
    writeBytes(folder / "absurd.mid", absurd);
    writeBytes(folder / "junk.drumkit", {'n', 'o', 't', ' ', 'a', ' ', 'k', 'i', 't'});
    UserPreset kit{"Damaged", defaults()};
    std::vector<unsigned char> encoded;
    std::string message;
    ASSERT_TRUE(encodePreset(kit, encoded, message));
    // Flipping one bit leaves the size and layout intact, so only the checksum can reveal the
    // damage.
    encoded[22] ^= 0x01;  // a byte of the name
    writeBytes(folder / "damaged.drumkit", Bytes(encoded.begin(), encoded.end()));
    // Kit files whose names the controller refuses: a kit is named after its file.
    writeKit(folder / "   .drumkit", {"Spaces", presets()[3].values});
    writeKit(folder / "tab\tname.drumkit", {"Tab", presets()[3].values});
    writeBytes(folder / "song.mid", kickAtStart());
    writeKit(folder / "Mine.drumkit", {"Mine", presets()[3].values});
    // demo.wav is the output name when -o is absent. Its old content shows whether a failed run
    // has touched an existing target.
    writeBytes(folder / "demo.wav", {'o', 'l', 'd'});
    // A named pipe passes for an existing file by name, but it cannot be replaced or written like
    // one. The renderer must refuse it and leave it a pipe.
    ASSERT_EQ(::mkfifo((folder / "pipe.wav").c_str(), 0600), 0);
    // Taken after the last file is made, because each case compares the folder with this list.
    const auto before = files();
    const std::string song = fileText(folder / "song.mid"), userKit = fileText(folder / "Mine.drumkit");

    // Status 2 is for a command line whose options are malformed, status 1 for one that cannot be
    // carried out. Errors in a --set argument count as 1, even when the equals sign is missing.
    // The case with both song.mid as output and a plug-in that does not exist fixes the order: the
    // output path is checked before the plug-in is loaded.
    const ErrorCase cases[] = {
        {"missing MIDI file", {"nope.mid"}, "Cannot open the MIDI file nope.mid.", 1},
        {"truncated MIDI file", {"cut.mid"}, "The MIDI file is truncated", 1},
        {"absurd chunk size", {"absurd.mid"}, "a chunk is longer than the rest of the file", 1},
        {"unknown kit number", {"--kit", "42"}, "There is no factory kit number 42", 1},
        {"unknown kit name", {"--kit", "Nope"}, "There is no factory kit \"Nope\"", 1},
        {"not a kit file", {"--kit-file", "junk.drumkit"}, "junk.drumkit: This is not an Veltrane 1.4 .drumkit file.", 1},
        {"damaged kit file", {"--kit-file", "damaged.drumkit"}, "damaged.drumkit: The preset is damaged (checksum mismatch).", 1},
        {"missing kit file", {"--kit-file", "none.drumkit"}, "none.drumkit: Cannot open this preset file.", 1},
        {"kit named only spaces", {"--kit-file", "   .drumkit"}, "   .drumkit: The plug-in refuses this kit.", 1},
        {"kit name with a tab", {"--kit-file", "tab\tname.drumkit"}, "tab\tname.drumkit: The plug-in refuses this kit.", 1},
        {"unreadable value text", {"--set", "KICK Tune=abc"}, "cannot read \"abc\" as a value of KICK Tune", 1},
        {"unknown title", {"--set", "KICK Tuna=1"}, "There is no parameter titled \"KICK Tuna\"", 1},
        {"unknown id", {"--set", "417=0.5"}, "There is no parameter with id 417", 1},
        {"value not normalised", {"--set", "7=1.5"}, "must be a normalised number from 0 to 1", 1},
        {"read-only parameter", {"--set", "416=0.5"}, "\"Output meter\" is read-only", 1},
        {"setting without value", {"--set", "KICK Tune"}, "needs the form ID=VALUE", 1},
        {"missing output folder", {"-o", "missing/x.wav"}, "Cannot write the output file missing/x.wav", 1},
        {"output is a folder", {"-o", "."}, "The output path . is not a file name.", 1},
        {"output is a pipe", {"-o", "pipe.wav"}, "The output path pipe.wav is not a regular file.", 1},
        {"output is the MIDI file", {"song.mid", "-o", "./song.mid"}, "The output path ./song.mid is the MIDI file being rendered.", 1},
        {"output is the kit file", {"--kit-file", "Mine.drumkit", "-o", "Mine.drumkit"}, "The output path Mine.drumkit is the kit file being loaded.", 1},
        {"output is the MIDI file, refused before the plug-in loads", {"song.mid", "-o", "song.mid", "--plugin", "nowhere.vst3"}, "The output path song.mid is the MIDI file being rendered.", 1},
        {"empty MIDI file name", {""}, "The MIDI file name is empty.", 2},
        {"empty kit", {"--kit", ""}, "The option --kit needs a value.", 2},
        {"empty kit file", {"--kit-file="}, "The option --kit-file needs a value.", 2},
        {"empty plug-in", {"--plugin", ""}, "The option --plugin needs a value.", 2},
        {"missing plug-in", {"--plugin", "nowhere.vst3"}, "nowhere.vst3: ", 1},
        {"sample rate too low", {"--rate", "7999"}, "sample rate must be a whole number from 8000 to 384000", 2},
        {"sample rate too high", {"--rate", "384001"}, "sample rate must be", 2},
        {"block size zero", {"--block", "0"}, "block size must be", 2},
        {"unknown format", {"--format", "mp3"}, "int24 or float32", 2},
        {"unknown option", {"--loud"}, "Unknown option --loud", 2},
        {"kit and kit file", {"--kit", "1", "--kit-file", "x.drumkit"}, "either --kit or --kit-file", 2},
    };
    for (const ErrorCase& c : cases) {
        const Outcome outcome = runRender(c.arguments, folder);
        EXPECT_EQ(outcome.status, c.status) << c.what << ": " << outcome.err;
        // rfind with position 0 can only match at the beginning, so the message must start with
        // the program's name.
        EXPECT_EQ(outcome.err.rfind("veltrane-render: ", 0), 0u) << c.what << ": " << outcome.err;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << c.what << ": " << outcome.err;
        EXPECT_EQ(outcome.out, "") << c.what;
        // finishRender has already deleted its capture files, so any difference comes from the
        // renderer.
        EXPECT_EQ(files(), before) << c.what;
        EXPECT_EQ(fileText(folder / "demo.wav"), "old") << c.what;
        EXPECT_EQ(fileText(folder / "song.mid"), song) << c.what;
        EXPECT_EQ(fileText(folder / "Mine.drumkit"), userKit) << c.what;
        EXPECT_TRUE(std::filesystem::is_fifo(folder / "pipe.wav")) << c.what;
    }
}

TEST_F(Render, InterruptedRenderLeavesNoFileBehind)
{
    // Ten minutes of song: still rendering when the signal comes.
    writeBytes(folder / "long.mid", smf(0, 480, {Track().noteOn(0, 0, kickNote, 100).end(480 * 2 * 600)}));
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        const pid_t pid = startRender({"long.mid", "-o", "long.wav"}, folder);
        // Gives the program time to start and get into the render before the signal is sent.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ::kill(pid, signal);
        const Outcome outcome = finishRender(pid, folder);
        // All three signals must end in an orderly exit with 130. A process killed outright by
        // SIGTERM would show 143 here, and by SIGHUP 129. Killed by SIGINT it would show 130 as
        // well, which is why the error text is checked too.
        EXPECT_EQ(outcome.status, 130) << "signal " << signal << ": " << outcome.err;
        EXPECT_NE(outcome.err.find("interrupted"), std::string::npos) << "signal " << signal << ": " << outcome.err;
        // Neither the target nor a partly written file may remain after the interruption.
        EXPECT_EQ(files(), std::vector<std::string>{"long.mid"}) << "signal " << signal;
    }
}

}  // namespace
}  // namespace drums::test
