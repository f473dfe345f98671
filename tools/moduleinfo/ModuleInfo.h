// moduleinfo.json: the description of a VST 3 module that hosts read to list
// its classes without loading it. Generated from what the module's factory
// reports, so the factory stays the one source of the class information.
#pragma once

#include <string>

#include "host/Module.h"

namespace drums {

// The JSON text for a loaded module. `name` is the module's name (the
// bundle's file name without its extension); the version is the one the
// module's first audio class reports.
std::string moduleInfoJson(const host::Module& module, const std::string& name);

// Hosts read a class id in moduleinfo.json in their platform's form: on
// Windows the COM form (the GUID's first three fields as numbers, so the text
// shows the id's four words), elsewhere the 16 bytes in order.
#ifdef _WIN32
constexpr bool comClassIds = true;
#else
constexpr bool comClassIds = false;
#endif

// The class id as 32 upper-case hex digits.
std::string classIdText(const Steinberg::TUID cid, bool comFormat = comClassIds);

}  // namespace drums
