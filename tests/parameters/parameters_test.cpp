#include "parameters/Parameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace drums {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(ParameterTable, TitlesFollowTheIdLayout)
{
    const struct { ParamId id; const char* title; } cases[] = {
        {0, "KICK Sound"},           {39, "KICK Filter resonance"}, {40, "SNARE Sound"},
        {399, "RIDE Filter resonance"}, {404, "Audition KICK"},     {413, "Audition RIDE"},
        {416, "Output meter"},       {paramId(5, ReverbGate), "CLOSED HH Reverb gate"},
        {paramId(3, EqMidFrequency), "TOM 2 EQ mid frequency"},   {400, "Kick click"},
        {401, "Kick click tone"},    {402, "Stereo width"},         {403, "Output"},
        {414, "Stop all"},           {415, "Bypass"},
    };
    for (const auto& c : cases) EXPECT_EQ(specs[c.id].name, c.title) << c.id;
}

TEST(ParameterTable, FieldsAreIdenticalAcrossInstrumentsButForDefaults)
{
    for (int part = 1; part < PartCount; ++part) {
        for (int f = 0; f < FieldCount; ++f) {
            const Spec& kick = specs[static_cast<ParamId>(f)];
            const Spec& other = specs[paramId(part, static_cast<Field>(f))];
            EXPECT_STREQ(kick.unit, other.unit);
            EXPECT_EQ(kick.minimum, other.minimum);
            EXPECT_EQ(kick.maximum, other.maximum);
            EXPECT_EQ(kick.logarithmic, other.logarithmic);
            EXPECT_EQ(kick.steps, other.steps);
            EXPECT_EQ(other.name, std::string(partNames[part]) + kick.name.substr(4)) << part << " " << f;
        }
    }
}

