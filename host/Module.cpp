/*
 * Brings a VST 3 module into the process and takes it out again, hiding the differences between
 * Windows and the dlopen platforms behind a few helpers with the same signatures. Loading finds
 * the file, opens the library, calls its entry function and then fetches the factory; each step
 * stores its result in a member. Closing reads those members to undo, in reverse order, just the
 * steps that succeeded, so a load that fails halfway needs no cleanup of its own. The class
 * listings query the factory and therefore need a module that came from load, not from open.
 */
#include "host/Module.h"

#include "host/Interfaces.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace drums::host {
namespace {

using Steinberg::IPluginFactory;

#ifdef _WIN32
constexpr const char* bundleArchitecture = "x86_64-win";
constexpr const char* moduleExtension = ".vst3";
constexpr const char* entryName = "InitDll";
constexpr const char* exitName = "ExitDll";
using EntryFunction = bool (*)();
using ExitFunction = bool (*)();

void* openLibrary(const std::filesystem::path& file, std::string& error) {
    HMODULE library = LoadLibraryW(file.wstring().c_str());
    if (!library)
        error = "The module could not be loaded (Windows error " + std::to_string(GetLastError()) + ").";
    return reinterpret_cast<void*>(library);
}

void closeLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

void* librarySymbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

// The library parameter is unused here; it keeps the signature equal to the other platform's, so
// enter needs no platform check.
bool callEntry(void* function, void* /*library*/) { return reinterpret_cast<EntryFunction>(function)(); }
#else
constexpr const char* bundleArchitecture = "x86_64-linux";
constexpr const char* moduleExtension = ".so";
constexpr const char* entryName = "ModuleEntry";
constexpr const char* exitName = "ModuleExit";
using EntryFunction = bool (*)(void*);
using ExitFunction = bool (*)();

void* openLibrary(const std::filesystem::path& file, std::string& error) {
    // RTLD_NOW resolves the undefined symbols at once, so a missing dependency fails here with a
    // reason and not in the middle of a later call. RTLD_LOCAL keeps the module's symbols from
    // resolving those of libraries loaded later.
    void* library = dlopen(file.c_str(), RTLD_LOCAL | RTLD_NOW);
    if (!library) {
        // dlerror may return null, and building a std::string from null is undefined, hence the
        // fallback text.
        const char* reason = dlerror();
        error = std::string("The module could not be loaded: ") + (reason ? reason : "unknown reason") + ".";
    }
    return library;
}

void closeLibrary(void* library) { dlclose(library); }

void* librarySymbol(void* library, const char* name) { return dlsym(library, name); }

bool callEntry(void* function, void* library) { return reinterpret_cast<EntryFunction>(function)(library); }
#endif

using GetFactoryFunction = IPluginFactory* (PLUGIN_API*)();

// Class flags, subcategories, vendor, version and SDK version do not exist in PClassInfo, so they
// are passed as 0 and null.
Steinberg::PClassInfo2 widened(const Steinberg::PClassInfo& info) {
    return Steinberg::PClassInfo2(info.cid, info.cardinality, info.category, info.name, 0, nullptr, nullptr,
                                  nullptr, nullptr);
}

}  // namespace

std::filesystem::path Module::moduleFile(const std::filesystem::path& path) {
    std::error_code ignored;
    // The error_code overload does not throw. A path that does not exist counts as no directory,
    // comes back unchanged and is reported by enter.
    if (!std::filesystem::is_directory(path, ignored))
        return path;
    std::filesystem::path name = path.filename();
    // A trailing slash leaves the file name empty, so the name comes from the parent path. On
    // Linux both Kit.vst3 and Kit.vst3/ lead to Kit.vst3/Contents/x86_64-linux/Kit.so.
    if (name.empty())
        name = path.parent_path().filename();
    return path / "Contents" / bundleArchitecture / name.replace_extension(moduleExtension);
}

std::shared_ptr<Module> Module::load(const std::filesystem::path& path, std::string& error) {
    std::shared_ptr<Module> module = open(path, error);
    if (!module || !module->takeFactory(error))
        return nullptr;
    return module;
}

