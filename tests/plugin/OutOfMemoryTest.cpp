// The creation paths a host calls (GetPluginFactory and the two creation
// functions) when memory runs out: the global allocation functions are
// replaced by ones that fail the n-th allocation from a chosen point on. No
// exception may reach the host and nothing of a failed attempt may stay
// allocated.
#include <gtest/gtest.h>

#include "Plugin/Controller.h"
#include "Plugin/Processor.h"
#include "ReplacedAllocation.h"
#include "pluginterfaces/base/ipluginbase.h"

extern "C" Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory();

namespace {

// Allocations left before one fails; negative: none fails.
long allocationsBeforeFailure = -1;
long liveAllocations = 0;

}  // namespace

bool allocationAllowed()
{
    if (allocationsBeforeFailure == 0) {
        allocationsBeforeFailure = -1;
        return false;
    }
    if (allocationsBeforeFailure > 0) --allocationsBeforeFailure;
    ++liveAllocations;
    return true;
}

void allocationReleased() { --liveAllocations; }

namespace drums::test {
namespace {

using namespace Steinberg;

// Fails each allocation of `create` in turn until one run needs no more than
// it is given; every refused run must return null and free what it took.
template <typename Create>
void expectCleanFailures(const char* name, Create&& create)
{
    // The first run builds the function-local statics a creation uses.
    FUnknown* warmUp = create();
    ASSERT_NE(warmUp, nullptr) << name;
    warmUp->release();
    for (long failing = 0;; ++failing) {
        ASSERT_LT(failing, 100000) << name;
        const long before = liveAllocations;
        allocationsBeforeFailure = failing;
        FUnknown* object = nullptr;
        EXPECT_NO_THROW(object = create()) << name << ", allocation " << failing;
        const bool refused = allocationsBeforeFailure < 0;
        allocationsBeforeFailure = -1;
        if (!refused) {
            ASSERT_NE(object, nullptr) << name;
            object->release();
            EXPECT_EQ(liveAllocations, before) << name << ": the object frees what it took";
            return;
        }
        EXPECT_EQ(object, nullptr) << name << ", allocation " << failing;
        EXPECT_EQ(liveAllocations, before) << name << ", allocation " << failing << " left memory behind";
        if (object != nullptr) object->release();
    }
}

TEST(OutOfMemory, CreationFailsCleanlyAtEveryAllocation)
{
    expectCleanFailures("GetPluginFactory", [] { return static_cast<FUnknown*>(GetPluginFactory()); });
    expectCleanFailures("Processor::createInstance", [] { return Processor::createInstance(nullptr); });
    expectCleanFailures("Controller::createInstance", [] { return Controller::createInstance(nullptr); });
}

TEST(OutOfMemory, AFactoryAfterAFailureIsComplete)
{
    allocationsBeforeFailure = 0;
    EXPECT_EQ(GetPluginFactory(), nullptr);
    IPluginFactory* factory = GetPluginFactory();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->countClasses(), 2);
    factory->addRef();
    EXPECT_EQ(factory->release(), 1u) << "a new factory, held once";
    EXPECT_EQ(factory->release(), 0u);
}

}  // namespace
}  // namespace drums::test
