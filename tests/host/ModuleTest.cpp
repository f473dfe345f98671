// Loads the built bundle through our host, the way a DAW does, and checks
// the module's entry points, its factory and its two classes.
#include "host/Module.h"
#include "host/Plugin.h"

#include "Plugin/Ids.h"
#include "parameters/Parameters.h"

#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace drums::host {
namespace {

using Steinberg::FUID;
using Steinberg::int32;
using Steinberg::IPluginFactory;
using Steinberg::PClassInfo2;

// VELTRANE_BUNDLE overrides the bundle built with this test.
std::string bundlePath() {
    const char* overridden = std::getenv("VELTRANE_BUNDLE");
    return overridden && *overridden ? overridden : VELTRANE_BUNDLE_PATH;
}

std::shared_ptr<Module> loadBundle() {
    std::string error;
    std::shared_ptr<Module> module = Module::load(bundlePath(), error);
    EXPECT_TRUE(module) << error;
    EXPECT_EQ(error, "");
    return module;
}

// A reference's count, read by adding one and taking it back.
Steinberg::uint32 referenceCount(Steinberg::FUnknown* object) {
    object->addRef();
    return object->release();
}

std::string narrow(const Steinberg::char16* text) {
    std::string result;
    for (; *text; ++text)
        result.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
    return result;
}

struct ExpectedClass {
    const FUID* id;
    const char* category;
    const char* name;
    Steinberg::uint32 classFlags;
    const char* subCategories;
};

const ExpectedClass expectedClasses[] = {
    {&processorID, "Audio Module Class", "Veltrane 1.4", 1, "Instrument|Drum"},
    {&controllerID, "Component Controller Class", "Veltrane 1.4 Controller", 0, ""},
};

TEST(ModuleFactory, DescribesTheMaker) {
    auto module = loadBundle();
    ASSERT_TRUE(module);
    const Steinberg::PFactoryInfo info = module->factoryInfo();
    EXPECT_STREQ(info.vendor, "Orrel Audio");
    EXPECT_STREQ(info.url, "https://www.orrel-audio.example");
    EXPECT_STREQ(info.email, "support@orrel-audio.example");
    EXPECT_EQ(info.flags, 16);
}

TEST(ModuleFactory, ListsProcessorThenController) {
    auto module = loadBundle();
    ASSERT_TRUE(module);
    const std::vector<PClassInfo2> classes = module->classes();
    const std::vector<Steinberg::PClassInfoW> unicode = module->unicodeClasses();
    ASSERT_EQ(classes.size(), 2u);
    ASSERT_EQ(unicode.size(), 2u);
    for (size_t index = 0; index < classes.size(); ++index) {
        SCOPED_TRACE(expectedClasses[index].name);
        const ExpectedClass& expected = expectedClasses[index];
        const PClassInfo2& info = classes[index];
        EXPECT_EQ(FUID::fromTUID(info.cid), *expected.id);
        EXPECT_EQ(info.cardinality, 0x7FFFFFFF);
        EXPECT_STREQ(info.category, expected.category);
        EXPECT_STREQ(info.name, expected.name);
        EXPECT_EQ(info.classFlags, expected.classFlags);
        EXPECT_STREQ(info.subCategories, expected.subCategories);
        EXPECT_STREQ(info.vendor, "");
        EXPECT_STREQ(info.version, "1.4.0");
        EXPECT_STREQ(info.sdkVersion, "VST 3.8.1");

        const Steinberg::PClassInfoW& wide = unicode[index];
        EXPECT_EQ(std::memcmp(wide.cid, info.cid, sizeof(Steinberg::TUID)), 0);
        EXPECT_EQ(narrow(wide.name), expected.name);
        EXPECT_EQ(narrow(wide.version), "1.4.0");
        EXPECT_EQ(narrow(wide.sdkVersion), "VST 3.8.1");
        EXPECT_STREQ(wide.subCategories, expected.subCategories);
        EXPECT_EQ(wide.classFlags, expected.classFlags);
    }
}

// The registered 16-byte class ids, fixed for all builds. Windows hosts see
// the COM GUID layout: word 1 least significant byte first, the upper and the
// lower half of word 2 each least significant byte first, words 3 and 4 most
// significant byte first. Elsewhere every word is most significant byte first.
using ClassIdBytes = std::array<unsigned char, 16>;
#ifdef _WIN32
const ClassIdBytes registeredIds[] = {
    {0x35, 0x52, 0x54, 0x56, 0x1C, 0x3A, 0x07, 0x4E, 0x9B, 0x52, 0xD6, 0xE1, 0x7F, 0x40, 0xC2, 0xA8},
    {0x35, 0x52, 0x54, 0x56, 0xD0, 0xC4, 0x7B, 0x91, 0x25, 0xE8, 0x3F, 0x6A, 0xB1, 0x09, 0x6D, 0x3E},
};
#else
const ClassIdBytes registeredIds[] = {
    {0x56, 0x54, 0x52, 0x35, 0x3A, 0x1C, 0x4E, 0x07, 0x9B, 0x52, 0xD6, 0xE1, 0x7F, 0x40, 0xC2, 0xA8},
    {0x56, 0x54, 0x52, 0x35, 0xC4, 0xD0, 0x91, 0x7B, 0x25, 0xE8, 0x3F, 0x6A, 0xB1, 0x09, 0x6D, 0x3E},
};
#endif

TEST(ModuleFactory, ClassIdsStartWithTheFourCharacterCode) {
    auto module = loadBundle();
    ASSERT_TRUE(module);
    const std::vector<PClassInfo2> classes = module->classes();
    ASSERT_EQ(classes.size(), 2u);
    for (size_t index = 0; index < classes.size(); ++index) {
        const PClassInfo2& info = classes[index];
        SCOPED_TRACE(info.name);
        EXPECT_EQ(FUID::fromTUID(info.cid).getLong1(), 0x56545235u);
        ClassIdBytes registered{};
        std::memcpy(registered.data(), info.cid, registered.size());
        EXPECT_EQ(registered, registeredIds[index]);
    }
    EXPECT_NE(processorID, controllerID);
}

// Creates, initialises, terminates and releases one object of each class,
// through the interface the host asks for.
TEST(ModuleFactory, CreatesBothClassesAndTheProcessorNamesItsController) {
    auto module = loadBundle();
    ASSERT_TRUE(module);
    Steinberg::TUID processorClass;
    Steinberg::TUID controllerClass;
    processorID.toTUID(processorClass);
    controllerID.toTUID(controllerClass);

    auto context = Steinberg::owned(static_cast<Steinberg::FUnknown*>(new Steinberg::Vst::HostApplication));
    Steinberg::Vst::IComponent* component = module->create<Steinberg::Vst::IComponent>(processorClass).take();
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(component->initialize(context), Steinberg::kResultOk);
    Steinberg::TUID named = {};
    EXPECT_EQ(component->getControllerClassId(named), Steinberg::kResultOk);
    EXPECT_EQ(FUID::fromTUID(named), controllerID);
    EXPECT_EQ(component->terminate(), Steinberg::kResultOk);
    EXPECT_EQ(component->release(), 0u);

    Steinberg::Vst::IEditController* controller =
        module->create<Steinberg::Vst::IEditController>(controllerClass).take();
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->initialize(context), Steinberg::kResultOk);
    EXPECT_EQ(controller->terminate(), Steinberg::kResultOk);
    EXPECT_EQ(controller->release(), 0u);
}

