// How long the window's thread is held when the saver is asked for a career
// show over 1,000,000 careers, in a fresh collection each time (so
// Careers.json is opened). "Inline" reads the play order in the call, as the
// saver did before its background runner; "Worker" counts only the window's
// share with the runner: the call itself and the player made when the order
// comes (the worker's reading between them is not counted).
//
// And at start-up over a Shows.json of about 48 MB (700 shows of 10,000
// games, near the limit of a 200,000-game collection): "StartInline" opens
// the collection in the view's making, as before; "StartWorker" counts the
// making and the two arrivals (the collection, then the first show's order).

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

LTRPlatform platformFor(Host& host, const fs::path& data) {
  LTRPlatform platform;
  platform.host = &host;
  platform.bundle = ltr::Bundle{"org.lumitrace.Bench", data, false};
  platform.dataDirectory = data;
  platform.runSettings = ltr::Dictionary{{"show", "all"}};
  return platform;
}

double seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Runs the oldest held reading's work on a thread (its time added to
// `reading`), then its completion here; gives the completion's time.
double finishHeld(Held& held, double& reading) {
  auto [work, done] = std::move(held.readings.front());
  held.readings.erase(held.readings.begin());
  auto start = std::chrono::steady_clock::now();
  std::thread(work).join();
  reading += seconds(std::chrono::steady_clock::now() - start);
  start = std::chrono::steady_clock::now();
  done();
  return seconds(std::chrono::steady_clock::now() - start);
}

// A view playing the whole collection, with every reading finished.
std::shared_ptr<LTRScreenSaver> makeView(Host& host, Held* held) {
  LTRPlatform platform = platformFor(host, collection());
  if (held) platform.runInBackground = held->runner();
  auto view = LTRScreenSaver::initWithFrame(LTRRect{0, 0, 320, 200}, false, std::move(platform));
  double unused = 0;
  while (held && !held->readings.empty()) finishHeld(*held, unused);
  return view;
}

constexpr int BigShows = 700;
constexpr int BigShowGames = 10000;

const fs::path& bigShows() {
  static const fs::path dir = [] {
    fs::path made = bench::scratchFolder("start");
    bench::writeArchive(made, GameCount, bench::record(40, bench::typicalInfo(0)));
    std::ofstream out(made / "Shows.json", std::ios::trunc);
    out << R"({"shows":[)";
    for (int s = 0; s < BigShows; ++s) {
      out << (s ? "," : "") << R"({"key":"show)" << s << R"(","name":"Show )" << s
          << R"(","games":[)";
      for (int g = 0; g < BigShowGames; ++g)
        out << (g ? "," : "") << (static_cast<std::uint64_t>(s) * 7919 + g * 13) % GameCount;
      out << "]}";
    }
    out << "]}";
    return made;
  }();
  return dir;
}

const ltr::Dictionary& careerShow() {
  static const ltr::Dictionary show{{"show", "career/500000"}, {"shuffle", false}};
  return show;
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
    state.SetIterationTime(held1 + finishHeld(held, reading));
    if (!view->player() || view->player()->count() != 2) state.SkipWithError("no career");
  }
  state.counters["worker_ms"] = 1000 * reading / static_cast<double>(state.iterations());
}

void BM_StartInline(benchmark::State& state) {
  Host host;
  bigShows();
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto view = LTRScreenSaver::initWithFrame(LTRRect{0, 0, 320, 200}, false,
                                              platformFor(host, bigShows()));
    state.SetIterationTime(seconds(std::chrono::steady_clock::now() - start));
    if (!view->player() || view->archive()->shows().size() != BigShows)
      state.SkipWithError("not playing");
  }
}

void BM_StartWorker(benchmark::State& state) {
  Host host;
  bigShows();
  double reading = 0;
  for (auto _ : state) {
    Held held;
    LTRPlatform platform = platformFor(host, bigShows());
    platform.runInBackground = held.runner();
    auto start = std::chrono::steady_clock::now();
    auto view = LTRScreenSaver::initWithFrame(LTRRect{0, 0, 320, 200}, false, std::move(platform));
    double window = seconds(std::chrono::steady_clock::now() - start);
    // The collection's opening, then the first show's order.
    for (int arrival = 0; arrival < 2; ++arrival) {
      if (held.readings.size() != 1) return state.SkipWithError("not read in the background");
      window += finishHeld(held, reading);
    }
    state.SetIterationTime(window);
    if (!view->player() || view->archive()->shows().size() != BigShows)
      state.SkipWithError("not playing");
  }
  state.counters["worker_ms"] = 1000 * reading / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(BM_StartInline)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StartWorker)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CareerResetInline)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CareerResetWorker)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_MAIN();
