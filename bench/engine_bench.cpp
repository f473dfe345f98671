// Cost of one Engine::tick at 48 kHz in five scenarios, as nanoseconds per
// tick and as the share of one core that real-time output at 48 kHz takes
// (counter core_%: ns per tick x 48000 / 1e9, in percent). Each scenario
// runs twice: "optimised" is the engine itself, "plain" the same engine
// stepped through the test reference that evaluates every formula as written.
#include <benchmark/benchmark.h>

#include <array>
#include <functional>
#include <memory>
#include <utility>

#include "engine/DenormalGuard.h"
#include "engine/Engine.h"
#include "engine/PlainReference.h"

namespace drums {
namespace {

constexpr double rate = 48000;
constexpr long sixteenth = 6000;  // samples per 16th note at 120 bpm
constexpr int stepsPerBar = 16;
constexpr long bar = sixteenth * stepsPerBar;

// Every scenario ticks in the one floating-point mode its DenormalGuard
// sets, read once after it, as the processor reads it once per block.
using TickFunction = std::pair<double, double> (*)(Engine&, unsigned mode);
std::pair<double, double> optimisedTick(Engine& engine, unsigned mode) { return engine.tick(mode); }
std::pair<double, double> plainTick(Engine& engine, unsigned) { return test::plainEngineTick(engine); }

enum PartIndex { KickPart, SnarePart, Tom1Part, Tom2Part, Tom3Part, ClosedHatPart, OpenHatPart, ClapPart,
                 CrashPart, RidePart };

// Plays a pattern: `hits(engine, step)` runs at the start of every step of
// `stepLength` samples, counted from the first tick.
class Sequencer {
public:
    Sequencer(long length, std::function<void(Engine&, long)> pattern, TickFunction tickFunction)
        : stepLength(length), hits(std::move(pattern)), step(tickFunction)
    {
    }
    std::pair<double, double> tick(Engine& engine, unsigned mode)
    {
        if (sample % stepLength == 0) hits(engine, sample / stepLength);
        ++sample;
        return step(engine, mode);
    }
    void run(Engine& engine, long samples, unsigned mode)
    {
        for (long i = 0; i < samples; ++i) benchmark::DoNotOptimize(tick(engine, mode));
    }

private:
    long stepLength;
    std::function<void(Engine&, long)> hits;
    TickFunction step;
    long sample = 0;
};

// Closed hats on 16ths, kick on every beat, snare on 2 and 4, a clap and a
// tom each bar, a crash every four bars.
void groove(Engine& engine, long step)
{
    const long inBar = step % stepsPerBar;
    const long barIndex = step / stepsPerBar;
    if (inBar == 0 && barIndex % 4 == 0) engine.hit(CrashPart, 1);
    if (inBar % 4 == 0) engine.hit(KickPart, 1);
    if (inBar == 4 || inBar == 12) engine.hit(SnarePart, 0.9);
    if (inBar == 10) engine.hit(ClapPart, 0.8);
    if (inBar == 14) engine.hit(static_cast<unsigned>(Tom1Part + barIndex % 3), 0.8);
    engine.hit(ClosedHatPart, inBar % 2 == 0 ? 0.8 : 0.5);
}

void everyPart(Engine& engine, long)
{
    for (unsigned part = 0; part < PartCount; ++part) engine.hit(part, 1);
}

// Four hits per part in part order: the closed hats come before the open
// hats, so nothing is choked and all 40 voices sound.
void everyVoice(Engine& engine, long)
{
    for (unsigned part = 0; part < PartCount; ++part)
        for (int i = 0; i < VoicesPerPart; ++i) engine.hit(part, 1);
}

std::unique_ptr<Engine> preparedEngine()
{
    auto engine = std::make_unique<Engine>();
    engine->prepare(rate);
    return engine;
}

void setPlain(Engine& engine, unsigned part, Field field, double value)
{
    const ParamId id = paramId(static_cast<int>(part), field);
    engine.normValues[id] = normalized(id, value);
}

// The heaviest model of each part, longest decay, every insert and the
// delay fully on, every room NATURAL.
std::unique_ptr<Engine> worstCaseEngine()
{
    constexpr std::array<int, PartCount> heaviestModel = {2, 3, 2, 2, 2, 0, 0, 2, 0, 0};
    constexpr std::pair<Field, double> everythingOn[] = {
        {Decay, 5}, {EqEnable, 1}, {OverdriveEnable, 1}, {OverdriveMix, 100}, {CompEnable, 1},
        {CompMix, 100}, {CompThreshold, -48}, {FilterMode, 3}, {DelayEnable, 1}, {DelayMix, 75},
        {DelayFeedback, 80}, {ReverbEnable, 1}, {ReverbMix, 100}, {ReverbMode, 1},
    };
    auto engine = std::make_unique<Engine>();
    for (unsigned p = 0; p < PartCount; ++p) {
        setPlain(*engine, p, Sound, heaviestModel[p]);
        for (const auto& [field, value] : everythingOn) setPlain(*engine, p, field, value);
    }
    engine->prepare(rate);
    return engine;
}

void reportCost(benchmark::State& state)
{
    // Inverted iteration-invariant rate: seconds per tick x 4.8e6 = percent
    // of one core at 48 kHz.
    state.counters["core_%"] = benchmark::Counter(1 / (rate * 100), benchmark::Counter::kIsIterationInvariantRate
                                                                          | benchmark::Counter::kInvert);
}

// The idle engine is timed over the second that follows the wait, not over
// however long the library would choose to run it: what is left ringing (a
// delay's fading echoes) changes over tens of seconds.
constexpr long idleWindow = static_cast<long>(rate);

// Lets the engine run on without hits for `seconds`, then times the window.
void timeIdle(benchmark::State& state, Engine& engine, TickFunction step, long seconds, unsigned mode)
{
    for (long i = 0; i < seconds * static_cast<long>(rate); ++i) benchmark::DoNotOptimize(step(engine, mode));
    for (auto _ : state) benchmark::DoNotOptimize(step(engine, mode));
    reportCost(state);
}

void idleAfter(benchmark::State& state, TickFunction step)
{
    const DenormalGuard guard;
    const unsigned mode = floatingPointMode();
    auto engine = preparedEngine();
    Sequencer sequencer(sixteenth, groove, step);
    sequencer.run(*engine, bar, mode);
    timeIdle(state, *engine, step, state.range(0), mode);
}
BENCHMARK_CAPTURE(idleAfter, optimised, optimisedTick)
    ->Arg(10)->Arg(60)->ArgName("seconds_after_last_hit")->Iterations(idleWindow);
BENCHMARK_CAPTURE(idleAfter, plain, plainTick)
    ->Arg(10)->Arg(60)->ArgName("seconds_after_last_hit")->Iterations(idleWindow);

// An instance that has not played since it was loaded, timed over the
// second from 10 s on, as idleAfter is: the filter's mode weights glide
// from their start for the first few seconds.
void idleUnplayed(benchmark::State& state, TickFunction step)
{
    const DenormalGuard guard;
    auto engine = preparedEngine();
    timeIdle(state, *engine, step, 10, floatingPointMode());
}
BENCHMARK_CAPTURE(idleUnplayed, optimised, optimisedTick)->Iterations(idleWindow);
BENCHMARK_CAPTURE(idleUnplayed, plain, plainTick)->Iterations(idleWindow);

// Warms up for `warmUp` samples, then times `Sequencer::tick` over whole bars.
void playPattern(benchmark::State& state, std::unique_ptr<Engine> engine, Sequencer sequencer, long warmUp)
{
    const DenormalGuard guard;
    const unsigned mode = floatingPointMode();
    sequencer.run(*engine, warmUp, mode);
    for (auto _ : state) benchmark::DoNotOptimize(sequencer.tick(*engine, mode));
    reportCost(state);
}

constexpr long timedSamples = 8 * bar;

void grooveOnDefaults(benchmark::State& state, TickFunction step)
{
    playPattern(state, preparedEngine(), Sequencer(sixteenth, groove, step), 4 * bar);
}
BENCHMARK_CAPTURE(grooveOnDefaults, optimised, optimisedTick)->Iterations(timedSamples);
BENCHMARK_CAPTURE(grooveOnDefaults, plain, plainTick)->Iterations(timedSamples);

void denseEverySixteenth(benchmark::State& state, TickFunction step)
{
    playPattern(state, preparedEngine(), Sequencer(sixteenth, everyPart, step), 4 * bar);
}
BENCHMARK_CAPTURE(denseEverySixteenth, optimised, optimisedTick)->Iterations(timedSamples);
BENCHMARK_CAPTURE(denseEverySixteenth, plain, plainTick)->Iterations(timedSamples);

void worstCaseAllVoices(benchmark::State& state, TickFunction step)
{
    playPattern(state, worstCaseEngine(), Sequencer(bar / 2, everyVoice, step), bar);
}
BENCHMARK_CAPTURE(worstCaseAllVoices, optimised, optimisedTick)->Iterations(timedSamples);
BENCHMARK_CAPTURE(worstCaseAllVoices, plain, plainTick)->Iterations(timedSamples);

// Stop all (reset) on the audio thread, after the groove has played for the
// given time. It zeroes no delay line (the delay reads what was written
// before the reset as zeros until its writes overwrite it), only the lines
// of the rooms still open, so the time played barely shows.
void resetAfterPlaying(benchmark::State& state)
{
    const DenormalGuard guard;
    const unsigned mode = floatingPointMode();
    auto engine = preparedEngine();
    Sequencer sequencer(sixteenth, groove, optimisedTick);
    const long played = state.range(0) * static_cast<long>(rate) / 1000;
    for (auto _ : state) {
        state.PauseTiming();
        sequencer.run(*engine, played, mode);
        state.ResumeTiming();
        engine->reset();
    }
}
BENCHMARK(resetAfterPlaying)->Arg(0)->Arg(100)->Arg(9000)->ArgName("ms_played")->Iterations(8)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace drums

BENCHMARK_MAIN();
