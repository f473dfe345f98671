// POSIX side of the atomic save: O_EXCL creation, fsync, rename, and an fsync
// of the folder so that the rename itself is on disk.
#include "UserPresets/AtomicFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace drums {
namespace {

bool writeAll(int fd, const unsigned char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Best effort: some file systems refuse fsync on folders, and by now the new
// file is already in place, so a failure here (an allocation included) must
// not report a lost save.
void syncFolderOf(const std::filesystem::path& file) noexcept
{
    try {
        const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return;
        ::fsync(fd);
        ::close(fd);
    } catch (...) {
    }
}

}  // namespace

TemporaryOutcome saveThroughTemporary(const std::filesystem::path& temporary, const std::filesystem::path& target,
                                      const std::vector<unsigned char>& bytes)
{
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errno == EEXIST ? TemporaryOutcome::NameTaken : TemporaryOutcome::CannotCreate;
    // A replaced kit keeps its permission bits.
    struct stat previous {};
    bool ok = ::stat(target.c_str(), &previous) != 0 || !S_ISREG(previous.st_mode) ||
              ::fchmod(fd, previous.st_mode & 0777) == 0;
    ok = ok && writeAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return TemporaryOutcome::CannotFinish;
    }
    syncFolderOf(target);
    return TemporaryOutcome::Saved;
}

unsigned long currentProcessId() { return static_cast<unsigned long>(::getpid()); }

}  // namespace drums
