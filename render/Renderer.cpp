#include "Renderer.h"

#include <algorithm>
#include <cmath>

#include "TempoMap.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"

namespace drums {

namespace {

using Steinberg::int32;
using Steinberg::Vst::ProcessContext;

constexpr std::size_t writeChunkFrames = 8192;
// A plug-in that asks for an endless tail still ends after this long.
constexpr std::uint64_t longestTailSeconds = 600;

struct ScheduledNote {
    std::uint64_t sample;
    Steinberg::int16 pitch;
    Steinberg::int16 channel;
    float velocity;
};

struct TempoPoint {
    std::uint64_t sample;
    double beatsPerMinute;
    double quarters;  // song position in quarter notes at that sample
};

struct MeterPoint {
    std::uint64_t sample;
    int numerator;
    int denominator;
};

// Everything of the song placed on the sample grid.
struct Timeline {
    std::vector<ScheduledNote> notes;
    std::vector<TempoPoint> tempos;  // the first at sample 0
    std::vector<MeterPoint> meters;  // the first at sample 0
    std::uint64_t songFrames = 0;
};

Timeline placeOnSamples(const Song& song, std::uint32_t sampleRate)
{
    const TempoMap map(song);
    Timeline timeline;
    timeline.notes.reserve(song.notes.size());
    for (const NoteOn& note : song.notes)
        timeline.notes.push_back({map.sampleAt(note.tick, sampleRate), note.pitch, note.channel,
                                  static_cast<float>(note.velocity) / 127.0f});
    for (Tick tick : map.tempoChangeTicks())
        timeline.tempos.push_back({map.sampleAt(tick, sampleRate), map.tempoAt(tick), map.quartersAt(tick)});
    timeline.meters.push_back({0, 4, 4});
    for (const TimeSignature& meter : song.meters) {
        const MeterPoint point{map.sampleAt(meter.tick, sampleRate), meter.numerator, meter.denominator};
        if (point.sample == timeline.meters.back().sample) timeline.meters.back() = point;
        else timeline.meters.push_back(point);
    }
    // The song lasts at least until its last note has been played: a note on
    // the final tick falls on sample sampleAt(endTick) itself.
    timeline.songFrames = map.sampleAt(song.endTick, sampleRate);
    if (!timeline.notes.empty())
        timeline.songFrames = std::max(timeline.songFrames, timeline.notes.back().sample + 1);
    return timeline;
}

// The last point at or before a sample, for lists that start at sample 0.
template <typename Point>
const Point& pointAt(const std::vector<Point>& points, std::uint64_t sample)
{
    auto after = std::upper_bound(points.begin(), points.end(), sample,
                                  [](std::uint64_t s, const Point& p) { return s < p.sample; });
    return *(after - 1);
}

// The first tempo change after a sample, or none (UINT64_MAX): blocks end
// there, so that the tempo in each block's context is exact.
std::uint64_t nextTempoChange(const std::vector<TempoPoint>& tempos, std::uint64_t sample)
{
    auto after = std::upper_bound(tempos.begin(), tempos.end(), sample,
                                  [](std::uint64_t s, const TempoPoint& p) { return s < p.sample; });
    return after == tempos.end() ? UINT64_MAX : after->sample;
}

// The most notes that can fall into one block: the event list is sized once.
std::size_t mostNotesPerBlock(const std::vector<ScheduledNote>& notes, std::uint32_t blockSize)
{
    std::size_t most = 1;
    std::size_t first = 0;
    for (std::size_t last = 0; last < notes.size(); ++last) {
        while (notes[last].sample - notes[first].sample >= blockSize) ++first;
        most = std::max(most, last - first + 1);
    }
    return most;
}

ProcessContext contextAt(const Timeline& timeline, std::uint64_t sample, std::uint32_t sampleRate)
{
    const TempoPoint& tempo = pointAt(timeline.tempos, sample);
    const MeterPoint& meter = pointAt(timeline.meters, sample);
    ProcessContext context{};
    context.state = ProcessContext::kPlaying | ProcessContext::kTempoValid | ProcessContext::kTimeSigValid |
                    ProcessContext::kProjectTimeMusicValid | ProcessContext::kContTimeValid;
    context.sampleRate = sampleRate;
    context.projectTimeSamples = static_cast<Steinberg::Vst::TSamples>(sample);
    context.continousTimeSamples = static_cast<Steinberg::Vst::TSamples>(sample);
    context.tempo = tempo.beatsPerMinute;
    context.projectTimeMusic =
        tempo.quarters + static_cast<double>(sample - tempo.sample) / sampleRate * tempo.beatsPerMinute / 60.0;
    context.timeSigNumerator = meter.numerator;
    context.timeSigDenominator = meter.denominator;
    return context;
}

std::uint64_t tailFrames(host::Plugin& plugin, std::uint32_t sampleRate)
{
    const std::uint64_t tail = plugin.processor()->getTailSamples();
    return std::min<std::uint64_t>(tail, longestTailSeconds * sampleRate);
}

// Collects the rendered frames, watches for silence and the peak, and
// passes the audio on to the writer in chunks.
class Collector {
public:
    explicit Collector(WavWriter& writer) : writer_(writer) { chunk_.reserve(2 * writeChunkFrames); }

