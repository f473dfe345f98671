// The platform half of a kit save, and the naming of its temporary files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace drums {

enum class TemporaryOutcome {
    Saved,         // the target now holds the new bytes, on disk
    NameTaken,     // the temporary name exists already; nothing was touched
    CannotCreate,  // the temporary file could not be created for another reason
    CannotFinish,  // write, flush or move failed; the temporary file was deleted
};

// Creates `temporary` exclusively, writes and flushes `bytes`, then moves it
// onto `target`, replacing it, returning only once the move is on disk.
// Implemented once per platform.
TemporaryOutcome saveThroughTemporary(const std::filesystem::path& temporary, const std::filesystem::path& target,
                                      const std::vector<unsigned char>& bytes);

unsigned long currentProcessId();

// target + ".tmp-" + process id + "-" + serial, in the target's folder; where
// that file name would be too long for a file system, as much of the
// target's file name as leaves room for the rest.
std::filesystem::path temporaryPath(const std::filesystem::path& target, std::uint32_t serial);

// The serial that the next save attempt of this process will use.
std::uint32_t upcomingSaveSerial();

}  // namespace drums
