#include "Plugin/Ids.h"

namespace drums {

// The first word of both is 'VTR5'; the other words are fixed for all builds.
const Steinberg::FUID processorID(0x56545235, 0x3A1C4E07, 0x9B52D6E1, 0x7F40C2A8);
const Steinberg::FUID controllerID(0x56545235, 0xC4D0917B, 0x25E83F6A, 0xB1096D3E);

}  // namespace drums
