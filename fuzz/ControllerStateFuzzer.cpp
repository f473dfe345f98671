// Any bytes as the controller state: setState either refuses them and keeps
// the remembered kit, or remembers a kit that getState writes back into a
// state that a fresh controller restores to the very same kit.
#include <cstddef>
#include <cstdint>

#include "FuzzCheck.h"
#include "Plugin/Controller.h"
#include "public.sdk/source/common/memorystream.h"

using namespace drums;

namespace {

const UserPreset& rememberedBefore()
{
    static const UserPreset kit = [] {
        UserPreset preset{"Remembered", defaults()};
        preset.values[7] = 0.5;
        return preset;
    }();
    return kit;
}

void checkSetState(const unsigned char* data, std::size_t size)
{
    Steinberg::IPtr<Controller> controller(new Controller, false);
    controller->rememberUserPreset(rememberedBefore());
    Steinberg::MemoryStream input(const_cast<std::uint8_t*>(data), static_cast<Steinberg::TSize>(size));
    const Steinberg::tresult result = controller->setState(&input);
    if (result != Steinberg::kResultOk) {
        fuzz::require(controller->userPreset.name == rememberedBefore().name &&
                          fuzz::sameBits(controller->userPreset.values, rememberedBefore().values),
                      "a refused state keeps the remembered kit");
        return;
    }
    Steinberg::MemoryStream output;
    fuzz::require(controller->getState(&output) == Steinberg::kResultOk, "an accepted state can be written");
    Steinberg::int64 start = 0;
    output.seek(0, Steinberg::IBStream::kIBSeekSet, &start);
    Steinberg::IPtr<Controller> fresh(new Controller, false);
    fuzz::require(fresh->setState(&output) == Steinberg::kResultOk, "a written state is accepted");
    fuzz::require(fresh->userPreset.name == controller->userPreset.name, "the kit name survives the round trip");
    fuzz::require(fuzz::sameBits(fresh->userPreset.values, controller->userPreset.values),
                  "the kit values survive the round trip bit for bit");
}

std::size_t payloadEnd(const unsigned char* data, std::size_t size)
{
    if (size < 12) return 0;
    std::size_t length = 0;
    for (int k = 3; k >= 0; --k) length = length << 8 | data[8 + k];
    return 12 + length;
}

}  // namespace

// Each input is tried as given and with the checksum of its kit repaired.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    checkSetState(data, size);
    const std::vector<unsigned char> repaired = fuzz::resealed(data, size, 12, payloadEnd(data, size));
    checkSetState(repaired.data(), repaired.size());
    return 0;
}
