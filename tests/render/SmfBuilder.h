// Builds Standard MIDI File images in code for the tests: header, tracks,
// events with delta times, and raw bytes for damaged files.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace drums::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes variableLength(std::uint32_t value)
{
    Bytes out{static_cast<std::uint8_t>(value & 0x7F)};
    while (value >>= 7) out.insert(out.begin(), static_cast<std::uint8_t>(0x80 | (value & 0x7F)));
    return out;
}

inline void append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }

inline void appendBigEndian(Bytes& to, std::uint32_t value, int count)
{
    for (int i = count - 1; i >= 0; --i) to.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A chunk with a given type; `length` overrides the true length for damaged files.
inline Bytes chunk(const char* type, const Bytes& body, long long length = -1)
{
    Bytes out(type, type + 4);
    appendBigEndian(out, length < 0 ? static_cast<std::uint32_t>(body.size()) : static_cast<std::uint32_t>(length), 4);
    append(out, body);
    return out;
}

class Track {
public:
    // Any event: a delta time and the raw bytes after it (running status
    // is written by leaving the status byte out).
    Track& event(std::uint32_t delta, std::initializer_list<std::uint8_t> bytes)
    {
        append(bytes_, variableLength(delta));
        bytes_.insert(bytes_.end(), bytes);
        return *this;
    }
    Track& noteOn(std::uint32_t delta, std::uint8_t channel, std::uint8_t pitch, std::uint8_t velocity)
    {
        return event(delta, {static_cast<std::uint8_t>(0x90 | channel), pitch, velocity});
    }
    Track& tempo(std::uint32_t delta, std::uint32_t microsecondsPerQuarter)
    {
        return event(delta, {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(microsecondsPerQuarter >> 16),
                             static_cast<std::uint8_t>(microsecondsPerQuarter >> 8),
                             static_cast<std::uint8_t>(microsecondsPerQuarter)});
    }
    Track& end(std::uint32_t delta = 0) { return event(delta, {0xFF, 0x2F, 0x00}); }
    Track& raw(const Bytes& bytes)
    {
        append(bytes_, bytes);
        return *this;
    }
    Bytes chunk() const { return test::chunk("MTrk", bytes_); }
    const Bytes& bytes() const { return bytes_; }

private:
    Bytes bytes_;
};

inline Bytes header(std::uint16_t format, std::uint16_t tracks, std::uint16_t division)
{
    Bytes body;
    appendBigEndian(body, format, 2);
    appendBigEndian(body, tracks, 2);
    appendBigEndian(body, division, 2);
    return chunk("MThd", body);
}

inline Bytes smf(std::uint16_t format, std::uint16_t division, const std::vector<Track>& tracks)
{
    Bytes out = header(format, static_cast<std::uint16_t>(tracks.size()), division);
    for (const Track& t : tracks) append(out, t.chunk());
    return out;
}

}  // namespace drums::test
