// The twenty built-in kits: each is the parameter defaults plus a short list
// of changes, built once on first use.
#pragma once

#include <string>
#include <vector>

#include "parameters/Parameters.h"

namespace drums {

struct Preset {
    std::string name;
    SoundValues values;
};

// The factory kits in kit-number order (0 to 19). Built on the first call
// (thread-safe static initialisation), read-only afterwards.
const std::vector<Preset>& presets();

}  // namespace drums
