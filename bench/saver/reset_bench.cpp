// How long the window's thread is held when the saver is asked for a career
// show over 1,000,000 careers, in a fresh collection each time (so
// Careers.json is opened). "Inline" reads the play order in the call, as the
// saver did before its background runner; "Worker" counts only the window's
// share with the runner: the call itself and the player made when the order
// comes (the worker's reading between them is not counted).

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../collection/synthetic.hpp"
#include "saver/screensaver.hpp"

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t GameCount = 200000;
constexpr std::uint64_t CareerCount = 1000000;

struct Host final : LTRSaverHost {
  void setAnimationTimeInterval(double) override {}
  void startAnimation() override {}
  void stopAnimation() override {}
  LTRRect bounds() const override { return {0, 0, 320, 200}; }
};

struct Held {
  std::vector<std::pair<std::function<void()>, std::function<void()>>> readings;
  LTRBackgroundRunner runner() {
    return [this](std::function<void()> work, std::function<void()> done) {
      readings.emplace_back(std::move(work), std::move(done));
    };
  }
};

const fs::path& collection() {
  static const fs::path dir = [] {
    fs::path made = bench::scratchFolder("reset");
    bench::writeArchive(made, GameCount, bench::record(40, bench::typicalInfo(0)));
    bench::writeCareers(made, CareerCount, GameCount);
    return made;
  }();
  return dir;
}

std::shared_ptr<LTRScreenSaver> makeView(Host& host, Held* held) {
  LTRPlatform platform;
  platform.host = &host;
  platform.bundle = ltr::Bundle{"org.lumitrace.Bench", collection(), false};
  platform.dataDirectory = collection();
  platform.runSettings = ltr::Dictionary{{"show", "all"}};
  if (held) platform.runInBackground = held->runner();
  auto view = LTRScreenSaver::initWithFrame(LTRRect{0, 0, 320, 200}, false, std::move(platform));
  if (held) {
    for (auto& [work, done] : held->readings) work(), done();
    held->readings.clear();
  }
  return view;
}

const ltr::Dictionary& careerShow() {
  static const ltr::Dictionary show{{"show", "career/500000"}, {"shuffle", false}};
  return show;
}

double seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

void BM_CareerResetInline(benchmark::State& state) {
  Host host;
  for (auto _ : state) {
    auto view = makeView(host, nullptr);
    auto start = std::chrono::steady_clock::now();
    view->previewWithSettings(careerShow());
    state.SetIterationTime(seconds(std::chrono::steady_clock::now() - start));
    if (!view->player() || view->player()->count() != 2) state.SkipWithError("no career");
  }
}

void BM_CareerResetWorker(benchmark::State& state) {
  Host host;
  double reading = 0;
  for (auto _ : state) {
    Held held;
    auto view = makeView(host, &held);
    auto start = std::chrono::steady_clock::now();
    view->previewWithSettings(careerShow());
    double held1 = seconds(std::chrono::steady_clock::now() - start);
    if (held.readings.size() != 1) return state.SkipWithError("not read in the background");
    auto [work, done] = std::move(held.readings.front());
    start = std::chrono::steady_clock::now();
    std::thread(work).join();
    reading += seconds(std::chrono::steady_clock::now() - start);
    start = std::chrono::steady_clock::now();
    done();
    state.SetIterationTime(held1 + seconds(std::chrono::steady_clock::now() - start));
    if (!view->player() || view->player()->count() != 2) state.SkipWithError("no career");
  }
  state.counters["worker_ms"] = 1000 * reading / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(BM_CareerResetInline)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CareerResetWorker)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_MAIN();
