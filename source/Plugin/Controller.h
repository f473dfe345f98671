// The edit controller: publishes the 417 parameters to the host, answers its
// text conversions, maps the MIDI stop controllers onto "Stop all", follows
// the processor state, keeps the remembered user kit as its own state and
// offers the kit operations the editor uses.
#pragma once

#include <string>

#include "Plugin/KitOperations.h"
#include "UserPresets/UserPreset.h"
#include "parameters/Parameters.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "public.sdk/source/vst/vsteditcontroller.h"

namespace drums {

// The SDK's interfaces have no virtual destructor by design: objects die
// through release(). GCC would flag the direct interface base.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class Controller : public Steinberg::Vst::EditControllerEx1,
                   public Steinberg::Vst::IMidiMapping,
                   public IKitOperations {
public:
    Controller();
    ~Controller() override;

    static Steinberg::FUnknown* createInstance(void* context);

    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
    Steinberg::tresult PLUGIN_API setComponentState(Steinberg::IBStream* stream) override;
    Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* stream) override;
    Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* stream) override;
    // Out-of-range indices give false: the SDK's containers would throw.
    Steinberg::tresult PLUGIN_API getParameterInfo(Steinberg::int32 paramIndex,
                                                   Steinberg::Vst::ParameterInfo& info) override;
    Steinberg::tresult PLUGIN_API getUnitInfo(Steinberg::int32 unitIndex, Steinberg::Vst::UnitInfo& info) override;
    Steinberg::tresult PLUGIN_API getParamStringByValue(Steinberg::Vst::ParamID tag,
                                                        Steinberg::Vst::ParamValue valueNormalized,
                                                        Steinberg::Vst::String128 string) override;
    Steinberg::tresult PLUGIN_API getParamValueByString(Steinberg::Vst::ParamID tag, Steinberg::Vst::TChar* string,
                                                        Steinberg::Vst::ParamValue& valueNormalized) override;
    Steinberg::Vst::ParamValue PLUGIN_API normalizedParamToPlain(Steinberg::Vst::ParamID tag,
                                                                 Steinberg::Vst::ParamValue valueNormalized) override;
    Steinberg::Vst::ParamValue PLUGIN_API plainParamToNormalized(Steinberg::Vst::ParamID tag,
                                                                 Steinberg::Vst::ParamValue plainValue) override;
    Steinberg::IPlugView* PLUGIN_API createView(Steinberg::FIDString name) override;

    Steinberg::tresult PLUGIN_API getMidiControllerAssignment(Steinberg::int32 busIndex, Steinberg::int16 channel,
                                                              Steinberg::Vst::CtrlNumber midiControllerNumber,
                                                              Steinberg::Vst::ParamID& id) override;

    // Kit selection, for the editor.
    // The first factory kit whose sound equals the current one, or -1.
    int presetIndex();
    // The kit display's text: the remembered user kit (with " *" once the
    // sound differs from it), else the matching factory kit, else
    // "CUSTOM / MODIFIED".
    std::string presetTitle();
    // The current sound (ids 0 to 403); ids 404 to 416 at their defaults.
    SoundValues soundValues();
    // Sets ids 0 to 403 as one group edit of the host, then marks the project dirty.
    void applySound(const SoundValues& values);
    // Loads factory kit index and forgets the remembered user kit; an index
    // outside the factory list is ignored.
    void loadPreset(int index);
    // Remembers and loads a user kit; false (and nothing changed) when the kit
    // cannot be encoded.
    bool loadUserPreset(const UserPreset& preset);
    // Remembers a user kit that was just saved; no parameter changes.
    void rememberUserPreset(const UserPreset& preset);

    // IKitOperations: loadPreset and loadUserPreset for callers that hold the
    // controller only through its interfaces.
    Steinberg::tresult PLUGIN_API loadFactoryKit(Steinberg::int32 index) override;
    Steinberg::tresult PLUGIN_API loadUserKit(const Steinberg::char8* name, const Steinberg::Vst::ParamValue* values,
                                              Steinberg::int32 count) override;

    // The user kit last loaded from or saved to a file; an empty name means none.
    UserPreset userPreset;

    OBJ_METHODS(Controller, EditControllerEx1)
    DEFINE_INTERFACES
        DEF_INTERFACE(IMidiMapping)
        DEF_INTERFACE(IKitOperations)
    END_DEFINE_INTERFACES(EditControllerEx1)
    REFCOUNT_METHODS(EditControllerEx1)

private:
    void forgetUserPreset();
    void registerParameters();
};
#pragma GCC diagnostic pop

}  // namespace drums