    bool add(const double* left, const double* right, int32 frames, std::string& error)
    {
        for (int32 i = 0; i < frames; ++i) {
            if (std::isnan(left[i]) || std::isnan(right[i])) {
                error = "The plug-in left output samples unwritten.";
                return false;
            }
            const double level = std::max(std::fabs(left[i]), std::fabs(right[i]));
            peak_ = std::max(peak_, level);
            ++frames_;
            if (level >= silenceLevel) loudEnd_ = frames_;
            chunk_.push_back(left[i]);
            chunk_.push_back(right[i]);
            if (chunk_.size() == 2 * writeChunkFrames && !flush(error)) return false;
        }
        return true;
    }
    bool flush(std::string& error)
    {
        const bool written = writer_.write(chunk_.data(), chunk_.size() / 2, error);
        chunk_.clear();
        return written;
    }

    std::uint64_t frames() const { return frames_; }
    std::uint64_t loudEnd() const { return loudEnd_; }
    double peak() const { return peak_; }

private:
    WavWriter& writer_;
    std::vector<double> chunk_;
    std::uint64_t frames_ = 0;
    std::uint64_t loudEnd_ = 0;  // one past the last frame above silenceLevel
    double peak_ = 0;
};

void addSound(host::ParameterChanges& changes, const std::vector<ParameterValue>& sound)
{
    for (const ParameterValue& p : sound) changes.add(p.id, 0, p.value);
}

}  // namespace

std::uint64_t longestRender(const Song& song, std::uint32_t sampleRate)
{
    return placeOnSamples(song, sampleRate).songFrames + longestTailSeconds * sampleRate;
}

bool render(host::Plugin& plugin, const Song& song, const std::vector<ParameterValue>& sound,
            const RenderSettings& settings, WavWriter& writer, RenderResult& result, std::string& error,
            const ProgressCallback& progress, const std::atomic<bool>* cancel)
{
    error.clear();
    const std::uint32_t rate = settings.sampleRate;
    const auto blockSize = static_cast<int32>(settings.blockSize);
    if (!plugin.setup(rate, blockSize, Steinberg::Vst::kSample64) || !plugin.start()) {
        error = "The plug-in refuses to process at " + std::to_string(rate) + " Hz.";
        return false;
    }
    const Timeline timeline = placeOnSamples(song, rate);
    const std::uint64_t end = timeline.songFrames + tailFrames(plugin, rate);
    const auto quietFrames = static_cast<std::uint64_t>(quietSeconds * rate);

    auto changes = host::ParameterChanges::make(static_cast<int32>(std::max<std::size_t>(sound.size(), 1)), 1);
    auto events = host::EventList::make(static_cast<int32>(mostNotesPerBlock(timeline.notes, settings.blockSize)));
    host::OutputBuffers out(Steinberg::Vst::kSample64, 2, blockSize);
    Collector collector(writer);
    addSound(*changes, sound);

    std::size_t nextNote = 0;
    std::uint64_t position = 0;
    while (position < end && (position < timeline.songFrames || position < collector.loudEnd() + quietFrames)) {
        if (cancel != nullptr && cancel->load()) {
            error = "Rendering was interrupted.";
            return false;
        }
        const std::uint64_t blockEnd =
            std::min({position + settings.blockSize, end, nextTempoChange(timeline.tempos, position)});
        const auto frames = static_cast<int32>(blockEnd - position);
        events->clear();
        for (; nextNote < timeline.notes.size() && timeline.notes[nextNote].sample < blockEnd; ++nextNote) {
            const ScheduledNote& note = timeline.notes[nextNote];
            events->addNoteOn(static_cast<int32>(note.sample - position), note.pitch, note.velocity, note.channel);
        }
        ProcessContext context = contextAt(timeline, position, rate);
        host::ProcessInputs inputs;
        inputs.inputChanges = changes;
        inputs.events = events;
        inputs.context = &context;
        plugin.process(out, frames, inputs);
        changes->clear();
        const auto& bus = out.bus();
        if (!collector.add(bus.channelBuffers64[0], bus.channelBuffers64[1], frames, error)) return false;
        position = blockEnd;
        if (progress) progress(position, timeline.songFrames);
    }
    plugin.stop();
    if (!collector.flush(error)) return false;
    result.frames = std::min(collector.frames(), std::max(timeline.songFrames, collector.loudEnd()));
    result.peak = collector.peak();
    return true;
}

}  // namespace drums
