#include "MidiFile.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <new>
#include <stdexcept>

#include "TempoMap.h"

namespace drums {

namespace {

// A track's tick count stays below this, so that tick × tempo never
// overflows 64 bits; real songs stay far below it.
constexpr Tick maxTick = Tick{1} << 32;
// Songs longer than this are refused rather than rendered for days.
constexpr double maxSongSeconds = 4 * 3600.0;

struct MalformedMidi : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const std::string& message) { throw MalformedMidi(message); }

// Reads big-endian fields from a span of bytes; every read is checked
// against the end of the span.
class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size, const char* what)
        : data_(data), size_(size), what_(what) {}

    bool atEnd() const { return pos_ == size_; }
    std::size_t remaining() const { return size_ - pos_; }

    std::uint8_t byte()
    {
        need(1);
        return data_[pos_++];
    }
    std::uint32_t bigEndian(int count)
    {
        need(static_cast<std::size_t>(count));
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i) value = (value << 8) | data_[pos_++];
        return value;
    }
    // A variable-length quantity: at most four bytes of seven bits each.
    std::uint32_t variableLength()
    {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t b = byte();
            value = (value << 7) | (b & 0x7Fu);
            if ((b & 0x80u) == 0) return value;
        }
        fail(std::string("The MIDI file has a variable-length number longer than four bytes in ") + what_ + ".");
    }
    const std::uint8_t* take(std::size_t count)
    {
        need(count);
        const std::uint8_t* start = data_ + pos_;
        pos_ += count;
        return start;
    }

private:
    void need(std::size_t count) const
    {
        if (count > size_ - pos_) fail(std::string("The MIDI file is truncated in ") + what_ + ".");
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    const char* what_;
};

struct Chunk {
    char type[4];
    const std::uint8_t* data;
    std::size_t size;
};

Chunk readChunk(ByteReader& file)
{
    Chunk chunk{};
    std::memcpy(chunk.type, file.take(4), 4);
    const std::uint32_t length = file.bigEndian(4);
    if (length > file.remaining())
        fail("The MIDI file is truncated: a chunk is longer than the rest of the file.");
    chunk.size = length;
    chunk.data = file.take(length);
    return chunk;
}

bool isType(const Chunk& chunk, const char* type) { return std::memcmp(chunk.type, type, 4) == 0; }

Division readDivision(std::uint16_t word)
{
    Division division;
    if ((word & 0x8000u) == 0) {
        if (word == 0) fail("The MIDI file has a time division of zero ticks per quarter note.");
        division.ticksPerQuarter = word;
        return division;
    }
    const int framesPerSecond = -static_cast<int>(static_cast<std::int8_t>(word >> 8));
    const std::uint32_t ticksPerFrame = word & 0xFFu;
    if ((framesPerSecond != 24 && framesPerSecond != 25 && framesPerSecond != 29 && framesPerSecond != 30) ||
        ticksPerFrame == 0)
        fail("The MIDI file has an invalid time-code division.");
    division.timeCode = true;
    division.framesPerSecond = static_cast<std::uint32_t>(framesPerSecond);
    division.ticksPerFrame = ticksPerFrame;
    return division;
}

