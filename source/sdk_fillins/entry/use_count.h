// The module use count shared by the platform entry points: the first user
// runs the module's initialisation, the last one its de-initialisation.
#pragma once

bool InitModule ();
bool DeinitModule ();

namespace veltrane_entry {

class ModuleUseCount
{
public:
	// True when the module was in use already or its initialisation succeeded.
	bool enter ()
	{
		return ++users == 1 ? InitModule () : true;
	}

	// True when de-initialisation ran successfully or other users remain;
	// false for a call without a matching enter (the count stays at zero, so
	// a later enter initialises again).
	bool leave ()
	{
		if (users == 0)
			return false;
		return --users == 0 ? DeinitModule () : true;
	}

private:
	int users = 0;
};

} // namespace veltrane_entry
