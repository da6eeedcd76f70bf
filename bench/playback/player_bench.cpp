// The player's per-tick cost (advance plus currentFrame) and the cost of a
// skip, which builds a new artwork, beside LTRMakePath alone on the same game.
// Every heap allocation in the program is counted (support/allocations.hpp),
// so the figures also say how many allocations a tick or a skip makes.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "artwork/path.hpp"
#include "collection/archive.hpp"
#include "playback/player.hpp"
#include "support/allocations.hpp"
#include "support/collection_writer.hpp"
#include "support/games.hpp"

namespace {

constexpr std::size_t LongGame = 4096;  // plies, the most a game may have

std::filesystem::path folder;

// A collection of one 4096-ply game, written once.
std::shared_ptr<LTRArchive> archive() {
  static std::shared_ptr<LTRArchive> opened = [] {
    folder = ltr::test::freshFolder("playback-bench");
    ltr::test::writeCollection(folder,
                               {{ltr::test::knightShuffle(LongGame), ltr::test::gameInfo("long")}});
    return LTRArchive::initWithDirectory(folder);
  }();
  return opened;
}

std::shared_ptr<LTRPlayer> makePlayer(benchmark::State& state, const ltr::Dictionary& settings) {
  auto player = LTRPlayer::initWithArchive(archive(), settings, false);
  if (!player) state.SkipWithError("no player for the benchmark collection");
  return player;
}

void reportAllocations(benchmark::State& state, std::uint64_t before) {
  state.counters["allocs"] = benchmark::Counter(
      static_cast<double>(ltr::test::allocations() - before), benchmark::Counter::kAvgIterations);
}

// One tick of the view: advance by a frame at 30 Hz and take the frame record.
// The clock is wound back before the hold ends so that no tick switches games.
void tick(benchmark::State& state, std::int64_t camera, bool inspecting) {
  auto player = makePlayer(state, {{"draw", 300}, {"hold", 600}, {"camera", camera}});
  if (!player) return;
  if (inspecting) player->rotateBy(0.3f, 0.2f, 1.5f);
  const std::uint64_t before = ltr::test::allocations();
  for (auto _ : state) {
    player->advance(1.0 / 30);
    LTRFrame frame = player->currentFrame();
    benchmark::DoNotOptimize(frame);
    if (player->elapsed() > 890) player->seekToFraction(0);
  }
  reportAllocations(state, before);
}

void BM_Tick(benchmark::State& state) {
  tick(state, state.range(0), false);
}
BENCHMARK(BM_Tick)->ArgName("camera")->Arg(0)->Arg(1)->Arg(2);

void BM_TickInspecting(benchmark::State& state) {
  tick(state, 0, true);
}
BENCHMARK(BM_TickInspecting);

// skip: fetches the game, draws the artwork's parameters and builds its trails.
void BM_Skip(benchmark::State& state) {
  auto player = makePlayer(state, {{"shape", state.range(0)}, {"draw", 300}});
  if (!player) return;
  const std::uint64_t before = ltr::test::allocations();
  for (auto _ : state) {
    player->skip();
    benchmark::DoNotOptimize(player->current().get());
  }
  reportAllocations(state, before);
}
BENCHMARK(BM_Skip)->ArgName("shape")->DenseRange(1, 4)->Unit(benchmark::kMicrosecond);

// LTRMakePath alone on the same game and geometry (shape setting k is geometry k - 1).
void BM_MakePath(benchmark::State& state) {
  const auto moves = ltr::test::knightShuffle(LongGame);
  const auto shape = static_cast<std::uint32_t>(state.range(0) - 1);
  const std::uint64_t before = ltr::test::allocations();
  for (auto _ : state) {
    LTRPath path = LTRMakePath(moves.data(), moves.size(), shape, 10);
    benchmark::DoNotOptimize(path.segments);
    std::free(path.segments);
  }
  reportAllocations(state, before);
}
BENCHMARK(BM_MakePath)->ArgName("shape")->DenseRange(1, 4)->Unit(benchmark::kMicrosecond);

// A collection of a million games of which only the first can be drawn: the
// play order of the whole collection is built and shuffled in linear time.
constexpr std::uint32_t ManyGames = 1000000;
std::filesystem::path manyFolder;

std::shared_ptr<LTRArchive> manyGames() {
  static std::shared_ptr<LTRArchive> opened = [] {
    manyFolder = ltr::test::freshFolder("playback-bench-many");
    const auto moves = ltr::test::knightShuffle(1);
    std::vector<ltr::Bytes> records(ManyGames, ltr::test::encodeRecord(moves, "{}"));
    records[0] = ltr::test::encodeRecord(moves, ltr::test::gameInfo("first").dump());
    ltr::test::writeBytes(manyFolder / "Games.ltr", ltr::test::encodeArchive(records));
    ltr::test::writeJSON(manyFolder / "Shows.json", {{"shows", ltr::Dictionary::array()}});
    return LTRArchive::initWithDirectory(manyFolder);
  }();
  return opened;
}

void BM_CreateMillionGames(benchmark::State& state) {
  auto archive = manyGames();
  const ltr::Dictionary settings = {{"show", "all"}, {"shuffle", false}};
  for (auto _ : state) {
    auto player = LTRPlayer::initWithArchive(archive, settings, false);
    if (!player) state.SkipWithError("no player for the collection of a million games");
    benchmark::DoNotOptimize(player.get());
  }
}
BENCHMARK(BM_CreateMillionGames)->Unit(benchmark::kMillisecond);

void BM_ShuffleMillionGames(benchmark::State& state) {
  auto player =
      LTRPlayer::initWithArchive(manyGames(), {{"show", "all"}, {"shuffle", false}}, false);
  if (!player) return state.SkipWithError("no player for the collection of a million games");
  for (auto _ : state) player->shuffle();
}
BENCHMARK(BM_ShuffleMillionGames)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::AddCustomContext("allocations counted",
                              ltr::test::allocationsCounted() ? "yes" : "no (sanitizer)");
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
  if (!manyFolder.empty()) std::filesystem::remove_all(manyFolder, ignored);
  return 0;
}
