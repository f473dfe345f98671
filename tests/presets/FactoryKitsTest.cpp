#include <gtest/gtest.h>

#include <cstring>

#include "UserPresets/UserPreset.h"
#include "factory_kits/FactoryKits.h"

namespace drums {
namespace {

constexpr int kick = 0, snare = 1, tom1 = 2, tom2 = 3, tom3 = 4, closedHH = 5, clap = 7, crash = 8, ride = 9;

double plainAt(int kit, int part, Field field)
{
    const ParamId id = paramId(part, field);
    return plain(id, presets()[static_cast<std::size_t>(kit)].values[id]);
}

TEST(FactoryKits, TwentyKitsInListOrder)
{
    const char* const names[] = {
        "01 / Heavy 80s Toms",  "02 / Analog Midnight", "03 / Chrome Machine",  "04 / VHS Memories",
        "05 / Arena 1986",      "06 / Dry Circuit",     "07 / Laser Highway",   "08 / Dark Pulse",
        "09 / Warm Tape",       "10 / Power Station",   "11 / Miami Nights",    "12 / Outrun Engine",
        "13 / Slow Motion",     "14 / Electric Hands",  "15 / Bronze Sunset",   "16 / Industrial Neon",
        "17 / Velvet Room",     "18 / Echo Arcade",     "19 / Big Gated Kit",   "20 / Deep Night Drive",
    };
    ASSERT_EQ(presets().size(), 20u);
    for (std::size_t k = 0; k < 20; ++k) EXPECT_EQ(presets()[k].name, names[k]) << k;
}

TEST(FactoryKits, FirstKitIsTheDefaults)
{
    EXPECT_EQ(std::memcmp(presets()[0].values.data(), defaults().data(), sizeof(SoundValues)), 0);
}

TEST(FactoryKits, NoKitTouchesTheCommandsOrTheMeter)
{
    for (const Preset& kit : presets())
        for (ParamId id = SoundParamCount; id < ParamCount; ++id) EXPECT_EQ(kit.values[id], defaults()[id]) << kit.name;
}

// The controller recognises a kit by its sound (sameSound), so no two may
// sound alike by that measure.
TEST(FactoryKits, EveryKitSoundsDifferent)
{
    for (std::size_t a = 0; a < presets().size(); ++a)
        for (std::size_t b = a + 1; b < presets().size(); ++b)
            EXPECT_FALSE(sameSound(presets()[a].values, presets()[b].values)) << a << " " << b;
}

TEST(FactoryKits, BaseSoundOnEveryInstrument)
{
    const int baseSounds[20] = {0, 1, 2, 3, 0, 1, 3, 1, 0, 0, 1, 2, 0, 3, 0, 2, 1, 3, 0, 1};
    for (int kit = 0; kit < 20; ++kit)
        for (int part = 0; part < PartCount; ++part) {
            const bool snareOfDeepNightDrive = kit == 19 && part == snare;
            EXPECT_EQ(plainAt(kit, part, Sound), snareOfDeepNightDrive ? 0 : baseSounds[kit]) << kit << " " << part;
        }
    EXPECT_EQ(presets()[19].values[paramId(kick, Sound)], 1.0 / 3.0);
}

TEST(FactoryKits, LaterSettingsOverrideEarlierOnes)
{
    for (int part = 0; part < PartCount; ++part) {
        const double expected = part == closedHH ? 0.12 : part == crash ? 4.0 : 1.2;
        EXPECT_NEAR(plainAt(12, part, Decay), expected, 1e-9) << part;
    }
}

TEST(FactoryKits, VelvetRoomIsNaturalEverywhere)
{
    for (int part = 0; part < PartCount; ++part) EXPECT_EQ(plainAt(16, part, ReverbMode), 1) << part;
}

TEST(FactoryKits, EchoArcadeChangesOnlyTheRideDelayTime)
{
    for (int part : {tom1, tom2, tom3, clap}) {
        EXPECT_EQ(presets()[17].values[paramId(part, DelayTime)], defaults()[paramId(part, DelayTime)]) << part;
        EXPECT_NEAR(plainAt(17, part, DelayMix), 28, 1e-9);
        EXPECT_NEAR(plainAt(17, part, DelayFeedback), 42, 1e-9);
    }
    EXPECT_NEAR(plainAt(17, ride, DelayTime), 150, 1e-9);
    EXPECT_NEAR(plainAt(17, snare, ReverbGate), 220, 1e-9);
}

// One setting of each kind: for all instruments, for a group, for one
// instrument, and a global id.
TEST(FactoryKits, SettingsLandOnTheirIdsInPlainUnits)
{
    struct Case {
        int kit;
        ParamId id;
        double plainValue;
    } const cases[] = {
        {1, paramId(ride, Warmth), 60},        {1, paramId(kick, EqLow), 3},
        {1, paramId(snare, EqLow), 0},         {4, paramId(tom2, ReverbGate), 650},
        {4, paramId(clap, ReverbGate), 280},   {7, paramId(crash, Tune), -3},
        {9, paramId(kick, CompRatio), 5},      {13, paramId(snare, Level), -8},
        {18, paramId(tom3, GateRelease), 15},  {19, paramId(kick, CompAttack), 25},
        {19, paramId(snare, Tune), -2},        {19, KickClick, 22},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(plain(c.id, presets()[static_cast<std::size_t>(c.kit)].values[c.id]), c.plainValue, 1e-9)
            << c.kit << " " << c.id;
    EXPECT_EQ(presets()[19].values[KickClick], 0.22);
}

}  // namespace
}  // namespace drums
