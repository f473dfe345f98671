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

// Where the number of the text ends at the latest: after the 0 of a
// hexadecimal prefix, which strtod would read on.
std::size_t decimalEnd(const std::string& text)
{
    std::size_t i = text.find_first_not_of(" \t\n\v\f\r");
    if (i == std::string::npos) return text.size();
    if (text[i] == '+' || text[i] == '-') ++i;
    const bool hexadecimal = text.compare(i, 2, "0x") == 0 || text.compare(i, 2, "0X") == 0;
    return hexadecimal ? i + 1 : text.size();
}

// The value the C library reads, or false where the text must be refused.
bool referenceValue(ParamId id, const std::string& text, double& normalisedOut)
{
    const std::string number = text.substr(0, decimalEnd(text));
    char* end = nullptr;
    double value = std::strtod(number.c_str(), &end);
    if (end == number.c_str() || !std::isfinite(value)) return false;
    const char* rest = text.c_str() + (end - number.c_str());
    if (std::strstr(rest, "ms") != nullptr) value /= 1000.0;
    normalisedOut = normalized(id, value);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size >= HostStringUnits) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const ParamId decay = paramId(0, Decay);
    double expected = 0;
    double got = 0;
    const bool readable = referenceValue(decay, text, expected);
    fuzz::require(parseValue(decay, text.c_str(), got) == readable, "text is refused exactly when strtod refuses it");
    fuzz::require(!readable || std::memcmp(&got, &expected, sizeof got) == 0, "the value is the one strtod reads");
    return 0;
}
