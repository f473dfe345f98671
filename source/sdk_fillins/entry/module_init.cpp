// The module's init hooks, for SDK trees without their own module-init
// source. The module needs no set-up of its own beyond static initialisation.

bool InitModule ()
{
	return true;
}

bool DeinitModule ()
{
	return true;
}
