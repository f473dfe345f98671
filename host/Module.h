// Loading a VST 3 module the way a host does.
//
//   std::string error;
//   std::shared_ptr<drums::host::Module> module = drums::host::Module::load(path, error);
//   if (!module) { report(error); }
//   for (const Steinberg::PClassInfo2& info : module->classes()) { ... }
//   auto component = module->create<Steinberg::Vst::IComponent>(info.cid);
//
// `path` is a bundle folder (Name.vst3, holding Contents/<arch>/Name.so on
// Linux or Contents/x86_64-win/Name.vst3 on Windows) or the module file
// itself. Loading resolves and calls the platform's entry point (ModuleEntry
// or InitDll) and GetPluginFactory; destruction releases the factory, calls
// ModuleExit or ExitDll and unloads the library. Every object created from
// the module must be released before the module goes.
#pragma once

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/base/smartpointer.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace drums::host {

class Module {
public:
    // The module, or nullptr with `error` set to one sentence saying why.
    static std::shared_ptr<Module> load(const std::filesystem::path& path, std::string& error);
    // Only the first half of load: the library is loaded and its entry point
    // called, but no factory is taken (factory() is null). For tests of the
    // module's own GetPluginFactory, reached through symbol().
    static std::shared_ptr<Module> open(const std::filesystem::path& path, std::string& error);

    // The module file a bundle folder holds for this platform (or `path`
    // itself when it names a file).
    static std::filesystem::path moduleFile(const std::filesystem::path& path);

    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    Steinberg::IPluginFactory* factory() const { return factory_; }
    Steinberg::PFactoryInfo factoryInfo() const;

    // All classes in factory order, as PClassInfo2 where the factory has
    // IPluginFactory2, otherwise widened from PClassInfo.
    std::vector<Steinberg::PClassInfo2> classes() const;
    // UTF-16 class information; empty when the factory lacks IPluginFactory3.
    std::vector<Steinberg::PClassInfoW> unicodeClasses() const;

    // A new instance of class `cid` through interface T, or null.
    template <typename T>
    Steinberg::IPtr<T> create(const Steinberg::TUID cid) const {
        void* object = nullptr;
        if (factory_->createInstance(cid, T::iid, &object) != Steinberg::kResultOk || !object)
            return nullptr;
        return Steinberg::owned(static_cast<T*>(object));
    }

    // An exported symbol of the module, or nullptr.
    void* symbol(const char* name) const;
    // The platform's library handle (void* from dlopen, HMODULE on Windows).
    void* nativeHandle() const { return library_; }

private:
    Module() = default;
    bool enter(const std::filesystem::path& file, std::string& error);
    bool takeFactory(std::string& error);
    void close();

    void* library_ = nullptr;
    bool entered_ = false;
    Steinberg::IPluginFactory* factory_ = nullptr;
};

}  // namespace drums::host