TEST(ParameterTable, StepCounts)
{
    const struct { Field field; int steps; } cases[] = {
        {Sound, 3}, {DelayDivision, 18}, {FilterMode, 3}, {EqEnable, 1}, {ReverbMode, 1},
        {DelayMode, 1}, {Tune, 0}, {Decay, 0}, {FilterCutoff, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(specs[paramId(7, c.field)].steps, c.steps) << c.field;
}

TEST(Defaults, SwitchesModesAndCommands)
{
    const SoundValues& d = defaults();
    for (int part = 0; part < PartCount; ++part) {
        for (Field on : {EqEnable, CompEnable, DelayEnable, OverdriveEnable, ReverbEnable, DelayMode})
            EXPECT_EQ(d[paramId(part, on)], 1.0) << part << " " << on;
        const double natural = (part == 8 || part == 9) ? 1.0 : 0.0;
        EXPECT_EQ(d[paramId(part, ReverbMode)], natural) << part;
        EXPECT_EQ(d[paramId(part, DelayDivision)], 0.0);
        EXPECT_EQ(d[AuditionBase + static_cast<ParamId>(part)], 0.0);
    }
    EXPECT_EQ(d[StopAll], 0.0);
    EXPECT_EQ(d[Bypass], 0.0);
    EXPECT_EQ(d[OutputMeter], 0.0);
}

TEST(Defaults, NormalisedExamples)
{
    const struct { ParamId id; double expected; } cases[] = {
        {paramId(0, Tune), 0.5},
        {paramId(0, Decay), std::log(26.0) / std::log(200.0)},
        {paramId(0, ReverbGate), std::log(4.0) / std::log(40.0)},
        {Output, 31.0 / 42.0},
        {StereoWidth, 100.0 / 150.0},
        {paramId(0, FilterCutoff), std::log(600.0) / std::log(1000.0)},
        {paramId(2, Pan), 0.325},
        {paramId(3, Pan), 0.5},
        {paramId(4, Pan), 0.675},
        {paramId(2, Tune), 10.0 / 24.0},
        {KickClickTone, std::log(6.0) / std::log(12000.0 / 700.0)},
    };
    for (const auto& c : cases) EXPECT_NEAR(defaults()[c.id], c.expected, 1e-12) << specs[c.id].name;
    EXPECT_NEAR(defaults()[paramId(0, Decay)], 0.61493, 5e-6);
    EXPECT_NEAR(defaults()[paramId(0, ReverbGate)], 0.37580, 5e-6);
}

TEST(Mappings, NormalizedClampsAndRejectsNonFinite)
{
    const ParamId decay = paramId(0, Decay);  // logarithmic 0.025 .. 5
    const ParamId level = paramId(0, Level);  // linear -60 .. 6
    const struct { ParamId id; double plain; double expected; } cases[] = {
        {decay, 0.025, 0.0}, {decay, 5, 1.0}, {decay, 0.001, 0.0}, {decay, 50, 1.0},
        {decay, -3, 0.0},    {decay, nan, 0.0}, {decay, inf, 1.0}, {decay, -inf, 0.0},
        {level, -60, 0.0},   {level, 6, 1.0},   {level, -100, 0.0}, {level, 100, 1.0},
        {level, nan, 0.0},   {level, -27, 0.5},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(normalized(c.id, c.plain), c.expected) << c.id << " " << c.plain;
}

TEST(Mappings, PlainClampsRoundsAndRejectsNonFinite)
{
    const ParamId decay = paramId(0, Decay);
    const ParamId level = paramId(0, Level);
    const ParamId sound = paramId(0, Sound);
    const struct { ParamId id; double p; double expected; } cases[] = {
        {decay, 0, 0.025}, {decay, 1, 5},     {decay, -1, 0.025}, {decay, 2, 5},
        {decay, nan, 0.025}, {decay, inf, 0.025},
        {level, 0, -60},   {level, 1, 6},     {level, -0.5, -60}, {level, 1.5, 6},
        {level, nan, -60}, {level, inf, -60}, {level, 0.5, -27},
        {sound, 0.5, 2},   {sound, 0.49, 1},  {sound, 1, 3},      {sound, 1.0 / 6.0, 1},
        {paramId(0, DelayDivision), 6.0 / 18.0, 6},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(plain(c.id, c.p), c.expected) << c.id << " " << c.p;
    EXPECT_NEAR(plain(decay, 0.5), 0.025 * std::sqrt(200.0), 1e-12);
}

TEST(Labels, ChoiceTables)
{
    const struct { ParamId id; int index; const char* label; } cases[] = {
        {paramId(0, Sound), 0, "NEON PUNCH"},     {paramId(0, Sound), 3, "TAPE THUD"},
        {paramId(1, Sound), 1, "WHITE CRACK"},    {paramId(2, Sound), 3, "LASER HIGH"},
        {paramId(3, Sound), 2, "FM MID"},         {paramId(4, Sound), 1, "SUB FLOOR"},
        {paramId(5, Sound), 3, "DIGITAL CHIP"},   {paramId(6, Sound), 2, "FM SHIMMER"},
        {paramId(7, Sound), 3, "WIDE CROWD"},     {paramId(8, Sound), 0, "BRONZE CRASH"},
        {paramId(9, Sound), 3, "SYNTH RIDE"},     {paramId(4, FilterMode), 0, "BYPASS"},
        {paramId(4, FilterMode), 3, "BAND-PASS"}, {paramId(9, DelayDivision), 0, "FREE (ms)"},
        {paramId(9, DelayDivision), 6, "1/4"},    {paramId(9, DelayDivision), 18, "1/96 (1/64 T)"},
        {paramId(9, DelayDivision), 13, "1/24 (1/16 T)"},
    };
    for (const auto& c : cases) EXPECT_STREQ(choices(c.id, c.index), c.label) << c.id << " " << c.index;

    const struct { ParamId id; int index; } none[] = {
        {paramId(0, Sound), 4}, {paramId(0, Sound), -1}, {paramId(0, DelayDivision), 19},
        {paramId(0, FilterMode), 4}, {paramId(0, Tune), 0}, {paramId(0, ReverbMode), 0}, {Output, 0}, {416, 0},
    };
    for (const auto& c : none) EXPECT_EQ(choices(c.id, c.index), nullptr) << c.id << " " << c.index;
}

TEST(Display, TextOfEveryKindOfValue)
{
    const struct { ParamId id; double p; const char* text; } cases[] = {
        {paramId(0, Sound), 0, "NEON PUNCH"},
        {paramId(9, Sound), 1, "SYNTH RIDE"},
        {paramId(0, Sound), 0.5, "FM KNOCK"},
        {paramId(0, DelayDivision), 0, "FREE (ms)"},
        {paramId(0, DelayDivision), 1, "1/96 (1/64 T)"},
        {paramId(0, DelayMode), 0, "STEREO"},
        {paramId(0, DelayMode), 1, "PING-PONG"},
        {paramId(0, EqEnable), 0, "OFF"},
        {paramId(0, ReverbEnable), 1, "ON"},
        {paramId(0, OverdriveEnable), 1, "ON"},
        {paramId(0, ReverbMode), 0, "GATED"},
        {paramId(0, ReverbMode), 1, "NATURAL"},
        {paramId(0, FilterMode), 1, "BAND-PASS"},
        {paramId(0, FilterMode), 1.0 / 3.0, "LOW-PASS"},
        {paramId(0, Pan), normalized(7, 0.4), "CENTER"},
        {paramId(0, Pan), normalized(7, -0.6), "1 L"},
        {paramId(0, Pan), normalized(7, 0.6), "1 R"},
        {paramId(0, Pan), 0.325, "35 L"},
        {paramId(0, Pan), 0.675, "35 R"},
        {paramId(0, Decay), defaults()[paramId(0, Decay)], "650 ms"},
        {paramId(0, Level), normalized(6, -2), "-2.0 dB"},
        {paramId(0, Tune), normalized(1, -2), "-2.0 st"},
        {paramId(0, Tone), defaults()[paramId(0, Tone)], "65 %"},
        {paramId(0, EqMidFrequency), defaults()[paramId(0, EqMidFrequency)], "850 Hz"},
        {paramId(0, CompAttack), defaults()[paramId(0, CompAttack)], "12 ms"},
        {paramId(0, CompRatio), defaults()[paramId(0, CompRatio)], "3 x"},
        {KickClickTone, defaults()[KickClickTone], "4200 Hz"},
        {OutputMeter, 0.5, "50 %"},
        {StereoWidth, 1.0, "150 %"},
        {Output, 0, "-36.0 dB"},
        {AuditionBase, 0, "HIT"},
        {AuditionBase + 9, 1, "HIT"},
        {StopAll, 0, "STOP"},
        {Bypass, 1, "1 "},
        {Bypass, 0, "0 "},
    };
    for (const auto& c : cases) EXPECT_EQ(display(c.id, c.p), c.text) << specs[c.id].name << " at " << c.p;
}

TEST(Display, NumbersIgnoreTheProcessLocale)
{
    // Hosts may switch LC_NUMERIC to a locale with a decimal comma.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous != nullptr ? previous : "C";
    const char* const commaLocales[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "German_Germany.1252"};
    const bool switched = std::any_of(std::begin(commaLocales), std::end(commaLocales),
                                      [](const char* name) { return std::setlocale(LC_NUMERIC, name) != nullptr; });
    if (!switched) GTEST_SKIP() << "no locale with a decimal comma installed";
    double value = 0;
    const bool parsed = parseValue(paramId(0, Level), "-2.5 dB", value);
    const std::string text = display(paramId(0, Level), normalized(6, -2));
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(text, "-2.0 dB");
    ASSERT_TRUE(parsed);
    EXPECT_DOUBLE_EQ(value, normalized(paramId(0, Level), -2.5));
}

TEST(Parsing, TypedText)
{
    const ParamId decay = paramId(2, Decay);
    const ParamId pan = paramId(2, Pan);
    const ParamId division = paramId(2, DelayDivision);
    const ParamId mode = paramId(2, ReverbMode);
    const struct { ParamId id; const char* text; double expected; } cases[] = {
        {decay, "650 ms", normalized(decay, 0.65)},
        {decay, "0.65 s", normalized(decay, 0.65)},
        {decay, "0.65", normalized(decay, 0.65)},
        {pan, "20 l", 0.4},
        {pan, "35 L", 0.325},
        {pan, "-35", 0.325},
        {pan, "35 R", 0.675},
        {pan, "CENTER", 0.5},
        {division, "1/4", 6.0 / 18.0},
        {division, "7", 7.0 / 18.0},
        {division, "FREE (ms)", 0.0},
        {mode, "GATED", 0.0},
        {mode, "NATURAL", 1.0},
        {paramId(2, EqEnable), "ON", 1.0},
        {paramId(2, EqEnable), "1", 1.0},
        {paramId(2, Sound), "FM HIGH", 2.0 / 3.0},
        {paramId(2, EqMidFrequency), "850 Hz", normalized(paramId(2, EqMidFrequency), 850)},
        {paramId(2, EqMidFrequency), "1.5 kHz", 0.0},  // no prefixes: reads 1.5 Hz, clamped
        {paramId(2, Level), "  +3e0 dB", normalized(paramId(2, Level), 3)},
        {paramId(2, Level), "99", 1.0},
        {Output, "-2.0 dB", normalized(Output, -2)},
        // The C library's decimal syntax, read without its locale.
        {paramId(2, Tone), "\t\n 7", 0.07},
        {paramId(2, Tone), ".5e1", 0.05},
        {paramId(2, Tone), "5.", 0.05},
        {paramId(2, Tone), "1e %", 0.01},
        {paramId(2, Tone), "1E1x", 0.1},
        {paramId(2, Tone), "2.5,7", 0.025},
        // Too small for a double reads as zero, as the C library reads it.
        {paramId(2, Tone), "1e-400", 0.0},
        {paramId(2, Level), "-1e-400 dB", normalized(paramId(2, Level), 0)},
        {paramId(2, Level), "0.000001e-330", normalized(paramId(2, Level), 0)},
        {paramId(2, Tone), "1000000000000000000000000000000e-360", 0.0},
        {paramId(2, Tone), "2e-310", 0.0},
        // Not decimal: a hexadecimal form reads as the 0 before the "x".
        {paramId(2, Tone), "0x1p3", 0.0},
        {paramId(2, Tone), "0X10", 0.0},
    };
    for (const auto& c : cases) {
        double value = -1;
        ASSERT_TRUE(parseValue(c.id, c.text, value)) << c.text;
        EXPECT_NEAR(value, c.expected, 1e-12) << c.text;
    }
}

TEST(Parsing, RejectedTextWritesNothing)
{
    const struct { ParamId id; const char* text; } cases[] = {
        {paramId(0, ReverbMode), "gated"}, {paramId(0, Level), "inf"}, {paramId(0, Level), "abc"},
        {paramId(0, Level), "nan"},        {paramId(0, Level), ""},    {paramId(0, Level), "1e999"},
        {paramId(0, Level), "+-3"},        {417, "1"},                 {paramId(0, Level), nullptr},
        {paramId(0, Level), "-inf dB"},    {paramId(0, Level), "+infinity"}, {paramId(0, Level), "nan(1)"},
        {paramId(0, Level), "-1e400"},     {paramId(0, Level), "1e+400"},  {paramId(0, Level), "100000e304"},
        {paramId(0, Level), "0.001e312"},  {paramId(0, Level), "+ 3"},     {paramId(0, Level), "-+3"},
        {paramId(0, Level), "."},          {paramId(0, Level), "e5"},      {paramId(0, Level), "  "},
    };
    for (const auto& c : cases) {
        double value = 0.123;
        EXPECT_FALSE(parseValue(c.id, c.text, value)) << (c.text ? c.text : "(null)");
        EXPECT_EQ(value, 0.123);
    }
}

// Whether a number beyond the range of double is too large (refused) or too
// small (zero) depends on its digits as well as on its exponent.
TEST(Parsing, OutOfRangeNumbersByOrderOfMagnitude)
{
    const ParamId tone = paramId(0, Tone);
    double value = 0.5;
    EXPECT_FALSE(parseValue(tone, ("1" + std::string(400, '0') + "e-10").c_str(), value));
    EXPECT_EQ(value, 0.5);
    ASSERT_TRUE(parseValue(tone, ("0." + std::string(400, '0') + "1e+10").c_str(), value));
    EXPECT_EQ(value, 0.0);
}

TEST(HostConversions, StringByValueWidensAndRejectsUnknownIds)
{
    char16_t text[HostStringUnits];
    std::fill(std::begin(text), std::end(text), u'#');
    ASSERT_TRUE(paramStringByValue(paramId(0, Pan), 0.325, text));
    EXPECT_EQ(std::u16string(text), u"35 L");

    std::fill(std::begin(text), std::end(text), u'#');
    EXPECT_FALSE(paramStringByValue(417, 0.5, text));
    EXPECT_EQ(text[0], u'#');
    EXPECT_FALSE(paramStringByValue<char16_t>(0, 0.5, nullptr));
}

TEST(HostConversions, ValueByStringNarrowsAtMost127Units)
{
    double value = 0;
    const char16_t typed[] = u"-2.0 st";
    ASSERT_TRUE(paramValueByString(paramId(0, Tune), typed, value));
    EXPECT_DOUBLE_EQ(value, normalized(paramId(0, Tune), -2));

    // A text longer than the host's string is read up to 127 units: 126
    // zeros and the 127th unit make "7", one unit less would read 0, and
    // the units beyond would make a number far above the range.
    char16_t longText[300];
    std::fill(std::begin(longText), std::end(longText), u'7');
    std::fill(longText, longText + 126, u'0');
    longText[299] = 0;
    ASSERT_TRUE(paramValueByString(paramId(0, Tone), longText, value));
    EXPECT_DOUBLE_EQ(value, 0.07);

    value = 0.25;
    EXPECT_FALSE(paramValueByString<char16_t>(0, nullptr, value));
    EXPECT_FALSE(paramValueByString(417, typed, value));
    EXPECT_EQ(value, 0.25);
}

// Letters beyond Latin-1 must not read as the ASCII character that shares
// their low byte, as Cyrillic "в" (U+0432) would read as '2'.
TEST(HostConversions, LettersBeyondLatin1NeverReadAsAscii)
{
    const ParamId pan = paramId(0, Pan);
    const struct { ParamId id; const char16_t* text; } refused[] = {
        // "выкл" ("off") would read as "2K:;", a 2 that turns the switch on.
        {paramId(0, EqEnable), u"\u0432\u044B\u043A\u043B"},
        // "два" ("two") would read as 420, full right.
        {pan, u"\u0434\u0432\u0430"},
        // Dotless i and dotted capital I would read as '1' and '0'.
        {paramId(0, Tune), u"\u01312"},
        {paramId(0, Level), u"\u0130"},
        // A surrogate pair (a bold digit five) whose first unit ends in '5'.
        {paramId(0, Tone), u"\U0001D7D3"},
    };
    for (const auto& c : refused) {
        double value = 0.125;
        EXPECT_FALSE(paramValueByString(c.id, c.text, value)) << c.id;
        EXPECT_EQ(value, 0.125) << c.id;
    }

    const struct { ParamId id; const char16_t* text; double plainValue; } read[] = {
        {pan, u"35 \u044C", 35},          // the soft sign (U+044C) is no "L"
        {pan, u"35\u0100 L", -35},        // a unit whose low byte is 0 does not end the text
        {paramId(0, Level), u"-6 \u0434\u0411", -6},  // a unit word in another script is ignored
        {paramId(0, Level), u"-6 \u00B5", -6},
    };
    for (const auto& c : read) {
        double value = -1;
        ASSERT_TRUE(paramValueByString(c.id, c.text, value)) << c.id;
        EXPECT_DOUBLE_EQ(value, normalized(c.id, c.plainValue)) << c.id;
    }
}

TEST(HostConversions, UnknownIdsPassThrough)
{
    EXPECT_EQ(normalizedParamToPlain(500, 0.3), 0.3);
    EXPECT_EQ(plainParamToNormalized(417, 42.0), 42.0);
    EXPECT_DOUBLE_EQ(normalizedParamToPlain(Output, 0), -36.0);
    EXPECT_DOUBLE_EQ(plainParamToNormalized(Output, 6), 1.0);
}

}  // namespace
}  // namespace drums
