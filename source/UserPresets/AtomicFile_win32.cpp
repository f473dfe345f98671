// Win32 side of the atomic save: CREATE_NEW without sharing, one WriteFile,
// FlushFileBuffers, and a replacing write-through MoveFileExW.
#include "UserPresets/AtomicFile.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace drums {

TemporaryOutcome saveThroughTemporary(const std::filesystem::path& temporary, const std::filesystem::path& target,
                                      const std::vector<unsigned char>& bytes)
{
    const HANDLE file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        const bool exists = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
        return exists ? TemporaryOutcome::NameTaken : TemporaryOutcome::CannotCreate;
    }
    DWORD written = 0;
    const auto size = static_cast<DWORD>(bytes.size());
    bool ok = ::WriteFile(file, bytes.data(), size, &written, nullptr) && written == size &&
              ::FlushFileBuffers(file);
    ok = ::CloseHandle(file) && ok;
    ok = ok && ::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok) {
        ::DeleteFileW(temporary.c_str());
        return TemporaryOutcome::CannotFinish;
    }
    return TemporaryOutcome::Saved;
}

unsigned long currentProcessId() { return ::GetCurrentProcessId(); }

}  // namespace drums
