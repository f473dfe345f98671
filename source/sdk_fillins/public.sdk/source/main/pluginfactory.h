// Veltrane's own class factory for SDK trees that lack one.
//
// Written from the interface headers, under the SDK's class name, namespace
// and include path. The factory holds the registered classes, answers the
// three factory interfaces (class information also as UTF-16 text) and
// creates instances. Its reference count starts at one; when the last
// reference goes, it clears gPluginFactory if that points at it, so that the
// module builds a new one on the next GetPluginFactory call.
#pragma once

#include "pluginterfaces/base/ipluginbase.h"

#include <vector>

namespace Steinberg {

class CPluginFactory : public IPluginFactory3
{
public:
	using CreateFunction = FUnknown* (*) (void* context);

	explicit CPluginFactory (const PFactoryInfo& info);
	virtual ~CPluginFactory ();

	// Registers a class; false when a class with the same id exists already.
	bool registerClass (const PClassInfo2* info, CreateFunction createFunc,
	                    void* context = nullptr);

	DECLARE_FUNKNOWN_METHODS

	// IPluginFactory
	tresult PLUGIN_API getFactoryInfo (PFactoryInfo* info) SMTG_OVERRIDE;
	int32 PLUGIN_API countClasses () SMTG_OVERRIDE;
	tresult PLUGIN_API getClassInfo (int32 index, PClassInfo* info) SMTG_OVERRIDE;
	tresult PLUGIN_API createInstance (FIDString cid, FIDString interfaceId, void** obj) SMTG_OVERRIDE;

	// IPluginFactory2
	tresult PLUGIN_API getClassInfo2 (int32 index, PClassInfo2* info) SMTG_OVERRIDE;

	// IPluginFactory3
	tresult PLUGIN_API getClassInfoUnicode (int32 index, PClassInfoW* info) SMTG_OVERRIDE;
	tresult PLUGIN_API setHostContext (FUnknown* context) SMTG_OVERRIDE;

private:
	struct ClassEntry
	{
		PClassInfo2 info;
		CreateFunction create;
		void* context;
	};

	const ClassEntry* entryAt (int32 index) const;
	const ClassEntry* entryFor (const TUID cid) const;

	PFactoryInfo factoryInfo;
	std::vector<ClassEntry> classes;
};

// The module's factory while one exists (the module's GetPluginFactory sets it).
extern CPluginFactory* gPluginFactory;

} // namespace Steinberg
