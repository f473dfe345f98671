// Property: whatever the settings, sample rate, tempo and hits, the output
// is finite and within [-1, 1], and so is the meter.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "EngineSupport.h"

namespace drums::test {
namespace {

double randomTempo(std::mt19937& random)
{
    const double tempos[] = {120, 20, 300, 1, 0, -5, std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity()};
    return tempos[std::uniform_int_distribution<int>(0, 7)(random)];
}

TEST(Robustness, RandomSettingsAndHitsGiveBoundedFiniteOutputAtEveryRate)
{
    std::mt19937 random(20240611);
    std::uniform_int_distribution<unsigned> anyPart(0, PartCount - 1);
    std::uniform_real_distribution<double> anyVelocity(0.001, 1);
    for (double rate : {8000.0, 44100.0, 48000.0, 96000.0, 384000.0}) {
        auto engine = std::make_unique<Engine>();
        randomiseSound(*engine, random);
        engine->prepare(rate);
        for (int state = 0; state < 6; ++state) {
            // Half the states arrive as live edits over sounding voices,
            // half through a full prepare.
            randomiseSound(*engine, random);
            if (state % 2 == 1) engine->prepare(rate);
            engine->setTempo(randomTempo(random));
            for (int i = 0; i < 6000; ++i) {
                if (i % 97 == 0)
                    for (int h = 0; h < 5; ++h) engine->hit(anyPart(random), anyVelocity(random));
                const auto [left, right] = engine->tick();
                ASSERT_TRUE(std::isfinite(left) && std::isfinite(right)) << rate << " state " << state << " i " << i;
                ASSERT_LE(std::abs(left), 1) << rate;
                ASSERT_LE(std::abs(right), 1) << rate;
                ASSERT_TRUE(engine->meter >= 0 && engine->meter <= 1) << rate;
            }
        }
    }
}

}  // namespace
}  // namespace drums::test
