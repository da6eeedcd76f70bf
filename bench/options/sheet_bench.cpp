// How long the window's thread is held while the options sheet is made for
// settings holding a stored import of 100,000 identifiers over a
// 1,000,000-game collection. "CountedInCall" waits for the import's count, as
// the sheet did before counting on a thread; "Made" is the sheet's making
// alone, the count arriving later through the event loop.
//
// And at the first "Find Player…" over 1,000,000 careers, in a fresh
// collection each time (so Careers.json is opened): "CareersOpenedInCall" is
// what the button did before the sheet read the careers on a thread (open
// them, make the picker listing them all); "CareersAwaited" counts the
// window's share now: the picker made at once, and its list made when the
// careers arrive (the thread's opening between them is not counted).

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractItemModel>
#include <QApplication>
#include <QTableView>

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

constexpr std::uint64_t CareerGames = 200000;
constexpr std::uint64_t Careers = 1000000;

const fs::path& careersArchive() {
  static const fs::path dir = [] {
    auto d = bench::scratchFolder("players");
    bench::writeArchive(d, CareerGames, bench::record(1, "{}", 40));
    bench::writeCareers(d, Careers, CareerGames);
    return d;
  }();
  return dir;
}

double seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

int listed(LTRCareerPicker& picker) {
  return picker.table()->model()->rowCount();
}

void BM_FindPlayerCareersOpenedInCall(benchmark::State& state) {
  for (auto _ : state) {
    auto archive = LTRArchive::initWithDirectory(careersArchive());
    if (!archive) return state.SkipWithError("archive did not open");
    auto start = std::chrono::steady_clock::now();
    LTRCareerPicker picker(QSize(492, 565), archive->careers(), nullptr);
    state.SetIterationTime(seconds(std::chrono::steady_clock::now() - start));
    if (listed(picker) != static_cast<int>(Careers)) state.SkipWithError("careers not listed");
  }
}

void BM_FindPlayerCareersAwaited(benchmark::State& state) {
  for (auto _ : state) {
    auto archive = LTRArchive::initWithDirectory(careersArchive());
    if (!archive) return state.SkipWithError("archive did not open");
    std::unique_ptr<LTROptions> sheet(
        LTROptions::initWithArchive(archive, ltr::Dictionary::object(), nullptr));
    auto start = std::chrono::steady_clock::now();
    sheet->findPlayer();
    double held = seconds(std::chrono::steady_clock::now() - start);
    LTRCareerPicker* picker = sheet->picker();
    if (!picker || !picker->awaitingCareers()) return state.SkipWithError("careers not awaited");
    // The turn of the event loop that brings the careers is the window's share.
    while (picker->awaitingCareers()) {
      start = std::chrono::steady_clock::now();
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      if (!picker->awaitingCareers()) held += seconds(std::chrono::steady_clock::now() - start);
    }
    state.SetIterationTime(held);
    if (listed(*picker) != static_cast<int>(Careers)) state.SkipWithError("careers not listed");
  }
}
BENCHMARK(BM_FindPlayerCareersOpenedInCall)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_FindPlayerCareersAwaited)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
