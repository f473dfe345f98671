// veltrane-moduleinfo BUNDLE [OUTPUT]: loads a built bundle through our host
// code and writes its moduleinfo.json (by default into the bundle's
// Contents/Resources folder).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "ModuleInfo.h"

namespace {

namespace fs = std::filesystem;

int failure(const std::string& message)
{
    std::fprintf(stderr, "veltrane-moduleinfo: %s\n", message.c_str());
    return 1;
}

// Writes next to the target, then moves into place.
bool writeFile(const fs::path& target, const std::string& content, std::string& error)
{
    std::error_code code;
    fs::create_directories(target.parent_path(), code);
    fs::path temporary = target;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << content;
        out.close();
        if (!out) {
            error = "Cannot write " + temporary.string() + ".";
            fs::remove(temporary, code);
            return false;
        }
    }
    fs::rename(temporary, target, code);
    if (code) {
        fs::remove(target, code);
        fs::rename(temporary, target, code);
    }
    if (code) {
        error = "Cannot move " + temporary.string() + " onto " + target.string() + ": " + code.message() + ".";
        fs::remove(temporary, code);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: veltrane-moduleinfo BUNDLE [OUTPUT]\n");
        return 2;
    }
    // A path that ends in "/" (as shell completion gives it) still names the bundle.
    fs::path bundle = fs::path(argv[1]);
    if (!bundle.has_filename()) bundle = bundle.parent_path();
    const fs::path output = argc == 3 ? fs::path(argv[2]) : bundle / "Contents" / "Resources" / "moduleinfo.json";
    std::string error;
    std::string json;
    {
        const auto module = drums::host::Module::load(bundle, error);
        if (!module) return failure(bundle.string() + ": " + error);
        json = drums::moduleInfoJson(*module, bundle.stem().string());
    }
    if (!writeFile(output, json, error)) return failure(error);
    return 0;
}
