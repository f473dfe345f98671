// Which installed font family draws each character of a line of text: the UI
// family where it has the character, else a family that fontconfig finds
// with it, as desktop toolkits fall back. cairo's simple text calls draw with
// one face at a time, so a kit name in a script that the UI family lacks
// (CJK, for example) would otherwise show as empty boxes.
#pragma once

#include <string>
#include <vector>

namespace drums {

// uiFontFamily when installed, else "sans-serif".
const std::string& uiFamily();

struct FontRun {
    std::string family;
    std::string utf8;
};

// Whether the UI family has every character of the text: the common case,
// which needs no runs.
bool uiFamilyHasAll(const std::string& utf8);

// The text in runs of one family each, in order. Characters that no
// installed font has stay with the UI family.
std::vector<FontRun> fontRuns(const std::string& utf8);

}  // namespace drums
