// Any typed text: the numeric reading of parseValue must agree with the C
// library's strtod in the "C" locale, which is the syntax users know (white
// space, sign, digits, ".", exponent, the words for infinity and NaN refused),
// except for hexadecimal forms, which are not decimal and read as their
// leading 0. A continuous "s" parameter also checks the "ms" rule.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzCheck.h"

using namespace drums;

namespace {

bool hexadecimal(const char* text)
{
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
    if (*text == '+' || *text == '-') ++text;
    return text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

// The value the C library reads, or false where the text must be refused.
bool referenceValue(ParamId id, const char* text, double& normalisedOut)
{
    char* rest = nullptr;
    double value = std::strtod(text, &rest);
    if (rest == text || !std::isfinite(value)) return false;
    if (std::strstr(rest, "ms") != nullptr) value /= 1000.0;
    normalisedOut = normalized(id, value);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size >= HostStringUnits) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (hexadecimal(text.c_str())) return 0;
    const ParamId decay = paramId(0, Decay);
    double expected = 0;
    double got = 0;
    const bool readable = referenceValue(decay, text.c_str(), expected);
    fuzz::require(parseValue(decay, text.c_str(), got) == readable, "text is refused exactly when strtod refuses it");
    fuzz::require(!readable || std::memcmp(&got, &expected, sizeof got) == 0, "the value is the one strtod reads");
    return 0;
}
