// Opening the editor when memory runs out: each allocation of attached()
// fails in turn. No exception may reach the host; the view stays closed,
// and nothing of the failed attempt stays allocated.
#include "../plugin/FailingAllocation.h"
#include "EditorTestSupport.h"

namespace drums::testing {
namespace {

TEST(EditorOutOfMemory, AttachingFailsCleanlyAtEveryAllocation)
{
    TempFolder appData;
    ScriptedDesktop desktop;
    desktop.applicationData = appData.path();
    desktop.openedSizes.reserve(100);  // the double's own record allocates nothing in the loop
    auto* controller = new Controller();
    ASSERT_EQ(controller->initialize(nullptr), Steinberg::kResultOk);
    auto* editor = new Editor(controller);
    static int parentWindow = 0;
    for (long failing = 0;; ++failing) {
        ASSERT_LT(failing, 10000);
        const long before = liveAllocations;
        Steinberg::tresult result = Steinberg::kResultOk;
        const bool refused = refusedAllocation(failing, [&] {
            EXPECT_NO_THROW(result = editor->attached(&parentWindow, "HWND")) << "allocation " << failing;
        });
        if (!refused) {
            EXPECT_EQ(result, Steinberg::kResultTrue);
            EXPECT_EQ(desktop.windowsOpened - desktop.windowsClosed, 1);
            editor->removed();
            break;
        }
        EXPECT_EQ(result, Steinberg::kResultFalse) << "allocation " << failing;
        EXPECT_EQ(desktop.windowsOpened, desktop.windowsClosed) << "allocation " << failing;
        EXPECT_FALSE(desktop.timerRunning) << "allocation " << failing;
        EXPECT_EQ(liveAllocations, before) << "allocation " << failing << " left memory behind";
    }
    editor->release();
    controller->terminate();
    controller->release();
}

}  // namespace
}  // namespace drums::testing