TEST(ModuleFactory, RefusesUnknownClassesAndInterfaces) {
    auto module = loadBundle();
    ASSERT_TRUE(module);
    const FUID unknown(0x56545235, 1, 2, 3);
    Steinberg::TUID unknownClass;
    unknown.toTUID(unknownClass);
    void* object = &object;
    EXPECT_NE(module->factory()->createInstance(unknownClass, Steinberg::Vst::IComponent::iid, &object),
              Steinberg::kResultOk);
    EXPECT_EQ(object, nullptr);

    // The controller class through the processor's interface.
    Steinberg::TUID controllerClass;
    controllerID.toTUID(controllerClass);
    object = &object;
    EXPECT_NE(module->factory()->createInstance(controllerClass, Steinberg::Vst::IAudioProcessor::iid, &object),
              Steinberg::kResultOk);
    EXPECT_EQ(object, nullptr);
}

using GetFactory = IPluginFactory*(PLUGIN_API*)();

TEST(ModuleFactory, IsSharedWhileHeldAndRebuiltAfterItsLastRelease) {
    std::string error;
    auto module = Module::open(bundlePath(), error);
    ASSERT_TRUE(module) << error;
    auto getFactory = reinterpret_cast<GetFactory>(module->symbol("GetPluginFactory"));
    ASSERT_NE(getFactory, nullptr);

    IPluginFactory* first = getFactory();
    IPluginFactory* second = getFactory();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(referenceCount(first), 2u);
    EXPECT_EQ(first->release(), 1u);
    EXPECT_EQ(second->release(), 0u);

    // A new factory, with a fresh count and the classes registered again.
    IPluginFactory* rebuilt = getFactory();
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(referenceCount(rebuilt), 1u);
    EXPECT_EQ(rebuilt->countClasses(), 2);
    Steinberg::PClassInfo info;
    ASSERT_EQ(rebuilt->getClassInfo(0, &info), Steinberg::kResultOk);
    EXPECT_EQ(FUID::fromTUID(info.cid), processorID);
    EXPECT_EQ(rebuilt->release(), 0u);
}

