#include "Progress.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace drums {

namespace {

constexpr int barWidth = 40;
constexpr auto redrawInterval = std::chrono::milliseconds(100);

std::string formatted(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

ProgressBar::ProgressBar(std::FILE* stream) : stream_(stream), enabled_(::isatty(::fileno(stream)) == 1) {}

void ProgressBar::update(std::uint64_t rendered, std::uint64_t songFrames, std::uint32_t sampleRate)
{
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    if (drawn_ && now - lastDraw_ < redrawInterval) return;
    lastDraw_ = now;
    drawn_ = true;
    const double seconds = static_cast<double>(rendered) / sampleRate;
    if (rendered < songFrames) {
        const double fraction = static_cast<double>(rendered) / static_cast<double>(songFrames);
        const int filled = static_cast<int>(fraction * barWidth);
        std::fprintf(stream_, "\r[%s%s] %3d%%  %.1f s", std::string(static_cast<std::size_t>(filled), '#').c_str(),
                     std::string(static_cast<std::size_t>(barWidth - filled), '.').c_str(),
                     static_cast<int>(fraction * 100), seconds);
    } else {
        std::fprintf(stream_, "\r[%s] tail  %.1f s   ", std::string(barWidth, '#').c_str(), seconds);
    }
    std::fflush(stream_);
}

void ProgressBar::finish()
{
    if (!drawn_) return;
    std::fprintf(stream_, "\r%*s\r", barWidth + 24, "");
    std::fflush(stream_);
    drawn_ = false;
}

std::string summaryLine(const Summary& summary)
{
    const double seconds = static_cast<double>(summary.frames) / summary.sampleRate;
    const std::string peak = summary.peak > 0 ? formatted("%.1f dBFS", 20.0 * std::log10(summary.peak)) : "-inf dBFS";
    const std::string speed = summary.wallSeconds > 0
                                  ? formatted("%.1fx real time", seconds / summary.wallSeconds)
                                  : std::string("real-time factor not measurable");
    return summary.output + ": " + formatted("%.2f s", seconds) + " at " + std::to_string(summary.sampleRate) +
           " Hz, peak " + peak + ", rendered in " + formatted("%.2f s", summary.wallSeconds) + " (" + speed + ")";
}

}  // namespace drums
