// The module entry points a Linux VST 3 host calls after loading the module
// and before unloading it.
#include "pluginterfaces/base/fplatform.h"
#include "use_count.h"

namespace {
veltrane_entry::ModuleUseCount useCount;
}

extern "C" {

SMTG_EXPORT_SYMBOL bool ModuleEntry (void* /*sharedLibraryHandle*/)
{
	return useCount.enter ();
}

SMTG_EXPORT_SYMBOL bool ModuleExit ()
{
	return useCount.leave ();
}

} // extern "C"
