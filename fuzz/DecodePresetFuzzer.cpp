// Any bytes: decoding either fails with a message and leaves the kit alone,
// or yields a kit, the same whatever the kit decoded into held before, that
// re-encodes to bytes that decode to the very same kit, bit for bit. Each
// input is tried as given and with its checksum repaired.
#include <cstddef>
#include <cstdint>

#include "FuzzCheck.h"

using namespace drums;

namespace {

void checkDecode(const unsigned char* data, std::size_t size)
{
    UserPreset kit{"unset", defaults()};
    std::string message;
    if (!decodePreset(data, size, kit, message)) {
        fuzz::require(!message.empty() && kit.name == "unset" && fuzz::sameBits(kit.values, defaults()),
                      "a failed decode reports why and leaves the kit alone");
        return;
    }
    fuzz::require(message.empty(), "a successful decode has no message");
    UserPreset elsewhere{"elsewhere", {}};
    elsewhere.values.fill(0.123);
    fuzz::require(decodePreset(data, size, elsewhere, message) && elsewhere.name == kit.name &&
                      fuzz::sameBits(elsewhere.values, kit.values),
                  "what a decode yields depends on the bytes alone, not on the kit decoded into");
    std::vector<unsigned char> again;
    fuzz::require(encodePreset(kit, again, message), "a decoded kit encodes");
    UserPreset back{"other", defaults()};
    fuzz::require(decodePreset(again.data(), again.size(), back, message), "a re-encoded kit decodes");
    fuzz::require(back.name == kit.name, "the name survives the round trip");
    fuzz::require(fuzz::sameBits(back.values, kit.values), "every value survives the round trip bit for bit");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    checkDecode(data, size);
    const std::vector<unsigned char> repaired = fuzz::resealed(data, size, 0, size);
    checkDecode(repaired.data(), repaired.size());
    return 0;
}
