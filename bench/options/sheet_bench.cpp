// How long the window's thread is held while the options sheet is made for
// settings holding a stored import of 100,000 identifiers over a
// 1,000,000-game collection. "CountedInCall" waits for the import's count, as
// the sheet did before counting on a thread; "Made" is the sheet's making
// alone, the count arriving later through the event loop.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include <QApplication>

#include "../collection/synthetic.hpp"
#include "collection/archive.hpp"
#include "options/import.hpp"
#include "options/options.hpp"
#include "options/picker.hpp"

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t Games = 1000000;
constexpr std::size_t Stored = 100000;

const fs::path& keyedArchive() {
  static const fs::path dir = [] {
    auto d = bench::scratchFolder("sheet");
    bench::writeArchive(d, Games, bench::record(1, "{}", 40));
    std::vector<std::string> ids;
    ids.reserve(Games);
    for (std::uint64_t i = 0; i < Games; ++i) ids.push_back(bench::gameID(i));
    bench::writeKeys(d, ids);
    return d;
  }();
  return dir;
}

ltr::Dictionary settings() {
  ltr::Dictionary ids = ltr::Dictionary::array();
  for (std::size_t i = 0; i < Stored; ++i) ids.push_back(bench::gameID(i * 10));
  return {{"show", "custom"}, {"custom", {{"name", "Night"}, {"ids", ids}}}};
}

void makeSheet(benchmark::State& state, bool waitForCount) {
  auto archive = LTRArchive::initWithDirectory(keyedArchive());
  if (!archive) return state.SkipWithError("archive did not open");
  const ltr::Dictionary stored = settings();
  for (auto _ : state) {
    std::unique_ptr<LTROptions> sheet(LTROptions::initWithArchive(archive, stored, nullptr));
    if (waitForCount) sheet->importPanel()->finishCounting();
    state.PauseTiming();
    sheet.reset();  // waits for a count still under way
    state.ResumeTiming();
  }
}

void BM_SheetCountedInCall(benchmark::State& state) {
  makeSheet(state, true);
}
void BM_SheetMade(benchmark::State& state) {
  makeSheet(state, false);
}
BENCHMARK(BM_SheetCountedInCall)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_SheetMade)->Unit(benchmark::kMillisecond)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
