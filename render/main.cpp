// veltrane-render: plays a Standard MIDI File or the demo groove through the
// built Veltrane 1.4 bundle, loaded like any host loads it, into a WAV file.

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "DemoGroove.h"
#include "MidiFile.h"
#include "Options.h"
#include "Progress.h"
#include "Renderer.h"
#include "Sound.h"
#include "WavWriter.h"
#include "host/Module.h"
#include "host/Plugin.h"

namespace drums {
namespace {

constexpr int exitFailure = 1;
constexpr int exitUsage = 2;
constexpr int exitInterrupted = 130;
constexpr const char* bundleName = "Veltrane_1_4.vst3";

std::atomic<bool> interrupted{false};

extern "C" void onInterrupt(int) { interrupted = true; }

int failure(const std::string& message, int code = exitFailure)
{
    std::fprintf(stderr, "veltrane-render: %s\n", message.c_str());
    return code;
}

// Ends a listing on standard output: one that was not written out whole (a
// full disk, a closed pipe) is a failure, not a success.
int listingWritten()
{
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return EXIT_SUCCESS;
    return failure("cannot write to standard output");
}

// The bundle next to this program's build (../VST3), else the user's ~/.vst3.
std::filesystem::path defaultBundle()
{
    std::error_code ignored;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ignored);
    const std::filesystem::path built = self.parent_path().parent_path() / "VST3" / bundleName;
    if (!self.empty() && std::filesystem::exists(built, ignored)) return built;
    if (const char* home = std::getenv("HOME")) return std::filesystem::path(home) / ".vst3" / bundleName;
    return built;
}

bool loadSong(const Options& options, Song& song, std::string& error)
{
    if (options.input.empty()) {
        song = demoGroove();
        return true;
    }
    return loadMidiFile(options.input, song, error);
}

// The kit of --kit or --kit-file, if any; the files are read before the
// plug-in is loaded.
bool chooseKit(const Options& options, KitChoice& choice, std::string& error)
{
    if (!options.kit.empty()) return chooseFactoryKit(options.kit, choice, error);
    if (!options.kitFile.empty()) return chooseUserKit(options.kitFile, choice, error);
    return true;
}

// The WAV replaces whatever is at the output path, which must not be the MIDI
// file or the kit file the render reads: a slip of the command line would
// otherwise destroy the song or the kit.
bool outputSparesTheInputs(const Options& options, std::string& error)
{
    const auto isOutput = [&options](const std::string& input) {
        std::error_code ignored;
        return !input.empty() && std::filesystem::equivalent(input, options.output, ignored);
    };
    if (isOutput(options.input)) error = "The output path " + options.output + " is the MIDI file being rendered.";
    else if (isOutput(options.kitFile)) error = "The output path " + options.output + " is the kit file being loaded.";
    else return true;
    return false;
}

void printKits()
{
    for (const std::string& name : factoryKitNames()) std::printf("%s\n", name.c_str());
}

void printParameters(Steinberg::Vst::IEditController& controller)
{
    std::printf("%-4s %-30s %s\n", "ID", "TITLE", "DEFAULT");
    for (const ParameterEntry& p : listParameters(controller))
        std::printf("%-4u %-30s %s\n", static_cast<unsigned>(p.id), p.title.c_str(),
                    valueText(controller, p.id, p.defaultValue).c_str());
}

bool parseSettings(Steinberg::Vst::IEditController& controller, const std::vector<std::string>& texts,
                   std::vector<ParameterValue>& settings, std::string& error)
{
    const std::vector<ParameterEntry> parameters = listParameters(controller);
    for (const std::string& text : texts) {
        ParameterValue value{};
        if (!parseSetting(controller, parameters, text, value, error)) return false;
        settings.push_back(value);
    }
    return true;
}

// What a host's edit does on the controller's side: its parameter objects
// show the settings that the processor receives.
void showOnController(Steinberg::Vst::IEditController& controller, const std::vector<ParameterValue>& settings)
{
    for (const ParameterValue& p : settings) controller.setParamNormalized(p.id, p.value);
}

int run(const std::vector<std::string>& arguments)
{
    Options options;
    std::string error;
    if (!parseOptions(arguments, options, error)) return failure(error, exitUsage);
    if (options.help) {
        std::fputs(usageText, stdout);
        return listingWritten();
    }
    if (options.listKits) {
        printKits();
        return listingWritten();
    }

    Song song;
    KitChoice kit;
    if ((!options.listParams && !loadSong(options, song, error)) || !chooseKit(options, kit, error))
        return failure(error);
    // Refused before the plug-in is loaded: nothing of the render can start.
    if (!options.listParams && !outputSparesTheInputs(options, error)) return failure(error);

    const std::filesystem::path bundle = options.plugin.empty() ? defaultBundle() : std::filesystem::path(options.plugin);
    std::shared_ptr<host::Module> module = host::Module::load(bundle, error);
    if (!module) return failure(bundle.string() + ": " + error);
    std::unique_ptr<host::Plugin> plugin = host::Plugin::create(module, error);
    if (!plugin) return failure(bundle.string() + ": " + error);
    Steinberg::Vst::IEditController& controller = *plugin->controller();
    if (options.listParams) {
        printParameters(controller);
        return listingWritten();
    }

    // The kit as the editor loads it: the controller's group edit reaches the
    // recording handler, and its edits become the first block's changes.
    if (!loadKit(controller, kit, error)) return failure(error);
    std::vector<ParameterValue> settings;
    if (!parseSettings(controller, options.settings, settings, error)) return failure(error);
    showOnController(controller, settings);
    const std::vector<ParameterValue> sound = openingSound(performedEdits(plugin->handler()), settings);

    WavWriter writer;
    const std::uint64_t longest = longestRender(song, options.sampleRate);
    if (!writer.open(options.output, options.sampleRate, options.format, longest, error)) return failure(error);

    // A closed terminal (SIGHUP) also ends the render without leaving the
    // temporary file.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, onInterrupt);
    ProgressBar bar(stderr);
    const auto started = std::chrono::steady_clock::now();
    RenderResult result;
    const bool rendered = render(
        *plugin, song, sound, {options.sampleRate, options.blockSize}, writer, result, error,
        [&](std::uint64_t done, std::uint64_t songFrames) { bar.update(done, songFrames, options.sampleRate); },
        &interrupted);
    bar.finish();
    if (!rendered) return failure(error, interrupted ? exitInterrupted : exitFailure);
    if (!writer.commit(result.frames, error)) return failure(error);
    const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - started;
    std::printf("%s\n", summaryLine({options.output, result.frames, options.sampleRate, result.peak, taken.count()}).c_str());
    return EXIT_SUCCESS;
}

}  // namespace
}  // namespace drums

int main(int argc, char** argv)
{
    return drums::run(std::vector<std::string>(argv, argv + argc));
}
