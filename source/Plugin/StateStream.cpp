#include "Plugin/StateStream.h"

#include <algorithm>
#include <cmath>

#include "base/source/fstreamer.h"

namespace drums {

bool readState(Steinberg::IBStream* stream, SoundValues& out)
{
    if (stream == nullptr) return false;
    Steinberg::IBStreamer reader(stream, kLittleEndian);
    Steinberg::uint32 magic = 0, version = 0, count = 0;
    if (!reader.readInt32u(magic) || !reader.readInt32u(version) || !reader.readInt32u(count)) return false;
    if (magic != stateMagic || version != stateVersion || count > static_cast<Steinberg::uint32>(ParamCount))
        return false;
    out = defaults();
    for (Steinberg::uint32 id = 0; id < count; ++id) {
        double value = 0;
        if (!reader.readDouble(value) || !std::isfinite(value)) return false;
        out[id] = std::clamp(value, 0.0, 1.0);
    }
    for (ParamId id = 0; id < static_cast<ParamId>(ParamCount); ++id)
        if (!persists(id)) out[id] = defaults()[id];
    return true;
}

bool writeState(Steinberg::IBStream* stream, const SoundValues& values)
{
    if (stream == nullptr) return false;
    Steinberg::IBStreamer writer(stream, kLittleEndian);
    if (!writer.writeInt32u(stateMagic) || !writer.writeInt32u(stateVersion) ||
        !writer.writeInt32u(static_cast<Steinberg::uint32>(ParamCount)))
        return false;
    for (ParamId id = 0; id < static_cast<ParamId>(ParamCount); ++id)
        if (!writer.writeDouble(persists(id) ? values[id] : defaults()[id])) return false;
    return true;
}

}  // namespace drums
