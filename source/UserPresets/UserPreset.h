// User kits and their .drumkit byte format: pure functions on bytes, no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "parameters/Parameters.h"

namespace drums {

struct UserPreset {
    std::string name;  // UTF-8, valid by validName
    SoundValues values;
};

// Size limits of an encoded kit.
constexpr std::size_t presetMaxBytes = 65536;
constexpr std::size_t presetMaxNameBytes = 512;

// The common CRC-32 (zlib, ISO-HDLC).
std::uint32_t crc32(const unsigned char* data, std::size_t size);

// 1 to 512 bytes of well-formed UTF-8, no ASCII control characters (bytes
// below 0x20 and 0x7F), not all spaces.
bool validName(const std::string& name);

// Length of the well-formed UTF-8 sequence that starts at byte `at` (1 for
// ASCII), or 0 where the bytes there are not well-formed UTF-8.
std::size_t utf8SequenceLength(const std::string& text, std::size_t at);

// Replaces `out` with the encoding of ids 0 to 403; on failure `out` is left
// as it was. `message` is emptied on entry and holds the reason on failure.
bool encodePreset(const UserPreset& preset, std::vector<unsigned char>& out, std::string& message);

// Replaces `out` whole on success; on failure `out` is left as it was.
bool decodePreset(const unsigned char* data, std::size_t size, UserPreset& out, std::string& message);

// True unless some sound id (0 to 403) differs by more than 0.00001.
bool sameSound(const SoundValues& a, const SoundValues& b);

}  // namespace drums
