// Skips a group of glides once they have stalled. A glide step
// value + (target - value) x coefficient stalls when the step rounds away,
// at the target or short of it; with deterministic arithmetic, a step that
// left every value of the group bit for bit where it was leaves them there
// again for the same targets, coefficient and floating-point mode. The owner
// forgets the group whenever a target, the coefficient or a value is set.
#pragma once

#include <array>

#include "SameBits.h"

namespace drums {

class SettledGlides {
public:
    // Runs `glides`, which steps `values`, unless a step already proved them
    // settled in this mode. Comparing costs about as much as the glides, so
    // only every checkInterval-th step is compared.
    template <typename Glides, typename... Values>
    void run(unsigned mode, Glides&& glides, const Values&... values)
    {
        if (settledIn(mode)) return;
        if (++stepsSinceCheck < checkInterval) {
            glides();
            return;
        }
        stepsSinceCheck = 0;
        const std::array<double, sizeof...(Values)> before{values...};
        glides();
        const std::array<double, sizeof...(Values)> after{values...};
        settled = sameBits(before, after);
        settledMode = mode;
    }
    void forget() { settled = false; }
    // Whether a step proved the values settled in this mode.
    bool settledIn(unsigned mode) const { return settled && settledMode == mode; }

private:
    static constexpr unsigned checkInterval = 64;
    bool settled = false;
    unsigned settledMode = 0;
    unsigned stepsSinceCheck = 0;
};

}  // namespace drums
