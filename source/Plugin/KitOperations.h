// The controller's kit operations for a caller that holds the plug-in only
// through the VST 3 interfaces (the command-line renderer): ask the
// controller for IKitOperations with queryInterface. Each call loads a kit
// exactly as the editor does, as one group edit of the host.
//
//   void* answer = nullptr;
//   if (controller->queryInterface(drums::IKitOperations_iid, &answer) == kResultOk) {
//       auto* kits = static_cast<drums::IKitOperations*>(answer);
//       kits->loadFactoryKit(4);
//       kits->release();
//   }
#pragma once

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/vst/vsttypes.h"

namespace drums {

// Interfaces have no virtual destructor by design: objects die through
// release(). GCC would flag the interface class.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class IKitOperations : public Steinberg::FUnknown {
public:
    // Loads factory kit `index` (0 to 19) and forgets the remembered user kit.
    // kInvalidArgument, and nothing changed, for an index outside the list.
    virtual Steinberg::tresult PLUGIN_API loadFactoryKit(Steinberg::int32 index) = 0;

    // Remembers and loads a user kit: `name` is its UTF-8 name (terminated),
    // `values` its `count` normalised values, one per parameter id; `count`
    // must be the parameter count (417). kResultFalse, and nothing changed,
    // when the controller refuses the kit (an invalid name or value);
    // kInvalidArgument for a missing name or values or another count.
    virtual Steinberg::tresult PLUGIN_API loadUserKit(const Steinberg::char8* name,
                                                     const Steinberg::Vst::ParamValue* values,
                                                     Steinberg::int32 count) = 0;

    static const Steinberg::FUID iid;
};
#pragma GCC diagnostic pop

// The first word is 'VTR5', like the class identifiers; the others are fixed.
DECLARE_CLASS_IID(IKitOperations, 0x56545235, 0x6B1D42F3, 0x8E07A95C, 0x3DC4B610)

}  // namespace drums
