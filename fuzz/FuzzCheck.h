// Invariant checks for the fuzz targets: a broken invariant aborts, so that
// libFuzzer records the input as a crash.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "UserPresets/UserPreset.h"
#include "parameters/Parameters.h"

namespace drums::fuzz {

inline void require(bool holds, const char* what)
{
    if (holds) return;
    std::fprintf(stderr, "broken invariant: %s\n", what);
    std::abort();
}

// The unsigned 32-bit little-endian integer at `bytes`.
inline std::uint32_t littleEndian32(const unsigned char* bytes)
{
    std::uint32_t value = 0;
    for (int k = 3; k >= 0; --k) value = value << 8 | bytes[k];
    return value;
}

inline bool sameBits(const SoundValues& a, const SoundValues& b)
{
    return std::memcmp(a.data(), b.data(), sizeof(SoundValues)) == 0;
}

// A copy of `bytes` whose kit image at [begin, end) carries its correct
// checksum, so that mutations reach the checks behind the checksum.
inline std::vector<unsigned char> resealed(const unsigned char* bytes, std::size_t size, std::size_t begin,
                                           std::size_t end)
{
    std::vector<unsigned char> copy(bytes, bytes + size);
    if (end > size || end < begin + 4) return copy;
    const std::uint32_t crc = crc32(copy.data() + begin, end - begin - 4);
    for (int k = 0; k < 4; ++k) copy[end - 4 + static_cast<std::size_t>(k)] = static_cast<unsigned char>(crc >> (8 * k));
    return copy;
}

}  // namespace drums::fuzz
