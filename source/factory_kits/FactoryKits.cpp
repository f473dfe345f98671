#include "factory_kits/FactoryKits.h"

#include <cstddef>

namespace drums {
namespace {

// Instrument sets, one bit per part index.
enum Parts : unsigned {
    KICK = 1u << 0, SNARE = 1u << 1, TOM1 = 1u << 2, TOM2 = 1u << 3, TOM3 = 1u << 4,
    CLOSED_HH = 1u << 5, OPEN_HH = 1u << 6, CLAP = 1u << 7, CRASH = 1u << 8, RIDE = 1u << 9,
    TOMS = TOM1 | TOM2 | TOM3,
    ALL = (1u << PartCount) - 1,
    GLOBAL = 0,  // no instrument: `target` is a global parameter id
};

// One change of a kit: a per-part field on a set of instruments, or a global
// id. Plain values are in the parameter's own unit.
struct Setting {
    unsigned parts;
    ParamId target;
    double plainValue;
};

struct Kit {
    const char* name;
    int baseSound;
    std::vector<Setting> settings;  // applied in order; later ones win
};

constexpr Setting all(Field field, double value) { return {ALL, field, value}; }
constexpr Setting on(unsigned parts, Field field, double value) { return {parts, field, value}; }
constexpr Setting global(GlobalParam id, double value) { return {GLOBAL, id, value}; }

// The kits in list order; only needed while the list is being built.
std::vector<Kit> kitTable()
{
    return {
        {"01 / Heavy 80s Toms", 0, {}},
        {"02 / Analog Midnight", 1,
         {all(Warmth, 60), all(EqHigh, -3), on(KICK, EqLow, 3), on(SNARE, ReverbGate, 210)}},
        {"03 / Chrome Machine", 2,
         {all(Overdrive, 6), all(OverdriveMix, 45), on(SNARE, ReverbMix, 42), on(SNARE, ReverbGate, 380)}},
        {"04 / VHS Memories", 3,
         {all(Warmth, 75), all(EqHigh, -5), all(Overdrive, 5), on(CLAP, DelayMix, 10)}},
        {"05 / Arena 1986", 0,
         {on(SNARE | TOMS, ReverbGate, 650), on(SNARE | TOMS, ReverbMix, 55), on(SNARE, CompMix, 75),
          on(SNARE, CompMakeup, 4)}},
        {"06 / Dry Circuit", 1, {all(ReverbMix, 0), all(CompMix, 35), all(OverdriveMix, 20)}},
        {"07 / Laser Highway", 3,
         {on(TOMS, Snap, 95), on(TOMS, DelayMix, 20), on(TOMS, DelayTime, 225), on(TOMS, ReverbMix, 28)}},
        {"08 / Dark Pulse", 1,
         {all(Tone, 25), all(Tune, -3), all(Warmth, 65), on(KICK, EqLow, 4), on(KICK, Decay, 0.85)}},
        {"09 / Warm Tape", 0,
         {all(Overdrive, 8), all(OverdriveMix, 35), all(Warmth, 75), all(EqHigh, -2), all(CompMix, 65)}},
        {"10 / Power Station", 0,
         {all(CompThreshold, -24), all(CompRatio, 5), all(CompAttack, 18), all(CompMix, 70), all(CompMakeup, 4),
          on(KICK, Snap, 75)}},
        {"11 / Miami Nights", 1,
         {on(CLAP, ReverbMix, 42), on(CLAP, ReverbGate, 420), on(OPEN_HH, DelayMix, 12),
          on(OPEN_HH, DelayTime, 375), on(KICK, Tune, 2)}},
        {"12 / Outrun Engine", 2,
         {on(KICK, Decay, 0.38), on(KICK, Snap, 85), on(SNARE, Decay, 0.24), on(SNARE, ReverbGate, 170),
          all(Overdrive, 7), all(OverdriveMix, 45)}},
        {"13 / Slow Motion", 0,
         {all(Decay, 1.2), on(CLOSED_HH, Decay, 0.12), on(CRASH, Decay, 4), on(SNARE, ReverbGate, 1000),
          on(SNARE, ReverbMix, 60), on(CLAP, DelayMix, 25), on(CLAP, DelayTime, 600)}},
        {"14 / Electric Hands", 3,
         {on(CLAP, Level, -1), on(CLAP, Overdrive, 9), on(CLAP, CompMix, 80), on(CLAP, ReverbMix, 50),
          on(CLAP, ReverbGate, 330), on(SNARE, Level, -8)}},
        {"15 / Bronze Sunset", 0,
         {on(CRASH, Level, -6), on(RIDE, Level, -5), on(CRASH, Decay, 3.8), on(RIDE, Decay, 2.5),
          on(RIDE, DelayMix, 15), all(Warmth, 55)}},
        {"16 / Industrial Neon", 2,
         {all(Overdrive, 15), all(OverdriveMix, 70), all(CompRatio, 7), all(CompMix, 80), all(ReverbMix, 15),
          on(SNARE, ReverbGate, 140)}},
        {"17 / Velvet Room", 1,
         {all(ReverbMode, 1), all(ReverbMix, 20), all(ReverbSize, 35), all(ReverbDamping, 75), all(Warmth, 60),
          all(OverdriveMix, 20)}},
        {"18 / Echo Arcade", 3,
         {on(TOMS | CLAP | RIDE, DelayMix, 28), on(TOMS | CLAP, DelayTime, 300), on(RIDE, DelayTime, 150),
          on(TOMS | CLAP | RIDE, DelayFeedback, 42), on(SNARE, ReverbGate, 220)}},
        {"19 / Big Gated Kit", 0,
         {on(SNARE | TOMS, ReverbMix, 65), on(SNARE | TOMS, ReverbGate, 850), on(SNARE | TOMS, GateRelease, 15),
          on(SNARE | TOMS, ReverbSize, 90), on(CLAP, ReverbMix, 55), on(CLAP, ReverbGate, 600),
          all(CompMix, 75)}},
        {"20 / Deep Night Drive", 1,
         {on(KICK, Tune, -5), on(KICK, Decay, 1.1), on(KICK, EqLow, 4), on(KICK, CompAttack, 25),
          on(SNARE, Sound, 0), on(SNARE, Tune, -2), on(SNARE, ReverbGate, 350), all(Warmth, 65),
          global(KickClick, 22)}},
    };
}

void apply(const Setting& setting, SoundValues& values)
{
    if (setting.parts == GLOBAL) {
        values[setting.target] = normalized(setting.target, setting.plainValue);
        return;
    }
    for (int part = 0; part < PartCount; ++part) {
        if ((setting.parts & (1u << part)) == 0) continue;
        const ParamId id = paramId(part, static_cast<Field>(setting.target));
        values[id] = normalized(id, setting.plainValue);
    }
}

Preset build(const Kit& kit)
{
    Preset preset{kit.name, defaults()};
    apply(all(Sound, kit.baseSound), preset.values);
    for (const Setting& setting : kit.settings) apply(setting, preset.values);
    return preset;
}

}  // namespace

const std::vector<Preset>& presets()
{
    static const std::vector<Preset> list = [] {
        std::vector<Preset> built;
        for (const Kit& kit : kitTable()) built.push_back(build(kit));
        return built;
    }();
    return list;
}

}  // namespace drums
