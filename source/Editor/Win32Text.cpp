#include "Editor/Win32Text.h"

#include <windows.h>

namespace drums {

std::wstring widenUtf8(const std::string& utf8)
{
    if (utf8.empty()) return std::wstring();
    const int length = static_cast<int>(utf8.size());
    const int wideLength = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
    if (wideLength <= 0) return std::wstring();
    std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), wideLength);
    return wide;
}

}  // namespace drums