// The module keeps a use count over its entry and exit functions; the
// module already holds one use from loading.
TEST(ModuleEntry, CountsUsesAndRefusesAnUnmatchedExit) {
    std::string error;
    auto module = Module::open(bundlePath(), error);
    ASSERT_TRUE(module) << error;
#ifdef _WIN32
    auto enter = reinterpret_cast<bool (*)()>(module->symbol("InitDll"));
    auto leave = reinterpret_cast<bool (*)()>(module->symbol("ExitDll"));
    auto enterOnce = [&] { return enter(); };
#else
    auto enter = reinterpret_cast<bool (*)(void*)>(module->symbol("ModuleEntry"));
    auto leave = reinterpret_cast<bool (*)()>(module->symbol("ModuleExit"));
    auto enterOnce = [&] { return enter(module->nativeHandle()); };
#endif
    ASSERT_NE(enter, nullptr);
    ASSERT_NE(leave, nullptr);
    EXPECT_TRUE(enterOnce());  // two users
    EXPECT_TRUE(leave());      // one left
    EXPECT_TRUE(leave());      // last one: de-initialisation
    EXPECT_FALSE(leave());     // one more exit than entries
    EXPECT_TRUE(enterOnce());  // initialises again; the module's own exit balances it
}

// What a DAW does with an instance: set up, start, process a block with an
// automated output gain, stop, and hand the processor state to the controller.
TEST(ModuleInstance, ProcessesABlockThroughTheHost) {
    auto module = loadBundle();
    ASSERT_TRUE(module);
    std::string error;
    auto plugin = Plugin::create(module, error);
    ASSERT_TRUE(plugin) << error;
    constexpr double outputGain = 0.3125;
    ASSERT_NE(plugin->controller()->getParamNormalized(Output), outputGain);
    for (int32 sampleSize : {Steinberg::Vst::kSample32, Steinberg::Vst::kSample64}) {
        SCOPED_TRACE(sampleSize);
        ASSERT_TRUE(plugin->setup(48000.0, 256, sampleSize));
        ASSERT_TRUE(plugin->start());
        OutputBuffers out(sampleSize, 2, 256);
        auto events = EventList::make(8);
        events->addNoteOn(10, 36, 1.0f);
        auto changes = ParameterChanges::make(1, 1);
        changes->add(Output, 0, outputGain);
        ProcessInputs inputs;
        inputs.events = events;
        inputs.inputChanges = changes;
        EXPECT_EQ(plugin->process(out, 256, inputs), Steinberg::kResultOk);
        for (int32 channel = 0; channel < 2; ++channel) {
            for (int32 frame = 0; frame < 256; ++frame)
                ASSERT_TRUE(std::isfinite(out.sample(channel, frame))) << channel << ":" << frame;
        }
        plugin->stop();
    }
    EXPECT_TRUE(plugin->copyProcessorStateToController());
    EXPECT_EQ(plugin->controller()->getParamNormalized(Output), outputGain);
}

#ifdef _WIN32
// The PE directories of the loaded module, read from its image in memory.
const IMAGE_NT_HEADERS64& imageHeaders(const Module& module) {
    const auto* base = static_cast<const unsigned char*>(module.nativeHandle());
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    return *reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
}

template <typename T>
const T* imageData(const Module& module, DWORD rva) {
    return reinterpret_cast<const T*>(static_cast<const unsigned char*>(module.nativeHandle()) + rva);
}

std::set<std::string> exportedNames(const Module& module) {
    const IMAGE_DATA_DIRECTORY& directory =
        imageHeaders(module).OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    std::set<std::string> names;
    if (directory.Size == 0)
        return names;
    const auto* exports = imageData<IMAGE_EXPORT_DIRECTORY>(module, directory.VirtualAddress);
    const auto* nameTable = imageData<DWORD>(module, exports->AddressOfNames);
    for (DWORD index = 0; index < exports->NumberOfNames; ++index)
        names.insert(imageData<char>(module, nameTable[index]));
    EXPECT_EQ(exports->NumberOfFunctions, exports->NumberOfNames) << "exports by ordinal only";
    return names;
}

std::set<std::string> importedLibraries(const Module& module) {
    const IMAGE_DATA_DIRECTORY& directory =
        imageHeaders(module).OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    std::set<std::string> names;
    if (directory.Size == 0)
        return names;
    for (const auto* entry = imageData<IMAGE_IMPORT_DESCRIPTOR>(module, directory.VirtualAddress); entry->Name;
         ++entry) {
        std::string name = imageData<char>(module, entry->Name);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        names.insert(name);
    }
    return names;
}

TEST(ModuleImage, ExportsExactlyTheEntryPoints) {
    auto module = loadBundle();
    ASSERT_TRUE(module);
    EXPECT_EQ(exportedNames(*module), (std::set<std::string>{"ExitDll", "GetPluginFactory", "InitDll"}));
}

TEST(ModuleImage, NeedsNoCompilerRuntimeLibrary) {
    auto module = loadBundle();
    ASSERT_TRUE(module);
    const std::set<std::string> imports = importedLibraries(*module);
    EXPECT_FALSE(imports.empty());
    for (const char* runtime : {"libstdc++-6.dll", "libgcc_s_seh-1.dll", "libwinpthread-1.dll"})
        EXPECT_EQ(imports.count(runtime), 0u) << runtime;
}
#endif

TEST(ModuleLoading, ExplainsAMissingModule) {
    std::string error = "stale";
    EXPECT_FALSE(Module::load(bundlePath() + "-missing", error));
    EXPECT_NE(error.find("No module file"), std::string::npos) << error;
}

}  // namespace
}  // namespace drums::host
