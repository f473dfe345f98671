// Cost of painting the whole editor into a memory image, as the Linux window
// does for every repaint, at content scales 1 and 2, and with a kit title of
// the longest name a kit may have, which is cut to fit at every repaint.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <memory>
#include <string>

#include "Editor/CairoCanvas.h"
#include "Editor/Editor.h"
#include "Plugin/Controller.h"
#include "base/source/fobject.h"

namespace drums {
namespace {

void paint(benchmark::State& state, const std::string& userKitName)
{
    const auto controller = Steinberg::owned(new Controller);
    controller->initialize(nullptr);
    controller->userPreset.name = userKitName;
    {
        const auto editor = Steinberg::owned(new Editor(controller.get()));
        const int width = Editor::layoutWidth * static_cast<int>(state.range(0));
        const int height = Editor::layoutHeight * static_cast<int>(state.range(0));
        const std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> image(
            cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height), cairo_surface_destroy);
        for (auto _ : state) {
            cairo_t* cr = cairo_create(image.get());
            {
                CairoCanvas canvas(cr);
                editor->paint(canvas, width, height);
            }
            cairo_destroy(cr);
            cairo_surface_flush(image.get());
        }
    }
    controller->terminate();
}
void paintWholeEditor(benchmark::State& state) { paint(state, std::string()); }
BENCHMARK(paintWholeEditor)->ArgName("scale")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void paintWithTheLongestKitName(benchmark::State& state) { paint(state, std::string(512, 'K')); }
BENCHMARK(paintWithTheLongestKitName)->ArgName("scale")->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace drums

BENCHMARK_MAIN();
