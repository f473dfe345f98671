// The module's class factory: the factory information, the two classes and
// GetPluginFactory. The platform entry points come from the SDK (or its
// fill-in) through vst3sdk_entry.
#include "Plugin/Controller.h"
#include "Plugin/Ids.h"
#include "Plugin/Processor.h"

#include "pluginterfaces/base/ipluginbase.h"
#include "public.sdk/source/main/pluginfactory.h"

#include <array>

namespace drums {
namespace {

using Steinberg::PClassInfo2;
using Steinberg::PFactoryInfo;

const PFactoryInfo factoryInfo("Orrel Audio", "https://www.orrel-audio.example",
                               "support@orrel-audio.example", PFactoryInfo::kUnicode);

constexpr Steinberg::int32 anyNumberOfInstances = Steinberg::PClassInfo::kManyInstances;
constexpr const char* classVersion = "1.4.0";
constexpr const char* sdkVersion = "VST 3.8.1";

struct ClassRecord {
    PClassInfo2 info;
    Steinberg::FUnknown* (*create)(void* context);
};

PClassInfo2 classInfo(const Steinberg::FUID& id, const char* category, const char* name,
                      Steinberg::int32 flags, const char* subCategories) {
    Steinberg::TUID cid;
    id.toTUID(cid);
    return PClassInfo2(cid, anyNumberOfInstances, category, name, flags, subCategories, nullptr,
                       classVersion, sdkVersion);
}

// Built once on first use and kept for the life of the module; the processor
// comes first. Function-local static: its construction is thread-safe.
const std::array<ClassRecord, 2>& classRecords() {
    static const std::array<ClassRecord, 2> records{{
        {classInfo(processorID, "Audio Module Class", "Veltrane 1.4", 1, "Instrument|Drum"),
         &Processor::createInstance},
        {classInfo(controllerID, "Component Controller Class", "Veltrane 1.4 Controller", 0, ""),
         &Controller::createInstance},
    }};
    return records;
}

// Null when memory runs out: no exception may reach the host.
Steinberg::CPluginFactory* createFactory() {
    Steinberg::CPluginFactory* factory = nullptr;
    try {
        factory = new Steinberg::CPluginFactory(factoryInfo);
        for (const ClassRecord& record : classRecords())
            factory->registerClass(&record.info, record.create);
        return factory;
    } catch (...) {
        if (factory != nullptr) factory->release();
        return nullptr;
    }
}

}  // namespace
}  // namespace drums

// One factory at a time: the creation reference is the caller's, and the
// factory clears gPluginFactory when its last reference goes, so the next
// call builds a new one.
extern "C" SMTG_EXPORT_SYMBOL Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory() {
    if (Steinberg::gPluginFactory) {
        Steinberg::gPluginFactory->addRef();
        return Steinberg::gPluginFactory;
    }
    Steinberg::gPluginFactory = drums::createFactory();
    return Steinberg::gPluginFactory;
}
