#include "Editor/FontFallback.h"

#include <fontconfig/fontconfig.h>
#include <strings.h>

#include <map>
#include <mutex>

#include "Editor/Canvas.h"

namespace drums {
namespace {

// fontconfig's best match for the family, with the character when it is
// given (a charset takes precedence over the family in matching).
FcPattern* bestMatch(const char* family, const FcChar32* character)
{
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
    if (pattern == nullptr) return nullptr;
    if (character != nullptr) {
        FcCharSet* wanted = FcCharSetCreate();
        if (wanted != nullptr && FcCharSetAddChar(wanted, *character)) FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
        if (wanted != nullptr) FcCharSetDestroy(wanted);
    }
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    return match;
}

std::string familyOf(FcPattern* match)
{
    FcChar8* found = nullptr;
    if (match == nullptr || FcPatternGetString(match, FC_FAMILY, 0, &found) != FcResultMatch) return std::string();
    return reinterpret_cast<const char*>(found);
}

bool matchHas(FcPattern* match, FcChar32 character)
{
    FcCharSet* charset = nullptr;
    return match != nullptr && FcPatternGetCharSet(match, FC_CHARSET, 0, &charset) == FcResultMatch &&
           FcCharSetHasChar(charset, character);
}

// The code point that starts at utf8[i], moving i past it. Names reach the
// editor as checked UTF-8; a stray byte counts as a character of its own.
FcChar32 nextCodePoint(const std::string& utf8, std::size_t& i)
{
    const auto lead = static_cast<unsigned char>(utf8[i++]);
    const int continuation = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    FcChar32 c = continuation == 0 ? lead : lead & (0x3Fu >> continuation);
    for (int k = 0; k < continuation && i < utf8.size(); ++k) {
        const auto next = static_cast<unsigned char>(utf8[i]);
        if ((next & 0xC0) != 0x80) break;
        c = c << 6 | (next & 0x3Fu);
        ++i;
    }
    return c;
}

// The UI family's characters, and the families found for others. Texts are
// drawn on UI threads, which a host may have several of.
class Coverage {
public:
    Coverage()
    {
        FcPattern* match = bestMatch(uiFontFamily, nullptr);
        const std::string found = familyOf(match);
        family = strcasecmp(found.c_str(), uiFontFamily) == 0 ? uiFontFamily : "sans-serif";
        if (match != nullptr) FcPatternDestroy(match);
        primary = bestMatch(family.c_str(), nullptr);
    }
    ~Coverage()
    {
        if (primary != nullptr) FcPatternDestroy(primary);
    }
    Coverage(const Coverage&) = delete;
    Coverage& operator=(const Coverage&) = delete;

    const std::string& uiFamily() const { return family; }
    bool uiFamilyHas(FcChar32 character) const { return matchHas(primary, character); }

    // Found once per character; the map's entries never move, so the
    // reference outlives the lock.
    const std::string& familyFor(FcChar32 character)
    {
        if (uiFamilyHas(character)) return family;
        const std::lock_guard<std::mutex> lock(mutex);
        auto known = fallbacks.find(character);
        if (known == fallbacks.end()) known = fallbacks.emplace(character, fallbackFor(character)).first;
        return known->second;
    }

private:
    std::string fallbackFor(FcChar32 character) const
    {
        FcPattern* match = bestMatch(family.c_str(), &character);
        std::string found = matchHas(match, character) ? familyOf(match) : std::string();
        if (match != nullptr) FcPatternDestroy(match);
        return found.empty() ? family : found;
    }

    std::string family;
    FcPattern* primary = nullptr;
    std::mutex mutex;
    std::map<FcChar32, std::string> fallbacks;
};

Coverage& coverage()
{
    static Coverage instance;
    return instance;
}

}  // namespace

const std::string& uiFamily() { return coverage().uiFamily(); }

bool uiFamilyHasAll(const std::string& utf8)
{
    for (std::size_t i = 0; i < utf8.size();)
        if (!coverage().uiFamilyHas(nextCodePoint(utf8, i))) return false;
    return true;
}

std::vector<FontRun> fontRuns(const std::string& utf8)
{
    std::vector<FontRun> runs;
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t start = i;
        const std::string& family = coverage().familyFor(nextCodePoint(utf8, i));
        if (runs.empty() || runs.back().family != family) runs.push_back({family, std::string()});
        runs.back().utf8.append(utf8, start, i - start);
    }
    return runs;
}

}  // namespace drums
