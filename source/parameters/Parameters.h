// The parameter model: the table of all 417 parameters and the conversions
// between normalised values, plain values and text. Plain C++, no SDK.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

namespace drums {

using ParamId = std::uint32_t;

constexpr int PartCount = 10;
constexpr int FieldCount = 40;
constexpr int ParamCount = 417;
constexpr int SoundParamCount = 404;  // ids 0 to 403: the sound of a kit

// Per-part parameters: id = part * FieldCount + Field.
enum Field : std::uint32_t {
    Sound, Tune, Decay, Tone, Snap, Overdrive, Level, Pan, ReverbMix,
    EqLow, EqMid, EqHigh, EqMidFrequency, EqEnable,
    CompThreshold, CompRatio, CompAttack, CompRelease, CompMakeup, CompMix, CompEnable,
    DelayTime, DelayFeedback, DelayMix, DelayTone, DelayEnable,
    OverdriveMix, Warmth, OverdriveEnable,
    ReverbSize, ReverbDamping, ReverbGate, GateRelease, ReverbMode, ReverbEnable,
    DelayMode, DelayDivision, FilterMode, FilterCutoff, FilterResonance,
};

// Global parameters.
enum GlobalParam : ParamId {
    KickClick = 400,
    KickClickTone = 401,
    StereoWidth = 402,
    Output = 403,
    AuditionBase = 404,  // + part index, up to 413
    StopAll = 414,
    Bypass = 415,
    OutputMeter = 416,
};

constexpr ParamId paramId(int part, Field field) { return static_cast<ParamId>(part * FieldCount) + field; }
constexpr bool isPartParam(ParamId id) { return id < static_cast<ParamId>(PartCount * FieldCount); }
constexpr Field fieldOf(ParamId id) { return static_cast<Field>(id % FieldCount); }
constexpr int partOf(ParamId id) { return static_cast<int>(id / FieldCount); }

struct Spec {
    std::string name;
    const char* unit;
    double minimum;
    double maximum;
    double defaultValue;
    bool logarithmic;
    std::int32_t steps;  // 0 continuous, 1 switch, n > 1 a choice of n + 1 values
};

// One normalised value (0 to 1) per parameter id.
using SoundValues = std::array<double, ParamCount>;

extern const std::array<Spec, ParamCount> specs;
extern const std::array<const char*, PartCount> partNames;
extern const std::array<int, PartCount> notes;

// The default state: every parameter's default value, normalised.
const SoundValues& defaults();

// A normalised value as a host or a file may hand it over: clamped to 0 to 1,
// 0 for non-finite input.
inline double clampUnit(double value) { return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0; }

// Plain to normalised: clamped to the range, 0 for non-finite input.
double normalized(ParamId id, double plain);
// Normalised to plain, rounded to whole numbers for stepped parameters.
double plain(ParamId id, double normalised);
// The static label of a choice value, or nullptr.
const char* choices(ParamId id, int index);
// The text of a value: at most 79 ASCII characters.
std::string display(ParamId id, double normalised);
// Parses typed text (ASCII) into a normalised value; false when unreadable.
bool parseValue(ParamId id, const char* text, double& normalisedOut);

// The host-facing conversions. Char16 is the host's 16-bit character type.
constexpr int HostStringUnits = 128;

// Copies 8-bit text into a host string of HostStringUnits units, a unit per
// byte, cut where it would leave no room for the terminating zero.
template <typename Char16>
void widenToHostString(std::string_view text, Char16* string128)
{
    std::size_t i = 0;
    for (; i < text.size() && i < HostStringUnits - 1; ++i)
        string128[i] = static_cast<Char16>(static_cast<unsigned char>(text[i]));
    string128[i] = 0;
}

template <typename Char16>
bool paramStringByValue(ParamId id, double normalised, Char16* string128)
{
    if (id >= static_cast<ParamId>(ParamCount) || string128 == nullptr) return false;
    widenToHostString(display(id, normalised), string128);
    return true;
}

// A unit beyond Latin-1 keeping only its low byte would alias ASCII (Cyrillic
// U+0432 would read as '2', U+0100 would end the text), so it becomes the
// substitute character, which no number, label or unit word contains.
constexpr char narrowUnit(unsigned unit) { return unit <= 0xFFu ? static_cast<char>(unit) : '\x1A'; }

template <typename Char16>
bool paramValueByString(ParamId id, const Char16* string, double& normalisedOut)
{
    if (id >= static_cast<ParamId>(ParamCount) || string == nullptr) return false;
    char narrow[HostStringUnits] = {};
    for (int i = 0; i < HostStringUnits - 1 && string[i] != 0; ++i)
        narrow[i] = narrowUnit(static_cast<unsigned>(string[i]));
    return parseValue(id, narrow, normalisedOut);
}

// Unknown ids pass through unchanged.
double normalizedParamToPlain(ParamId id, double normalised);
double plainParamToNormalized(ParamId id, double plainValue);

}  // namespace drums
