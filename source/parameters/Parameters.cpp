#include "parameters/Parameters.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace drums {

namespace {

// One row per field of an instrument block. A default of NaN means that
// the default differs by part and comes from `partDefaults`.
struct FieldSpec {
    const char* word;
    const char* unit;
    double minimum;
    double maximum;
    double defaultValue;
    bool logarithmic;
    std::int32_t steps;
};

constexpr double byPart = NAN;

constexpr std::array<FieldSpec, FieldCount> fieldSpecs{{
    {"Sound", "", 0, 3, 0, false, 3},
    {"Tune", "st", -12, 12, byPart, false, 0},
    {"Decay", "s", 0.025, 5, byPart, true, 0},
    {"Tone", "%", 0, 100, byPart, false, 0},
    {"Snap", "%", 0, 100, byPart, false, 0},
    {"Overdrive", "dB", 0, 24, byPart, false, 0},
    {"Level", "dB", -60, 6, byPart, false, 0},
    {"Pan", "%", -100, 100, byPart, false, 0},
    {"Reverb mix", "%", 0, 100, byPart, false, 0},
    {"EQ low", "dB", -12, 12, byPart, false, 0},
    {"EQ mid", "dB", -12, 12, byPart, false, 0},
    {"EQ high", "dB", -12, 12, byPart, false, 0},
    {"EQ mid frequency", "Hz", 200, 6000, 850, true, 0},
    {"EQ enable", "", 0, 1, 1, false, 1},
    {"Comp threshold", "dB", -48, 0, -18, false, 0},
    {"Comp ratio", "x", 1, 12, 3, false, 0},
    {"Comp attack", "ms", 0.1, 80, 12, true, 0},
    {"Comp release", "ms", 10, 600, 120, true, 0},
    {"Comp makeup", "dB", 0, 18, 2, false, 0},
    {"Comp mix", "%", 0, 100, 55, false, 0},
    {"Comp enable", "", 0, 1, 1, false, 1},
    {"Delay time", "ms", 20, 1000, 300, true, 0},
    {"Delay feedback", "%", 0, 80, 28, false, 0},
    {"Delay mix", "%", 0, 75, 0, false, 0},
    {"Delay tone", "%", 0, 100, 40, false, 0},
    {"Delay enable", "", 0, 1, 1, false, 1},
    {"Overdrive mix", "%", 0, 100, 35, false, 0},
    {"Warmth", "%", 0, 100, 35, false, 0},
    {"Overdrive enable", "", 0, 1, 1, false, 1},
    {"Reverb size", "%", 0, 100, byPart, false, 0},
    {"Reverb damping", "%", 0, 100, byPart, false, 0},
    {"Reverb gate", "ms", 40, 1600, byPart, true, 0},
    {"Gate release", "ms", 5, 250, byPart, true, 0},
    {"Reverb mode", "", 0, 1, byPart, false, 1},
    {"Reverb enable", "", 0, 1, 1, false, 1},
    {"Delay mode", "", 0, 1, 1, false, 1},
    {"Delay division", "", 0, 18, 0, false, 18},
    {"Filter mode", "", 0, 3, 0, false, 3},
    {"Filter cutoff", "Hz", 20, 20000, 12000, true, 0},
    {"Filter resonance", "%", 0, 100, 15, false, 0},
}};

struct PartDefault {
    Field field;
    std::array<double, PartCount> values;  // KICK ... RIDE
};

const PartDefault partDefaults[] = {
    {Tune, {0, 0, -2, -2, -2, 0, 0, 0, 0, 0}},
    {Decay, {0.65, 0.38, 1.5, 1.5, 1.5, 0.1, 0.8, 0.42, 2.8, 1.6}},
    {Tone, {65, 65, 65, 65, 65, 48, 48, 48, 48, 48}},
    {Snap, {72, 72, 72, 72, 72, 55, 55, 55, 55, 55}},
    {Overdrive, {3, 3, 3, 3, 3, 1, 1, 1, 1, 1}},
    {Level, {0, -2, -4, -4, -4, -8, -8, -5, -10, -10}},
    {Pan, {0, 0, -35, 0, 35, 15, 15, 15, -30, 35}},
    {ReverbMix, {16, 45, 42, 42, 42, 0, 0, 30, 12, 12}},
    {EqLow, {2, 0, 3.5, 3.5, 3.5, 0, 0, 0, 0, 0}},
    {EqMid, {-1.5, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {EqHigh, {2.5, 2.5, 2.5, 2.5, 2.5, -1, -1, -1, -1, -1}},
    {ReverbSize, {65, 65, 85, 85, 85, 65, 65, 65, 65, 65}},
    {ReverbDamping, {18, 18, 18, 18, 18, 55, 55, 55, 55, 55}},
    {ReverbGate, {160, 420, 480, 480, 480, 280, 280, 280, 280, 280}},
    {GateRelease, {30, 30, 45, 45, 45, 30, 30, 30, 30, 30}},
    {ReverbMode, {0, 0, 0, 0, 0, 0, 0, 0, 1, 1}},
};

double partDefault(Field field, int part)
{
    for (const PartDefault& row : partDefaults)
        if (row.field == field) return row.values[static_cast<std::size_t>(part)];
    return fieldSpecs[field].defaultValue;
}

std::array<Spec, ParamCount> buildSpecs()
{
    std::array<Spec, ParamCount> table{};
    for (int part = 0; part < PartCount; ++part) {
        for (int f = 0; f < FieldCount; ++f) {
            const FieldSpec& row = fieldSpecs[static_cast<std::size_t>(f)];
            const Field field = static_cast<Field>(f);
            table[paramId(part, field)] = {std::string(partNames[static_cast<std::size_t>(part)]) + " " + row.word,
                                           row.unit, row.minimum, row.maximum,
                                           partDefault(field, part), row.logarithmic, row.steps};
        }
    }
    table[KickClick] = {"Kick click", "%", 0, 100, 52, false, 0};
    table[KickClickTone] = {"Kick click tone", "Hz", 700, 12000, 4200, true, 0};
    table[StereoWidth] = {"Stereo width", "%", 0, 150, 100, false, 0};
    table[Output] = {"Output", "dB", -36, 6, -5, false, 0};
    for (int part = 0; part < PartCount; ++part)
        table[AuditionBase + static_cast<ParamId>(part)] = {
            std::string("Audition ") + partNames[static_cast<std::size_t>(part)], "", 0, 1, 0, false, 1};
    table[StopAll] = {"Stop all", "", 0, 1, 0, false, 1};
    table[Bypass] = {"Bypass", "", 0, 1, 0, false, 1};
    table[OutputMeter] = {"Output meter", "%", 0, 100, 0, false, 0};
    return table;
}

constexpr const char* sounds[PartCount][4] = {
    {"NEON PUNCH", "DEEP ANALOG", "FM KNOCK", "TAPE THUD"},
    {"NIGHT DRIVE", "WHITE CRACK", "FM STEEL", "SOFT CLAP"},
    {"DEEP RACK", "THICK RACK", "FM HIGH", "LASER HIGH"},
    {"DEEP MID", "THICK MID", "FM MID", "LASER MID"},
    {"HEAVY FLOOR", "SUB FLOOR", "FM LOW", "LASER LOW"},
    {"CRISP METAL", "DARK NOISE", "FM TICK", "DIGITAL CHIP"},
    {"WIDE METAL", "DARK WASH", "FM SHIMMER", "DIGITAL AIR"},
    {"NEON HANDS", "THICK STACK", "MACHINE CLAP", "WIDE CROWD"},
    {"BRONZE CRASH", "DARK CRASH", "FM SPLASH", "WHITE WASH"},
    {"BRONZE RIDE", "DARK RIDE", "FM BELL", "SYNTH RIDE"},
};

constexpr const char* modes[4] = {"BYPASS", "LOW-PASS", "HIGH-PASS", "BAND-PASS"};

constexpr const char* delayLabels[19] = {
    "FREE (ms)", "1/1", "1/2 D", "1/2", "1/3 (1/2 T)", "1/4 D", "1/4", "1/6 (1/4 T)",
    "1/8 D", "1/8", "1/12 (1/8 T)", "1/16 D", "1/16", "1/24 (1/16 T)", "1/32 D",
    "1/32", "1/48 (1/32 T)", "1/64", "1/96 (1/64 T)",
};

bool isSwitchField(Field field)
{
    return field == EqEnable || field == CompEnable || field == DelayEnable || field == OverdriveEnable ||
           field == ReverbEnable;
}

// Entry n of a part's choice list (Sound, Delay division, Filter mode), or
// nullptr for another field or an n beyond the list.
const char* choiceLabel(Field field, int part, long n)
{
    switch (field) {
    case Sound: return n >= 0 && n <= 3 ? sounds[part][n] : nullptr;
    case DelayDivision: return n >= 0 && n <= 18 ? delayLabels[n] : nullptr;
    case FilterMode: return n >= 0 && n <= 3 ? modes[n] : nullptr;
    default: return nullptr;
    }
}

// The label a per-part value reads as, or nullptr to use the generic format.
const char* partLabel(Field field, int part, long n)
{
    switch (field) {
    case DelayMode: return n != 0 ? "PING-PONG" : "STEREO";
    case ReverbMode: return n != 0 ? "NATURAL" : "GATED";
    case Sound: case DelayDivision: case FilterMode: return choiceLabel(field, part, n);
    default: return isSwitchField(field) ? (n != 0 ? "ON" : "OFF") : nullptr;
    }
}

// Numbers are written and read without the C locale, so that a host that
// changes LC_NUMERIC cannot turn "2.5" into "2,5".
std::string fixed(double v, int decimals)
{
    char text[80];
    const auto result = std::to_chars(text, text + sizeof text - 1, v, std::chars_format::fixed, decimals);
    if (result.ec != std::errc()) return {};
    return std::string(text, result.ptr);
}

std::string genericText(const Spec& spec, double v)
{
    if (std::strcmp(spec.unit, "s") == 0) return fixed(v * 1000.0, 0) + " ms";
    const bool oneDecimal = std::strcmp(spec.unit, "dB") == 0 || std::strcmp(spec.unit, "st") == 0;
    return fixed(v, oneDecimal ? 1 : 0) + " " + spec.unit;
}

std::string panText(double v)
{
    if (std::fabs(v) < 0.5) return "CENTER";
    return fixed(std::fabs(v), 0) + (v < 0 ? " L" : " R");
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// from_chars reports a number beyond the range of double without a value,
// whether it is too large or too small. Typed text reads as the C library
// reads it: too large is infinite (and refused), too small is a zero. The
// number [begin, end) is too small when its decimal order of magnitude,
// the place of its first significant digit plus its exponent, is negative.
bool belowDoubleRange(const char* begin, const char* end)
{
    constexpr long long exponentLimit = 1000000000000LL;  // far beyond any double, no overflow
    long long order = 0;
    bool significant = false;
    bool fraction = false;
    const char* p = begin;
    for (; p < end && *p != 'e' && *p != 'E'; ++p) {
        if (*p == '.') fraction = true;
        else if (!isDigit(*p)) continue;
        else if (significant) order += fraction ? 0 : 1;
        else if (*p != '0') significant = true;
        else if (fraction) --order;
    }
    if (p < end) {
        ++p;
        const bool negative = *p == '-';
        if (*p == '-' || *p == '+') ++p;
        long long exponent = 0;
        for (; p < end && isDigit(*p); ++p) exponent = std::min(exponent * 10 + (*p - '0'), exponentLimit);
        order += negative ? -exponent : exponent;
    }
    return order < 0;
}

// Reads a decimal number from the start of the text (leading white space,
// optional sign, optional exponent). `rest` is left after the number.
// Hexadecimal forms are not decimal: "0x10" reads as 0 followed by "x10".
bool leadingNumber(const char* text, double& value, const char*& rest)
{
    const char* p = text;
    while (isBlank(*p)) ++p;
    const bool plus = *p == '+';
    if (plus) ++p;
    if (*p == '-' && plus) return false;
    const char* end = p + std::strlen(p);
    const auto result = std::from_chars(p, end, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        if (!belowDoubleRange(p, result.ptr)) return false;
        value = *p == '-' ? -0.0 : 0.0;
    } else if (result.ec != std::errc()) {
        return false;
    }
    rest = result.ptr;
    return true;
}

}  // namespace

const std::array<const char*, PartCount> partNames{
    "KICK", "SNARE", "TOM 1", "TOM 2", "TOM 3", "CLOSED HH", "OPEN HH", "CLAP", "CRASH", "RIDE"};
const std::array<int, PartCount> notes{36, 38, 50, 47, 43, 42, 46, 39, 49, 51};
const std::array<Spec, ParamCount> specs = buildSpecs();

const SoundValues& defaults()
{
    static const SoundValues values = [] {
        SoundValues v{};
        for (ParamId id = 0; id < static_cast<ParamId>(ParamCount); ++id) v[id] = normalized(id, specs[id].defaultValue);
        return v;
    }();
    return values;
}

double normalized(ParamId id, double x)
{
    const Spec& spec = specs[id];
    const double lo = spec.minimum;
    const double hi = spec.maximum;
    if (x < lo) x = lo;
    if (x > hi) x = hi;
    const double r = spec.logarithmic ? std::log(x / lo) / std::log(hi / lo) : (x - lo) / (hi - lo);
    if (!std::isfinite(r) || r < 0) return 0;
    return r < 1 ? r : 1;
}

double plain(ParamId id, double p)
{
    const Spec& spec = specs[id];
    const double lo = spec.minimum;
    const double hi = spec.maximum;
    double v;
    if (spec.logarithmic) {
        if (!std::isfinite(p) || p < 0) p = 0;
        else if (p > 1) p = 1;
        v = lo * std::pow(hi / lo, p);
    } else if (!std::isfinite(p) || p < 0) {
        v = lo;
    } else if (p > 1) {
        v = lo + (hi - lo);
    } else {
        v = lo + (hi - lo) * p;
    }
    return spec.steps != 0 ? std::round(v) : v;
}

const char* choices(ParamId id, int index)
{
    return isPartParam(id) ? choiceLabel(fieldOf(id), partOf(id), index) : nullptr;
}

std::string display(ParamId id, double p)
{
    const double v = plain(id, p);
    if (isPartParam(id)) {
        const Field field = fieldOf(id);
        if (field == Pan) return panText(v);
        if (const char* label = partLabel(field, partOf(id), static_cast<long>(v))) return label;
    }
    if (id >= AuditionBase && id < StopAll) return "HIT";
    if (id == StopAll) return "STOP";
    return genericText(specs[id], v);
}

bool parseValue(ParamId id, const char* text, double& normalisedOut)
{
    if (id >= static_cast<ParamId>(ParamCount) || text == nullptr) return false;
    const Spec& spec = specs[id];
    for (std::int32_t k = 0; spec.steps >= 1 && k <= spec.steps; ++k) {
        const double candidate = spec.minimum + k;
        if (display(id, normalized(id, candidate)) == text) {
            normalisedOut = normalized(id, candidate);
            return true;
        }
    }
    const bool isPan = isPartParam(id) && fieldOf(id) == Pan;
    if (isPan && std::strcmp(text, "CENTER") == 0) {
        normalisedOut = normalized(id, 0);
        return true;
    }
    double value = 0;
    const char* rest = nullptr;
    if (!leadingNumber(text, value, rest) || !std::isfinite(value)) return false;
    if (isPan && std::strpbrk(rest, "Ll") != nullptr) value = -std::fabs(value);
    if (isPartParam(id) && fieldOf(id) == Decay && std::strstr(rest, "ms") != nullptr) value /= 1000.0;
    normalisedOut = normalized(id, value);
    return true;
}

double normalizedParamToPlain(ParamId id, double normalised)
{
    return id < static_cast<ParamId>(ParamCount) ? plain(id, normalised) : normalised;
}

double plainParamToNormalized(ParamId id, double plainValue)
{
    return id < static_cast<ParamId>(ParamCount) ? normalized(id, plainValue) : plainValue;
}

}  // namespace drums