std::shared_ptr<Module> Module::open(const std::filesystem::path& path, std::string& error) {
    error.clear();
    // The constructor is private, so std::make_shared could not call it. If enter fails, dropping
    // this pointer runs close, which unloads whatever was loaded.
    std::shared_ptr<Module> module(new Module);
    if (!module->enter(moduleFile(path), error))
        return nullptr;
    return module;
}

bool Module::enter(const std::filesystem::path& file, std::string& error) {
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(file, ignored)) {
        error = "No module file at " + file.u8string() + ".";
        return false;
    }
    library_ = openLibrary(file, error);
    if (!library_)
        return false;
    void* entry = symbol(entryName);
    if (!entry) {
        error = std::string("The module does not export ") + entryName + ".";
        return false;
    }
    // Remembered because close may call the exit function only after an entry call that succeeded.
    entered_ = callEntry(entry, library_);
    if (!entered_) {
        error = std::string("The module's ") + entryName + " failed.";
        return false;
    }
    return true;
}

bool Module::takeFactory(std::string& error) {
    auto getFactory = reinterpret_cast<GetFactoryFunction>(symbol("GetPluginFactory"));
    if (!getFactory) {
        error = "The module does not export GetPluginFactory.";
        return false;
    }
    // The returned pointer carries a reference that this object now owns and gives back in close.
    factory_ = getFactory();
    if (!factory_) {
        error = "The module's GetPluginFactory returned no factory.";
        return false;
    }
    return true;
}

Module::~Module() { close(); }

// The order matters: the factory's code lives in the library, so it is released first, then the
// exit function runs, and only then is the library unloaded. Each member is reset on the way, so a
// second call does nothing.
void Module::close() {
    if (factory_)
        factory_->release();
    factory_ = nullptr;
    if (entered_) {
        // The symbol lookup needs library_ to be still open; a module without the exit function is
        // simply unloaded.
        if (auto exitModule = reinterpret_cast<ExitFunction>(symbol(exitName)))
            exitModule();
    }
    entered_ = false;
    if (library_)
        closeLibrary(library_);
    library_ = nullptr;
}

void* Module::symbol(const char* name) const { return library_ ? librarySymbol(library_, name) : nullptr; }

Steinberg::PFactoryInfo Module::factoryInfo() const {
    Steinberg::PFactoryInfo info;
    if (factory_->getFactoryInfo(&info) != Steinberg::kResultOk)
        return Steinberg::PFactoryInfo();
    return info;
}

std::vector<Steinberg::PClassInfo2> Module::classes() const {
    std::vector<Steinberg::PClassInfo2> result;
    auto factory2 = interfaceOf<Steinberg::IPluginFactory2>(factory_);
    const Steinberg::int32 count = factory_->countClasses();
    for (Steinberg::int32 index = 0; index < count; ++index) {
        Steinberg::PClassInfo2 info;
        // The fallback is decided for each class, so one failing getClassInfo2 does not cost the
        // others their details. A class for which both calls fail is left out, so positions in the
        // result can differ from factory indices.
        if (factory2 && factory2->getClassInfo2(index, &info) == Steinberg::kResultOk) {
            result.push_back(info);
            continue;
        }
        Steinberg::PClassInfo basic;
        if (factory_->getClassInfo(index, &basic) == Steinberg::kResultOk)
            result.push_back(widened(basic));
    }
    return result;
}

std::vector<Steinberg::PClassInfoW> Module::unicodeClasses() const {
    std::vector<Steinberg::PClassInfoW> result;
    auto factory3 = interfaceOf<Steinberg::IPluginFactory3>(factory_);
    if (!factory3)
        return result;
    const Steinberg::int32 count = factory_->countClasses();
    for (Steinberg::int32 index = 0; index < count; ++index) {
        Steinberg::PClassInfoW info;
        if (factory3->getClassInfoUnicode(index, &info) == Steinberg::kResultOk)
            result.push_back(info);
    }
    return result;
}

}  // namespace drums::host
