// Runs veltrane-render as a user would, in a folder of its own, and reads
// back what it wrote.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SmfBuilder.h"

// Handed to posix_spawn so that the renderer inherits the environment of the test process.
extern char** environ;

namespace drums::test {

namespace fs = std::filesystem;

// What one run left behind. The status stays -1 when waiting for the process failed, so it cannot
// be mistaken for an exit code.
struct Outcome {
    int status = -1;  // exit code, or 128 + signal
    std::string out;
    std::string err;
};

// Reads the bytes unchanged, including zeros. A file that is absent or cannot be opened gives an
// empty string, which finishRender relies on when standard output went elsewhere.
inline std::string fileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces an existing file. The stream is a temporary that closes at the end of the statement, so
// a renderer started afterwards finds the bytes on disk.
inline void writeBytes(const fs::path& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Two files with the same bytes; otherwise where they first differ.
inline ::testing::AssertionResult sameFiles(const fs::path& a, const fs::path& b)
{
    const std::string x = fileText(a);
    const std::string y = fileText(b);
    if (x == y) return ::testing::AssertionSuccess();
    // This form of std::mismatch does not know where y ends, so the range is cut to the shorter
    // length. If a 100-byte file is the beginning of a 120-byte one, the reported position is 100.
    const auto difference = std::mismatch(x.begin(), x.begin() + static_cast<long>(std::min(x.size(), y.size())), y.begin());
    return ::testing::AssertionFailure() << a.filename() << " (" << x.size() << " bytes) and " << b.filename() << " ("
                                         << y.size() << " bytes) differ from byte " << (difference.first - x.begin());
}

// Starts the renderer in `folder`, its standard output into `output` (by
// default a file there that finishRender reads); returns its process id.
inline pid_t startRender(const std::vector<std::string>& arguments, const fs::path& folder,
                         const fs::path& output = {})
{
    std::vector<std::string> all{VELTRANE_RENDER_EXE};
    all.insert(all.end(), arguments.begin(), arguments.end());
    // The pointers refer to the strings in all, which must neither change nor go away before
    // posix_spawn has returned. The array has to end with a null pointer.
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Changes the directory in the child only. Relative names in the arguments therefore mean
    // files in the test's folder, while the test process stays where it is.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    const fs::path standardOutput = output.empty() ? folder / ".stdout" : output;
    posix_spawn_file_actions_addopen(&actions, 1, standardOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (folder / ".stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(started, 0) << "cannot start " << VELTRANE_RENDER_EXE;
    return pid;
}

// Waits until the process ends, then reads and deletes the two capture files, so that files()
// lists only what the test and the renderer put there. When output went to another path there is
// no .stdout, and fs::remove merely returns false.
inline Outcome finishRender(pid_t pid, const fs::path& folder)
{
    Outcome outcome;
    int status = 0;
    if (waitpid(pid, &status, 0) == pid)
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.out = fileText(folder / ".stdout");
    outcome.err = fileText(folder / ".stderr");
    fs::remove(folder / ".stdout");
    fs::remove(folder / ".stderr");
    return outcome;
}

inline Outcome runRender(const std::vector<std::string>& arguments, const fs::path& folder)
{
    return finishRender(startRender(arguments, folder), folder);
}

// Samples alternate left and right, so a frame is two entries in the vector.
struct Audio {
    int sampleRate = 0;
    int format = 0;
    std::vector<double> samples;  // interleaved stereo
    std::size_t frames() const { return samples.size() / 2; }
};

// Failures are EXPECTs because ASSERT needs a function that returns void. A file that cannot be
// opened gives an Audio with no frames, and callers must allow for that before indexing.
inline Audio readWav(const fs::path& path)
{
    Audio audio;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
    if (file == nullptr) return audio;
    EXPECT_EQ(info.channels, 2);
    audio.sampleRate = info.samplerate;
    audio.format = info.format;
    // libsndfile counts in frames, and each frame needs room for two doubles. Integer formats are
    // scaled to the range -1 to 1 on reading.
    audio.samples.resize(static_cast<std::size_t>(info.frames) * 2);
    EXPECT_EQ(sf_readf_double(file, audio.samples.data(), info.frames), info.frames);
    sf_close(file);
    return audio;
}

// The first frame where either channel is not exactly zero, or the length.
inline std::size_t firstSound(const Audio& audio)
{
    // Halving the index turns a sample into its frame: index 7, the right channel of frame 3,
    // gives 3.
    for (std::size_t i = 0; i < audio.samples.size(); ++i)
        if (audio.samples[i] != 0.0) return i / 2;
    return audio.frames();
}

// A folder of its own for each test, removed afterwards.
class RenderFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id together with suite and test name keeps tests that run at the same time
        // apart. Leftovers under the same name are deleted before the folder is made.
        folder = fs::temp_directory_path() /
                 ("veltrane-render-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // Every file the folder holds, by name, sorted.
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        // Directory iteration has no specified order, so the names are sorted to be comparable
        // with a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path folder;
};

}  // namespace drums::test
