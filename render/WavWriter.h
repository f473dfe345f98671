// Writes the rendered audio as a WAV file without ever leaving a half-written
// file under the target name: the audio goes to a temporary file in the
// target's folder, which is moved onto the target only when it is complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct sf_private_tag;

namespace drums {

enum class SampleFormat { Int24, Float32 };

class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter();  // an unfinished file is removed
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Creates the temporary file for a stereo WAV at the target path. A file
    // that may grow beyond the 4 GiB of a plain WAV file (at most maxFrames
    // frames) is written as RF64, which hosts read as the same audio.
    bool open(const std::string& target, std::uint32_t sampleRate, SampleFormat format, std::uint64_t maxFrames,
              std::string& error);
    // Appends interleaved stereo frames (full scale is ±1).
    bool write(const double* interleaved, std::size_t frames, std::string& error);
    // Cuts the file to its first keepFrames frames, completes it on disk and
    // moves it onto the target.
    bool commit(std::uint64_t keepFrames, std::string& error);
    // Removes the temporary file.
    void discard();

private:
    bool fail(const std::string& what, std::string& error);

    std::string target_;
    std::string temporary_;
    sf_private_tag* file_ = nullptr;
    int descriptor_ = -1;
};

}  // namespace drums
