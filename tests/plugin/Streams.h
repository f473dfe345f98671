// Byte streams for the state tests: a little-endian byte builder and SDK
// memory streams over bytes.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "Plugin/StateStream.h"
#include "public.sdk/source/common/memorystream.h"

namespace drums::test {

struct Bytes {
    Bytes& u32(Steinberg::uint32 v)
    {
        for (int i = 0; i < 4; ++i) data.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        return *this;
    }
    Bytes& f64(double v)
    {
        Steinberg::uint64 bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        for (int i = 0; i < 8; ++i) data.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
        return *this;
    }
    template <typename Byte>
    Bytes& raw(const std::vector<Byte>& bytes)
    {
        for (const Byte b : bytes) data.push_back(static_cast<char>(b));
        return *this;
    }
    std::vector<char> data;
};

// A processor state: header and `count` values, value i from values[i % 417].
inline std::vector<char> processorState(Steinberg::uint32 count, const SoundValues& values,
                                        Steinberg::uint32 magic = stateMagic, Steinberg::uint32 version = 1)
{
    Bytes state;
    state.u32(magic).u32(version).u32(count);
    for (Steinberg::uint32 id = 0; id < count; ++id) state.f64(values[id % ParamCount]);
    return state.data;
}

// A stream positioned at the start of a copy of `bytes`.
inline Steinberg::IPtr<Steinberg::MemoryStream> streamOf(const std::vector<char>& bytes)
{
    auto stream = Steinberg::owned(new Steinberg::MemoryStream);
    Steinberg::int32 written = 0;
    stream->write(const_cast<char*>(bytes.data()), static_cast<Steinberg::int32>(bytes.size()), &written);
    stream->seek(0, Steinberg::IBStream::kIBSeekSet, nullptr);
    return stream;
}

// Accepts at most `capacity` bytes, then refuses every write.
class ShortStream : public Steinberg::MemoryStream {
public:
    explicit ShortStream(Steinberg::int32 bytes) : capacity(bytes) {}
    Steinberg::tresult PLUGIN_API write(void* buffer, Steinberg::int32 numBytes,
                                        Steinberg::int32* numBytesWritten) override
    {
        Steinberg::int64 at = 0;
        tell(&at);
        const auto room = static_cast<Steinberg::int32>(std::max<Steinberg::int64>(0, capacity - at));
        return MemoryStream::write(buffer, std::min(numBytes, room), numBytesWritten);
    }
    Steinberg::int32 capacity;
};

// Holds `bytes`, but a read that would reach past the first `readable` of
// them fails and reads nothing, as a stream with an I/O error part-way does.
class FailingReadStream : public Steinberg::MemoryStream {
public:
    FailingReadStream(const std::vector<char>& bytes, Steinberg::int32 readableBytes) : readable(readableBytes)
    {
        Steinberg::int32 written = 0;
        MemoryStream::write(const_cast<char*>(bytes.data()), static_cast<Steinberg::int32>(bytes.size()), &written);
        seek(0, kIBSeekSet, nullptr);
    }
    Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override
    {
        Steinberg::int64 at = 0;
        tell(&at);
        if (at + numBytes <= readable) return MemoryStream::read(buffer, numBytes, numBytesRead);
        if (numBytesRead != nullptr) *numBytesRead = 0;
        return Steinberg::kInternalError;
    }
    Steinberg::int32 readable;
};

inline std::vector<char> bytesOf(Steinberg::MemoryStream& stream)
{
    return std::vector<char>(stream.getData(), stream.getData() + stream.getSize());
}

// Distinct in-range values for every id, none equal to its default.
inline SoundValues distinctValues()
{
    SoundValues values;
    for (ParamId id = 0; id < static_cast<ParamId>(ParamCount); ++id) {
        values[id] = static_cast<double>((id * 37) % 97 + 1) / 100.0;
        if (values[id] == defaults()[id]) values[id] += 0.005;
    }
    return values;
}

}  // namespace drums::test
