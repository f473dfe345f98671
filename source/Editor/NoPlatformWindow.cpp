// The platform hook for a build without a native editor window: no platform
// type is supported, so hosts never attach the view.
#include "Editor/PlatformWindow.h"

namespace drums {

bool platformTypeSupported(Steinberg::FIDString /*type*/)
{
    return false;
}

std::unique_ptr<PlatformWindow> openPlatformWindow(Editor& /*editor*/, void* /*parent*/,
                                                   Steinberg::FIDString /*type*/, int /*width*/, int /*height*/)
{
    return nullptr;
}

}  // namespace drums
