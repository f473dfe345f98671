// Any bytes as a processor state: a state that reads holds finite values in
// [0, 1] with the commands and the meter at their defaults, and writing it
// back gives a state that reads to the same values.
#include <cstddef>
#include <cstdint>

#include "FuzzCheck.h"
#include "Plugin/StateStream.h"
#include "public.sdk/source/common/memorystream.h"

using namespace drums;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Steinberg::MemoryStream input(const_cast<std::uint8_t*>(data), static_cast<Steinberg::TSize>(size));
    SoundValues values{};
    if (!readState(&input, values)) return 0;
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
