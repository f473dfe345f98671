#include "Editor/FontFallback.h"

#include <fontconfig/fontconfig.h>
#include <strings.h>

#include <map>
#include <mutex>

#include "Editor/Canvas.h"

namespace drums {
namespace {

// fontconfig's best match for the family at the weight cairo asks for, with
// the character when it is given (a charset takes precedence over the family
// in matching). A family's bold face may lack characters its regular face
// has, so each weight is matched on its own.
FcPattern* bestMatch(const char* family, bool bold, const FcChar32* character)
{
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
    if (pattern == nullptr) return nullptr;
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_MEDIUM);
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

// Whether cairo, asked for the family at the weight, gets a face that has
// the character: a match found through a charset may be a face of the
// family that the family's name alone does not give.
bool familyHas(const std::string& family, bool bold, FcChar32 character)
{
    FcPattern* match = bestMatch(family.c_str(), bold, nullptr);
    const bool has = matchHas(match, character);
    if (match != nullptr) FcPatternDestroy(match);
    return has;
}

// The UI family's characters, and the faces found for others. Texts are
// drawn on UI threads, which a host may have several of.
class Coverage {
public:
    Coverage()
    {
        FcPattern* match = bestMatch(uiFontFamily, false, nullptr);
        const std::string found = familyOf(match);
        family = strcasecmp(found.c_str(), uiFontFamily) == 0 ? uiFontFamily : "sans-serif";
        if (match != nullptr) FcPatternDestroy(match);
        for (bool bold : {false, true}) primary[bold] = bestMatch(family.c_str(), bold, nullptr);
    }
    ~Coverage()
    {
        for (FcPattern* match : primary)
            if (match != nullptr) FcPatternDestroy(match);
    }
    Coverage(const Coverage&) = delete;
    Coverage& operator=(const Coverage&) = delete;

    const std::string& uiFamily() const { return family; }
    bool uiFamilyHas(FcChar32 character, bool bold) const { return matchHas(primary[bold], character); }

    // Found once per character and weight; the map's entries never move, so
    // the reference outlives the lock.
    const FontFace& faceFor(FcChar32 character, bool bold)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        std::map<FcChar32, FontFace>& known = faces[bold];
        auto face = known.find(character);
        if (face == known.end()) face = known.emplace(character, fallbackFor(character, bold)).first;
        return face->second;
    }

private:
    // A family that has the character at the weight; else, in bold text, one
    // that has it regular, so that the character shows unbolded rather than
    // as an empty box; else the UI family, whose box marks a character that
    // no installed font has.
    FontFace fallbackFor(FcChar32 character, bool bold) const
    {
        if (std::string found = familyWith(character, bold); !found.empty()) return {found, bold};
        if (bold)
            if (std::string found = familyWith(character, false); !found.empty()) return {found, false};
        return {family, bold};
    }

    std::string familyWith(FcChar32 character, bool bold) const
    {
        FcPattern* match = bestMatch(family.c_str(), bold, &character);
        const std::string found = matchHas(match, character) ? familyOf(match) : std::string();
        if (match != nullptr) FcPatternDestroy(match);
        return !found.empty() && familyHas(found, bold, character) ? found : std::string();
    }

    std::string family;
    FcPattern* primary[2] = {nullptr, nullptr};
    std::mutex mutex;
    std::map<FcChar32, FontFace> faces[2];
};

Coverage& coverage()
{
    static Coverage instance;
    return instance;
}

}  // namespace

std::uint32_t nextCodePoint(const std::string& utf8, std::size_t& i)
{
    const auto lead = static_cast<unsigned char>(utf8[i++]);
    const int continuation = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    std::uint32_t c = continuation == 0 ? lead : lead & (0x3Fu >> continuation);
    for (int k = 0; k < continuation && i < utf8.size(); ++k) {
        const auto next = static_cast<unsigned char>(utf8[i]);
        if ((next & 0xC0) != 0x80) break;
        c = c << 6 | (next & 0x3Fu);
        ++i;
    }
    return c;
}

const std::string& uiFamily() { return coverage().uiFamily(); }

bool uiFamilyHasAll(const std::string& utf8, bool bold)
{
    for (std::size_t i = 0; i < utf8.size();)
        if (!coverage().uiFamilyHas(nextCodePoint(utf8, i), bold)) return false;
    return true;
}

std::vector<FontRun> fontRuns(const std::string& utf8, bool bold)
{
    Coverage& fonts = coverage();
    const FontFace ui{fonts.uiFamily(), bold};
    std::vector<FontRun> runs;
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t start = i;
        const FcChar32 character = nextCodePoint(utf8, i);
        const FontFace& face = fonts.uiFamilyHas(character, bold) ? ui : fonts.faceFor(character, bold);
        if (runs.empty() || !(runs.back().face == face)) runs.push_back({face, std::string()});
        runs.back().utf8.append(utf8, start, i - start);
    }
    return runs;
}

}  // namespace drums