// Number of data bytes that follow a channel status byte.
int channelDataBytes(std::uint8_t status)
{
    const std::uint8_t kind = status & 0xF0u;
    return (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
}

std::uint8_t dataByte(ByteReader& track)
{
    const std::uint8_t b = track.byte();
    if (b & 0x80u) fail("The MIDI file has a status byte where a data byte belongs.");
    return b;
}

void readMeta(std::uint8_t type, const std::uint8_t* data, std::uint32_t length, Tick tick, Song& song)
{
    if (type == 0x51) {
        if (length != 3) fail("The MIDI file has a tempo event of the wrong length.");
        const std::uint32_t tempo = (std::uint32_t{data[0]} << 16) | (std::uint32_t{data[1]} << 8) | data[2];
        if (tempo == 0) fail("The MIDI file has a tempo of zero microseconds per quarter note.");
        song.tempos.push_back({tick, tempo});
    } else if (type == 0x58) {
        if (length != 4) fail("The MIDI file has a time signature event of the wrong length.");
        if (data[0] == 0 || data[1] > 7) fail("The MIDI file has an invalid time signature.");
        song.meters.push_back({tick, data[0], static_cast<std::uint8_t>(1u << data[1])});
    }
}

// One track chunk: appends its note-ons, tempos and meters to song.
void readTrack(const Chunk& chunk, Song& song)
{
    ByteReader track(chunk.data, chunk.size, "a track");
    Tick tick = 0;
    std::uint8_t runningStatus = 0;
    while (!track.atEnd()) {
        tick += track.variableLength();
        if (tick >= maxTick) fail("The MIDI file is too long: a track counts more than 2^32 ticks.");
        song.endTick = std::max(song.endTick, tick);
        const std::uint8_t lead = track.byte();
        if (lead == 0xFF) {
            const std::uint8_t type = track.byte();
            const std::uint32_t length = track.variableLength();
            readMeta(type, track.take(length), length, tick, song);
            if (type == 0x2F) return;  // end of track: anything after it is ignored
            continue;
        }
        if (lead == 0xF0 || lead == 0xF7) {
            track.take(track.variableLength());  // system exclusive: skipped
            continue;
        }
        if (lead > 0xF0) fail("The MIDI file has a system message that does not belong in a file.");
        std::uint8_t first = 0;
        if (lead & 0x80u) {
            runningStatus = lead;
            first = dataByte(track);
        } else {
            if (runningStatus == 0) fail("The MIDI file has data bytes without a status byte.");
            first = lead;
        }
        const std::uint8_t second = channelDataBytes(runningStatus) == 2 ? dataByte(track) : 0;
        if ((runningStatus & 0xF0u) == 0x90 && second > 0)
            song.notes.push_back({tick, static_cast<std::uint8_t>(runningStatus & 0x0Fu), first, second});
    }
}

template <typename Event>
void sortByTick(std::vector<Event>& events)
{
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.tick < b.tick; });
}

Song readSong(const std::vector<std::uint8_t>& bytes)
{
    ByteReader file(bytes.data(), bytes.size(), "a chunk header");
    if (bytes.size() < 4 || std::memcmp(bytes.data(), "MThd", 4) != 0)
        fail("This is not a Standard MIDI File.");
    const Chunk header = readChunk(file);
    if (header.size < 6) fail("The MIDI file header is too short.");
    ByteReader fields(header.data, header.size, "the header");
    Song song;
    song.format = static_cast<std::uint16_t>(fields.bigEndian(2));
    const std::uint32_t trackCount = fields.bigEndian(2);
    song.division = readDivision(static_cast<std::uint16_t>(fields.bigEndian(2)));
    if (song.format > 1) fail("Only MIDI files of format 0 and 1 can be rendered.");
    if (trackCount == 0) fail("The MIDI file holds no tracks.");
    if (song.format == 0 && trackCount != 1) fail("A MIDI file of format 0 must hold exactly one track.");

    std::uint32_t tracksRead = 0;
    while (tracksRead < trackCount) {
        if (file.atEnd()) fail("The MIDI file holds fewer tracks than its header announces.");
        const Chunk chunk = readChunk(file);
        if (!isType(chunk, "MTrk")) continue;  // unknown chunk types are skipped
        readTrack(chunk, song);
        ++tracksRead;
    }
    sortByTick(song.notes);
    sortByTick(song.tempos);
    sortByTick(song.meters);
    if (TempoMap(song).secondsAt(song.endTick) > maxSongSeconds)
        fail("The MIDI file is too long: it plays for more than four hours.");
    return song;
}

}  // namespace

bool parseMidi(const std::vector<std::uint8_t>& bytes, Song& song, std::string& error)
{
    error.clear();
    try {
        song = readSong(bytes);
        return true;
    } catch (const MalformedMidi& e) {
        error = e.what();
    } catch (const std::bad_alloc&) {
        error = "The MIDI file is too large to read.";
    }
    return false;
}

bool loadMidiFile(const std::string& path, Song& song, std::string& error)
{
    error.clear();
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        error = "Cannot open the MIDI file " + path + ".";
        return false;
    }
    const std::streamoff size = in.tellg();
    if (size < 0 || static_cast<std::uint64_t>(size) > maxMidiFileBytes) {
        error = "The MIDI file " + path + " is too large or unreadable.";
        return false;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) {
        error = "Cannot read the complete MIDI file " + path + ".";
        return false;
    }
    return parseMidi(bytes, song, error);
}

}  // namespace drums
