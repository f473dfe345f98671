// Any bytes as a processor state: readState accepts exactly the streams whose
// bytes hold the magic, version 1, a count of at most 417 and that many finite
// values, and then holds those values clamped to [0, 1] (the commands, the
// meter and the ids past the count at their defaults); writing it back gives
// a state that reads to the same values.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FuzzCheck.h"
#include "Plugin/StateStream.h"
#include "public.sdk/source/common/memorystream.h"

using namespace drums;

namespace {

double littleEndianDouble(const unsigned char* bytes)
{
    const std::uint64_t bits = std::uint64_t{fuzz::littleEndian32(bytes + 4)} << 32 | fuzz::littleEndian32(bytes);
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The values the stream's bytes carry, or false where it must be refused.
bool valuesInBytes(const unsigned char* data, std::size_t size, SoundValues& expected)
{
    constexpr std::size_t header = 12;
    if (size < header || fuzz::littleEndian32(data) != 0x56545235 || fuzz::littleEndian32(data + 4) != 1) return false;
    const std::uint32_t count = fuzz::littleEndian32(data + 8);
    if (count > static_cast<std::uint32_t>(ParamCount) || size < header + 8 * std::size_t{count}) return false;
    expected = defaults();
    for (ParamId id = 0; id < count; ++id) {
        const double value = littleEndianDouble(data + header + 8 * std::size_t{id});
        if (!std::isfinite(value)) return false;
        if (persists(id)) expected[id] = std::clamp(value, 0.0, 1.0);
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Steinberg::MemoryStream input(const_cast<std::uint8_t*>(data), static_cast<Steinberg::TSize>(size));
    SoundValues values{};
    SoundValues expected{};
    const bool readable = valuesInBytes(data, size, expected);
    fuzz::require(readState(&input, values) == readable, "a stream reads exactly when its bytes are a valid state");
    if (!readable) return 0;
    fuzz::require(fuzz::sameBits(values, expected), "a read state holds the values of its bytes");
    for (ParamId id = 0; id < static_cast<ParamId>(ParamCount); ++id) {
        fuzz::require(values[id] >= 0 && values[id] <= 1, "a read value is normalised");
        if (!persists(id)) fuzz::require(values[id] == defaults()[id], "commands and meter come back as defaults");
    }
    Steinberg::MemoryStream output;
    fuzz::require(writeState(&output, values), "a read state can be written");
    Steinberg::int64 start = 0;
    output.seek(0, Steinberg::IBStream::kIBSeekSet, &start);
    SoundValues back{};
    fuzz::require(readState(&output, back), "a written state reads");
    fuzz::require(fuzz::sameBits(back, values), "the values survive the round trip bit for bit");
    return 0;
}
