// The class identifiers that bind the processor and the controller together.
#pragma once

#include "pluginterfaces/base/funknown.h"

namespace drums {

extern const Steinberg::FUID processorID;
extern const Steinberg::FUID controllerID;

}  // namespace drums
