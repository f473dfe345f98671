// Asking an object for one of its interfaces, as a host does.
#pragma once

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/base/smartpointer.h"

namespace drums::host {

// The object's Interface, holding the reference queryInterface added, or
// null when the object is null or does not have it.
template <typename Interface>
Steinberg::IPtr<Interface> interfaceOf(Steinberg::FUnknown* object) {
    void* result = nullptr;
    if (!object || object->queryInterface(Interface::iid, &result) != Steinberg::kResultOk || !result)
        return nullptr;
    return Steinberg::owned(static_cast<Interface*>(result));
}

}  // namespace drums::host
