#include "WavWriter.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace drums {

namespace {

constexpr int maxTemporaryAttempts = 64;
std::atomic<std::uint32_t> temporarySerial{0};

// In the target's folder, so that the final rename stays on one file system,
// and as long whatever the target's name, so that every name the system
// takes can be the target.
std::string temporaryName(const std::string& target)
{
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    return folder + ".veltrane-render-" + std::to_string(::getpid()) + "-" + std::to_string(temporarySerial++) +
           ".tmp";
}

// A plain WAV file counts its data in 32 bits; a little is kept for the header.
constexpr std::uint64_t plainWavDataBytes = 0xFFFFFFFFull - 4096;

int formatCode(SampleFormat format, std::uint64_t maxFrames)
{
    const bool int24 = format == SampleFormat::Int24;
    const std::uint64_t frameBytes = int24 ? 6 : 8;
    const int container = maxFrames <= plainWavDataBytes / frameBytes ? SF_FORMAT_WAV : SF_FORMAT_RF64;
    return container | (int24 ? SF_FORMAT_PCM_24 : SF_FORMAT_FLOAT);
}

// The file type bits of what is at the path, or 0 where there is nothing.
mode_t fileType(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? (status.st_mode & S_IFMT) : 0;
}

}  // namespace

WavWriter::~WavWriter() { discard(); }

bool WavWriter::fail(const std::string& what, std::string& error)
{
    error = what;
    discard();
    return false;
}

bool WavWriter::open(const std::string& target, std::uint32_t sampleRate, SampleFormat format, std::uint64_t maxFrames,
                     std::string& error)
{
    error.clear();
    discard();
    target_ = target;
    const mode_t type = fileType(target);
    if (target.empty() || target.back() == '/' || S_ISDIR(type))
        return fail("The output path " + target + " is not a file name.", error);
    // A device, a pipe or a socket: moving the finished file onto it would
    // replace it (as root even /dev/null).
    if (type != 0 && !S_ISREG(type)) return fail("The output path " + target + " is not a regular file.", error);
    for (int attempt = 0; attempt < maxTemporaryAttempts && descriptor_ < 0; ++attempt) {
        temporary_ = temporaryName(target);
        descriptor_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor_ < 0 && errno != EEXIST) {
            const std::string reason = std::strerror(errno);
            temporary_.clear();
            return fail("Cannot write the output file " + target + ": " + reason + ".", error);
        }
    }
    if (descriptor_ < 0) {
        temporary_.clear();
        return fail("Cannot create a temporary file next to " + target + ".", error);
    }
    SF_INFO info{};
    info.samplerate = static_cast<int>(sampleRate);
    info.channels = 2;
    info.format = formatCode(format, maxFrames);
    file_ = sf_open_fd(descriptor_, SFM_WRITE, &info, SF_FALSE);
    if (file_ == nullptr)
        return fail("Cannot write the output file " + target + ": " + sf_strerror(nullptr) + ".", error);
    // An RF64 file that stays below 4 GiB after all becomes plain WAV again.
    sf_command(file_, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // The PEAK chunk of float files carries the time of writing: without it
    // the same render gives the same bytes.
    sf_command(file_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    return true;
}

bool WavWriter::write(const double* interleaved, std::size_t frames, std::string& error)
{
    const auto count = static_cast<sf_count_t>(frames);
    if (sf_writef_double(file_, interleaved, count) != count)
        return fail("Cannot write the output file " + target_ + ": " + sf_strerror(file_) + ".", error);
    return true;
}

bool WavWriter::commit(std::uint64_t keepFrames, std::string& error)
{
    error.clear();
    auto frames = static_cast<sf_count_t>(keepFrames);
    if (sf_command(file_, SFC_FILE_TRUNCATE, &frames, sizeof frames) != 0)
        return fail("Cannot finish the output file " + target_ + ".", error);
    const int closed = sf_close(file_);
    file_ = nullptr;
    if (closed != 0 || ::fsync(descriptor_) != 0)
        return fail("Cannot finish the output file " + target_ + ": " + std::strerror(errno) + ".", error);
    ::close(descriptor_);
    descriptor_ = -1;
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0)
        return fail("Cannot move the finished file onto " + target_ + ": " + std::strerror(errno) + ".", error);
    temporary_.clear();
    return true;
}

void WavWriter::discard()
{
    if (file_ != nullptr) sf_close(file_);
    file_ = nullptr;
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

}  // namespace drums
