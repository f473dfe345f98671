// Writes a small seed corpus for each fuzz target: valid kits, processor
// states, controller states made by the code under test itself, and typed
// value texts.
//   make_seeds FOLDER   ->  FOLDER/decode_preset, FOLDER/parse_value, FOLDER/read_state,
//                           FOLDER/controller_state
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Plugin/Controller.h"
#include "Plugin/StateStream.h"
#include "UserPresets/UserPreset.h"
#include "factory_kits/FactoryKits.h"
#include "public.sdk/source/common/memorystream.h"

using namespace drums;
namespace fs = std::filesystem;

namespace {

void writeSeed(const fs::path& file, const void* data, std::size_t size)
{
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) std::fprintf(stderr, "cannot write %s\n", file.string().c_str());
}

void writeStream(const fs::path& file, Steinberg::MemoryStream& stream)
{
    writeSeed(file, stream.getData(), static_cast<std::size_t>(stream.getSize()));
}

bool kitSeeds(const fs::path& folder)
{
    const UserPreset kits[] = {
        {"My Kit", presets()[5].values},
        {"Caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9D\x84\x9E", defaults()},
        {std::string(512, 'k'), presets()[19].values},
    };
    int index = 0;
    for (const UserPreset& kit : kits) {
        std::vector<unsigned char> bytes;
        std::string message;
        if (!encodePreset(kit, bytes, message)) return false;
        writeSeed(folder / ("kit" + std::to_string(index++) + ".drumkit"), bytes.data(), bytes.size());
    }
    return true;
}

bool processorStateSeeds(const fs::path& folder)
{
    SoundValues bypassed = presets()[3].values;
    bypassed[Bypass] = 1;
    int index = 0;
    const SoundValues* const states[] = {&defaults(), &bypassed};
    for (const SoundValues* values : states) {
        Steinberg::MemoryStream stream;
        if (!writeState(&stream, *values)) return false;
        writeStream(folder / ("state" + std::to_string(index++)), stream);
    }
    const unsigned char countZero[12] = {0x35, 0x52, 0x54, 0x56, 1, 0, 0, 0, 0, 0, 0, 0};
    writeSeed(folder / "count0", countZero, sizeof countZero);
    return true;
}

bool controllerStateSeeds(const fs::path& folder)
{
    Steinberg::IPtr<Controller> controller(new Controller, false);
    Steinberg::MemoryStream none;
    if (controller->getState(&none) != Steinberg::kResultOk) return false;
    writeStream(folder / "no-kit", none);
    controller->rememberUserPreset(UserPreset{"Remembered", presets()[11].values});
    Steinberg::MemoryStream remembered;
    if (controller->getState(&remembered) != Steinberg::kResultOk) return false;
    writeStream(folder / "kit", remembered);
    return true;
}

// Typed values: plain numbers, units, exponents, out-of-range and refused words.
bool typedTextSeeds(const fs::path& folder)
{
    const char* const texts[] = {"650 ms", " -2.5e1 dB", "+.5", "1e-400", "1e400", "inf", "nan(1)", "35 L", "0x10"};
    int index = 0;
    for (const char* text : texts) writeSeed(folder / ("text" + std::to_string(index++)), text, std::strlen(text));
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds FOLDER\n");
        return 2;
    }
    const fs::path folder = argv[1];
    const bool made = kitSeeds(folder / "decode_preset") && typedTextSeeds(folder / "parse_value") &&
                      processorStateSeeds(folder / "read_state") &&
                      controllerStateSeeds(folder / "controller_state");
    if (!made) std::fprintf(stderr, "make_seeds: the code under test refused a seed\n");
    return made ? 0 : 1;
}
