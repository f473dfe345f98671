#include "Options.h"

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>

namespace drums {

const char* const usageText =
    "Usage: veltrane-render [options] [input.mid]\n"
    "\n"
    "Plays a Standard MIDI File (format 0 or 1), or without one the built-in demo\n"
    "groove, through the Veltrane 1.4 plug-in and writes a stereo WAV file.\n"
    "Notes 36 38 50 47 43 42 46 39 49 51 on any channel play KICK, SNARE, TOM 1,\n"
    "TOM 2, TOM 3, CLOSED HH, OPEN HH, CLAP, CRASH and RIDE.\n"
    "\n"
    "Options:\n"
    "  -o, --output PATH      the WAV file to write (default demo.wav)\n"
    "  -k, --kit N|NAME       a factory kit by number (1 to 20) or name\n"
    "      --kit-file PATH    a user kit (.drumkit file)\n"
    "  -s, --set ID=VALUE     set parameter ID to a normalised value (0 to 1)\n"
    "      --set \"TITLE=TEXT\" set a parameter by title and value text,\n"
    "                         e.g. --set \"KICK Tune=-2 st\"; repeatable, applied\n"
    "                         in order after the kit\n"
    "  -r, --rate HZ          sample rate, 8000 to 384000 (default 48000)\n"
    "  -b, --block N          block size in samples, 1 to 65536 (default 512)\n"
    "  -f, --format FORMAT    int24 (24-bit integer, default) or float32\n"
    "      --plugin PATH      the plug-in bundle to load (default: the build's\n"
    "                         VST3/Veltrane_1_4.vst3, else ~/.vst3/Veltrane_1_4.vst3)\n"
    "      --list-kits        list the factory kits and exit\n"
    "      --list-params      list the parameters (id, title, default) and exit\n"
    "  -h, --help             show this text and exit\n"
    "\n"
    "After the song the sound is rendered until it has died away (at most the\n"
    "plug-in's tail). The file is written under a temporary name in the target\n"
    "folder and moved into place when complete.\n";

namespace {

bool parseNumber(const std::string& text, std::uint32_t low, std::uint32_t high, std::uint32_t& out)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
    if (errno != 0 || value < low || value > high) return false;
    out = static_cast<std::uint32_t>(value);
    return true;
}

bool parseFormat(const std::string& text, SampleFormat& out)
{
    if (text == "int24") out = SampleFormat::Int24;
    else if (text == "float32") out = SampleFormat::Float32;
    else return false;
    return true;
}

using ValueHandler = std::function<bool(Options&, const std::string&, std::string&)>;
using FlagHandler = std::function<void(Options&)>;

std::string rangeMessage(const char* what, std::uint32_t low, std::uint32_t high, const std::string& text)
{
    return std::string("The ") + what + " must be a whole number from " + std::to_string(low) + " to " +
           std::to_string(high) + ", not \"" + text + "\".";
}

const std::map<std::string, ValueHandler>& valueOptions()
{
    static const std::map<std::string, ValueHandler> table{
        {"--output", [](Options& o, const std::string& v, std::string&) { o.output = v; return true; }},
        {"--kit", [](Options& o, const std::string& v, std::string&) { o.kit = v; return true; }},
        {"--kit-file", [](Options& o, const std::string& v, std::string&) { o.kitFile = v; return true; }},
        {"--set", [](Options& o, const std::string& v, std::string&) { o.settings.push_back(v); return true; }},
        {"--plugin", [](Options& o, const std::string& v, std::string&) { o.plugin = v; return true; }},
        {"--rate",
         [](Options& o, const std::string& v, std::string& e) {
             if (parseNumber(v, minSampleRate, maxSampleRate, o.sampleRate)) return true;
             e = rangeMessage("sample rate", minSampleRate, maxSampleRate, v);
             return false;
         }},
        {"--block",
         [](Options& o, const std::string& v, std::string& e) {
             if (parseNumber(v, 1, maxBlockSize, o.blockSize)) return true;
             e = rangeMessage("block size", 1, maxBlockSize, v);
             return false;
         }},
        {"--format",
         [](Options& o, const std::string& v, std::string& e) {
             if (parseFormat(v, o.format)) return true;
             e = "The format must be int24 or float32, not \"" + v + "\".";
             return false;
         }},
    };
    return table;
}

const std::map<std::string, FlagHandler>& flagOptions()
{
    static const std::map<std::string, FlagHandler> table{
        {"--list-kits", [](Options& o) { o.listKits = true; }},
        {"--list-params", [](Options& o) { o.listParams = true; }},
        {"--help", [](Options& o) { o.help = true; }},
    };
    return table;
}

const std::map<std::string, std::string>& shortOptions()
{
    static const std::map<std::string, std::string> table{
        {"-o", "--output"}, {"-k", "--kit"},    {"-s", "--set"}, {"-r", "--rate"},
        {"-b", "--block"},  {"-f", "--format"}, {"-h", "--help"},
    };
    return table;
}

// "--name=value" is split into its two halves; other arguments stay whole.
void splitInlineValue(std::string& name, std::string& value, bool& hasValue)
{
    const std::size_t equals = name.find('=');
    hasValue = name.rfind("--", 0) == 0 && equals != std::string::npos;
    if (!hasValue) return;
    value = name.substr(equals + 1);
    name.resize(equals);
}

}  // namespace

bool parseOptions(const std::vector<std::string>& arguments, Options& options, std::string& error)
{
    error.clear();
    bool onlyInputs = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        if (onlyInputs || name.empty() || name[0] != '-') {
            // An empty name (an unset shell variable) must not mean the demo.
            if (name.empty()) {
                error = "The MIDI file name is empty.";
                return false;
            }
            if (!options.input.empty()) {
                error = "Give at most one MIDI file.";
                return false;
            }
            options.input = name;
            continue;
        }
        if (name == "--") {
            onlyInputs = true;
            continue;
        }
        if (auto alias = shortOptions().find(name); alias != shortOptions().end()) name = alias->second;
        std::string value;
        bool hasValue = false;
        splitInlineValue(name, value, hasValue);
        if (auto flag = flagOptions().find(name); flag != flagOptions().end() && !hasValue) {
            flag->second(options);
            continue;
        }
        const auto handler = valueOptions().find(name);
        if (handler == valueOptions().end()) {
            error = "Unknown option " + arguments[i] + ". See veltrane-render --help.";
            return false;
        }
        if (!hasValue) {
            if (i + 1 >= arguments.size()) {
                error = "The option " + name + " needs a value.";
                return false;
            }
            value = arguments[++i];
        }
        // Empty would quietly mean the default kit, bundle or file name.
        if (value.empty()) {
            error = "The option " + name + " needs a value.";
            return false;
        }
        if (!handler->second(options, value, error)) return false;
    }
    if (!options.kit.empty() && !options.kitFile.empty()) {
        error = "Choose either --kit or --kit-file, not both.";
        return false;
    }
    return true;
}

}  // namespace drums
