// The module entry points a Windows VST 3 host calls after loading the module
// (InitDll) and before unloading it (ExitDll), and the DLL entry point, which
// records the module handle and the module's folder for the editor.
#include "pluginterfaces/base/fplatform.h"
#include "use_count.h"

#include <windows.h>

#include <cwchar>

// The module's instance handle (the editor registers its window class with
// it) and the module's folder with a trailing backslash. The SDK's names.
HINSTANCE ghInst = nullptr;
wchar_t gPath[MAX_PATH] = {};

namespace {

veltrane_entry::ModuleUseCount useCount;

void recordModuleFolder (HINSTANCE instance)
{
	const DWORD length = GetModuleFileNameW (instance, gPath, MAX_PATH);
	if (length == 0 || length >= MAX_PATH)
	{
		gPath[0] = 0;
		return;
	}
	if (wchar_t* lastSeparator = std::wcsrchr (gPath, L'\\'))
		lastSeparator[1] = 0;
}

} // namespace

extern "C" {

SMTG_EXPORT_SYMBOL bool InitDll ()
{
	return useCount.enter ();
}

SMTG_EXPORT_SYMBOL bool ExitDll ()
{
	return useCount.leave ();
}

BOOL WINAPI DllMain (HINSTANCE instance, DWORD reason, LPVOID /*reserved*/)
{
	if (reason == DLL_PROCESS_ATTACH)
	{
		ghInst = instance;
		recordModuleFolder (instance);
	}
	return TRUE;
}

} // extern "C"
