// UTF-8 text of the editor core to and from the UTF-16 of the Win32 calls.
#pragma once

#include <string>

namespace drums {

// Invalid UTF-8 sequences become U+FFFD.
std::wstring widenUtf8(const std::string& utf8);

}  // namespace drums
