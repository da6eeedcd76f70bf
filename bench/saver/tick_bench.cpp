// The view's tick (animateOneFrame) while a finished picture holds still under
// the Still camera: the clock and the caption rule run, nothing is drawn. The
// settings hold an import of 1 or 100,000 ids; the tick must cost the same for
// both and allocate nothing ("allocs" counts allocations per tick).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "render/egl_device.hpp"
#include "saver/screensaver.hpp"
#include "support/allocations.hpp"
#include "support/collection_writer.hpp"
#include "support/games.hpp"

namespace {

struct Host final : LTRSaverHost {
  void setAnimationTimeInterval(double) override {}
  void startAnimation() override {}
  void stopAnimation() override {}
  LTRRect bounds() const override { return {0, 0, 320, 200}; }
};

// Draws into the headless target at once, as the paused surface does.
struct Surface final : LTRSurface {
  LTREGLDevice* device = nullptr;
  LTRSurfaceDelegate* delegate = nullptr;
  void setDelegate(LTRSurfaceDelegate* d) override { delegate = d; }
  void draw() override {
    if (delegate) delegate->drawInSurface(*this);
  }
  void releaseDrawables() override {}
  LTRDrawable* currentDrawable() override { return &device->drawable(); }
  bool inWindow() const override { return true; }
  LTRRect bounds() const override { return {0, 0, 320, 200}; }
};

std::filesystem::path resources() {
  static std::filesystem::path folder = [] {
    std::filesystem::path made = ltr::test::freshFolder("saver-bench");
    ltr::test::writeCollection(made / "Data",
                               {{ltr::test::knightShuffle(40), ltr::test::gameInfo("held")}});
    std::filesystem::copy_file(LUMITRACE_SHADER, made / "Trails.glsl");
    return made;
  }();
  return folder;
}

void BM_HeldStillTick(benchmark::State& state) {
  std::string error;
  auto device = LTREGLDevice::initWithSize(320, 200, &error);
  if (!device) return state.SkipWithError(("no headless GL: " + error).c_str());
  ltr::Dictionary ids = ltr::Dictionary::array();
  ids.push_back("held");
  for (std::int64_t i = 1; i < state.range(0); ++i) ids.push_back("elsewhere-" + std::to_string(i));
  ltr::Dictionary settings = {{"show", "custom"},
                              {"camera", 2},
                              {"draw", 8},
                              {"hold", 600},
                              {"captions", true},
                              {"shuffle", false},
                              {"custom", {{"name", "Large"}, {"ids", ids}}}};

  Host host;
  double clock = 0;
  LTRPlatform platform;
  platform.host = &host;
  platform.bundle = ltr::Bundle{"org.lumitrace.Bench", resources(), false};
  platform.device = device.get();
  platform.makeSurface = [&](LTRGLDevice*, const LTRRect&) {
    auto surface = std::make_unique<Surface>();
    surface->device = device.get();
    return surface;
  };
  platform.mediaTime = [&] { return clock; };
  auto view = LTRScreenSaver::initWithFrame({0, 0, 320, 200}, false, std::move(platform));
  view->previewWithSettings(settings);  // as an import in force: never stored
  view->startAnimation();
  for (int i = 0; i < 100 && !view->presentedStill(); ++i) {
    clock += 0.1;
    view->animateOneFrame();
  }
  if (!view->presentedStill()) return state.SkipWithError("the picture never held still");

  const std::uint64_t frames = view->frames();
  const std::uint64_t before = ltr::test::allocations();
  for (auto _ : state) {
    clock += 1.0 / 30;
    view->animateOneFrame();
    // Back to the end of the drawing long before the hold ends: the picture
    // stays the finished one and no tick switches games.
    if (view->player()->elapsed() > 300) view->player()->finishDrawing();
  }
  state.counters["allocs"] = benchmark::Counter(
      static_cast<double>(ltr::test::allocations() - before), benchmark::Counter::kAvgIterations);
  state.counters["frames"] = static_cast<double>(view->frames() - frames);
}
BENCHMARK(BM_HeldStillTick)->ArgName("ids")->Arg(1)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
