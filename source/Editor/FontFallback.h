// Which installed font family draws each character of a line of text: the UI
// family where it has the character, else a family that fontconfig finds
// with it, as desktop toolkits fall back. cairo's simple text calls draw with
// one face at a time, so a kit name in a script that the UI family lacks
// (CJK, for example) would otherwise show as empty boxes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace drums {

// The code point that starts at utf8[i], moving i past it. A stray byte
// counts as a character of its own.
std::uint32_t nextCodePoint(const std::string& utf8, std::size_t& i);

// uiFontFamily when installed, else "sans-serif".
const std::string& uiFamily();

// A family and weight as cairo's toy font faces name them.
struct FontFace {
    std::string family;
    bool bold;
    bool operator==(const FontFace& other) const { return bold == other.bold && family == other.family; }
};

struct FontRun {
    FontFace face;
    std::string utf8;
};

// Whether the UI family has every character of the text at the weight: the
// common case, which needs no runs.
bool uiFamilyHasAll(const std::string& utf8, bool bold);

// The text in runs of one face each, in order. Characters that no installed
// font has stay with the UI family; those that only regular faces have are
// drawn regular in bold text.
std::vector<FontRun> fontRuns(const std::string& utf8, bool bold);

}  // namespace drums
