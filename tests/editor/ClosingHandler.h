// A host that closes the editor from inside one of the edit calls the editor
// makes: the first call of the chosen kind runs `close` once.
#pragma once

#include <functional>
#include <utility>

#include "host/HostObjects.h"

namespace drums::testing {

class ClosingHandler : public host::ComponentHandler {
public:
    using Kind = host::ComponentHandler::Kind;

    Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID id) override
    {
        const Steinberg::tresult result = ComponentHandler::beginEdit(id);
        closeOn(Kind::BeginEdit);
        return result;
    }
    Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) override
    {
        const Steinberg::tresult result = ComponentHandler::performEdit(id, value);
        closeOn(Kind::PerformEdit);
        return result;
    }
    Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID id) override
    {
        const Steinberg::tresult result = ComponentHandler::endEdit(id);
        closeOn(Kind::EndEdit);
        return result;
    }

    Kind closingKind = Kind::PerformEdit;
    std::function<void()> close;

private:
    void closeOn(Kind kind)
    {
        if (kind != closingKind || !close) return;
        const std::function<void()> once = std::move(close);
        close = nullptr;
        once();
    }
};

}  // namespace drums::testing
