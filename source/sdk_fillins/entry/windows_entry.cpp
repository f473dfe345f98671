// The module entry points a Windows VST 3 host calls after loading the module
// (InitDll) and before unloading it (ExitDll), and the DLL entry point, which
// records the module handle and the module's folder as the SDK's entry does.
#include "pluginterfaces/base/fplatform.h"
#include "use_count.h"

#include <windows.h>

#include <cwchar>

// The module's instance handle and its folder with a trailing backslash,
// under the names the SDK's entry gives them, for SDK code that reads them.
// The editor looks its module up by address instead (see EditorWin32.cpp),
// so that it also works when linked into a program without this entry.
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
