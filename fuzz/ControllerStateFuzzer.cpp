// Any bytes as the controller state: setState accepts exactly an empty state
// and a header of magic 'VTRG', version 1 and a payload length of at most
// 65536 followed by no payload or by a kit image that decodePreset accepts.
// A refused state keeps the remembered kit; an accepted one remembers no kit
// or the decoded one, which getState writes back into a state that a fresh
// controller restores to the very same kit.
#include <cstddef>
#include <cstdint>
#include <string>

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

bool sameKit(const UserPreset& a, const UserPreset& b)
{
    return a.name == b.name && fuzz::sameBits(a.values, b.values);
}

// The kit that the state's bytes carry, or false where it must be refused.
bool kitInBytes(const unsigned char* data, std::size_t size, UserPreset& kit)
{
    constexpr std::size_t header = 12;
    kit = UserPreset{"", defaults()};
    if (size == 0) return true;
    if (size < header || fuzz::littleEndian32(data) != 0x56545247 || fuzz::littleEndian32(data + 4) != 1) return false;
    const std::size_t length = fuzz::littleEndian32(data + 8);
    if (length == 0) return true;
    std::string message;
    return length <= 65536 && size - header >= length && decodePreset(data + header, length, kit, message);
}

void checkSetState(const unsigned char* data, std::size_t size)
{
    Steinberg::IPtr<Controller> controller(new Controller, false);
    controller->rememberUserPreset(rememberedBefore());
    Steinberg::MemoryStream input(const_cast<std::uint8_t*>(data), static_cast<Steinberg::TSize>(size));
    const Steinberg::tresult result = controller->setState(&input);
    UserPreset carried;
    const bool valid = kitInBytes(data, size, carried);
    fuzz::require((result == Steinberg::kResultOk) == valid, "a state is accepted exactly when its bytes are valid");
    if (result != Steinberg::kResultOk) {
        fuzz::require(sameKit(controller->userPreset, rememberedBefore()), "a refused state keeps the remembered kit");
        return;
    }
    fuzz::require(sameKit(controller->userPreset, carried), "an accepted state remembers the kit it carries");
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
    return size < 12 ? 0 : 12 + std::size_t{fuzz::littleEndian32(data + 8)};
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
