#include "EngineSupport.h"

namespace drums::test {

std::unique_ptr<Engine> preparedEngine(double rate)
{
    auto engine = std::make_unique<Engine>();
    engine->prepare(rate);
    return engine;
}

void setPlain(Engine& engine, ParamId id, double plainValue)
{
    engine.normValues[id] = normalized(id, plainValue);
    engine.plainValues[id] = plain(id, engine.normValues[id]);
    if (isPartParam(id)) engine.configure(static_cast<unsigned>(partOf(id)));
    if (id == Output) engine.setOutput();
}

void setPlain(Engine& engine, unsigned part, Field field, double plainValue)
{
    setPlain(engine, paramId(static_cast<int>(part), field), plainValue);
}

Frames render(Engine& engine, int samples)
{
    Frames frames;
    frames.reserve(static_cast<std::size_t>(samples));
    for (int i = 0; i < samples; ++i) frames.push_back(engine.tick());
    return frames;
}

std::vector<double> renderVoice(Voice& voice, double rate, int samples)
{
    std::vector<double> out;
    out.reserve(static_cast<std::size_t>(samples));
    for (int i = 0; i < samples; ++i) out.push_back(voice.tick(rate));
    return out;
}

namespace {

// The ends of the ranges are where clamps and switches sit.
double randomNormalised(std::mt19937& random)
{
    std::uniform_real_distribution<double> uniform(0, 1);
    const double pick = uniform(random);
    if (pick < 0.15) return 0;
    if (pick < 0.3) return 1;
    return uniform(random);
}

}  // namespace

void randomiseSound(Engine& engine, std::mt19937& random)
{
    for (ParamId id = 0; id < static_cast<ParamId>(SoundParamCount); ++id) {
        engine.normValues[id] = randomNormalised(random);
        engine.plainValues[id] = plain(id, engine.normValues[id]);
    }
    for (unsigned part = 0; part < PartCount; ++part) engine.configure(part);
    engine.setOutput();
}

const Voice& voiceOf(const Engine& engine, unsigned part, int index)
{
    return engine.voices[part * VoicesPerPart + static_cast<unsigned>(index)];
}

}  // namespace drums::test
