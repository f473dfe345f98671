// The built-in demo groove: four bars of a drum pattern that plays all ten
// parts, and a closing downbeat, as a song the renderer plays like a file.
#pragma once

#include "MidiFile.h"

namespace drums {

Song demoGroove();

}  // namespace drums
