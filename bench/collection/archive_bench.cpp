// Opening archives of different shapes, decoding one game, and resolving
// identifiers through a large key table (against parsing that table alone).

#include <benchmark/benchmark.h>

#include <map>
#include <random>
#include <unordered_map>
#include <utility>

#include "collection/archive.hpp"
#include "synthetic.hpp"

namespace fs = std::filesystem;

namespace {

// An archive of `games` records of `recordBytes` each, written once.
const fs::path& archiveOf(std::uint64_t games, std::size_t recordBytes) {
  static std::map<std::pair<std::uint64_t, std::size_t>, fs::path> written;
  auto& dir = written[{games, recordBytes}];
  if (dir.empty()) {
    dir = bench::scratchFolder("archive");
    bench::writeArchive(dir, games, bench::record(1, "{}", recordBytes));
  }
  return dir;
}

// Opening touches the header and offset table only, so records of 40 bytes
// and of 4 KiB must open alike, and the time grows with the number of games.
void BM_OpenArchive(benchmark::State& state) {
  const auto games = static_cast<std::uint64_t>(state.range(0));
  const auto& dir = archiveOf(games, static_cast<std::size_t>(state.range(1)));
  for (auto _ : state) {
    auto archive = LTRArchive::initWithDirectory(dir);
    if (!archive) state.SkipWithError("archive did not open");
    benchmark::DoNotOptimize(archive);
  }
  state.counters["file_MiB"] = static_cast<double>(fs::file_size(dir / "Games.ltr")) / (1 << 20);
}
BENCHMARK(BM_OpenArchive)
    ->ArgNames({"games", "record_bytes"})
    ->Args({10000, 40})
    ->Args({10000, 4096})
    ->Args({1000, 40})
    ->Args({1000000, 40})
    ->Unit(benchmark::kMicrosecond);

// One game of 80 plies with ordinary information text.
void BM_GameAt(benchmark::State& state) {
  static const fs::path dir = [] {
    auto d = bench::scratchFolder("typical");
    bench::writeArchive(d, 1000, bench::record(80, bench::typicalInfo(7)));
    return d;
  }();
  auto archive = LTRArchive::initWithDirectory(dir);
  if (!archive || !archive->gameAt(0)) return state.SkipWithError("no game");
  std::uint64_t i = 0;
  for (auto _ : state) {
    auto game = archive->gameAt(i++ % archive->count());
    benchmark::DoNotOptimize(game);
  }
}
BENCHMARK(BM_GameAt)->Unit(benchmark::kMicrosecond);

constexpr std::uint64_t KeyTableGames = 1000000;
constexpr std::size_t LookedUp = 100000;

const fs::path& keyedArchive() {
  static const fs::path dir = [] {
    auto d = bench::scratchFolder("keys");
    bench::writeArchive(d, KeyTableGames, bench::record(1, "{}", 40));
    std::vector<std::string> ids;
    ids.reserve(KeyTableGames);
    for (std::uint64_t i = 0; i < KeyTableGames; ++i) ids.push_back(bench::gameID(i));
    bench::writeKeys(d, ids);
    return d;
  }();
  return dir;
}

// 100,000 identifiers of a 1,000,000-game collection, one in ten unknown.
void BM_IndicesForIDs(benchmark::State& state) {
  auto archive = LTRArchive::initWithDirectory(keyedArchive());
  if (!archive) return state.SkipWithError("archive did not open");
  std::mt19937_64 random(7);
  ltr::Dictionary ids = ltr::Dictionary::array();
  for (std::size_t i = 0; i < LookedUp; ++i)
    ids.push_back(i % 10 == 9 ? "unknown-" + std::to_string(i)
                              : bench::gameID(random() % KeyTableGames));
  std::size_t found = 0;
  for (auto _ : state) found = archive->indicesForIDs(ids).size();
  if (found != LookedUp - LookedUp / 10) state.SkipWithError("wrong number of games found");
}
BENCHMARK(BM_IndicesForIDs)->Unit(benchmark::kMillisecond);

// The floor under the above: reading and parsing the same key table.
void BM_ParseKeyTable(benchmark::State& state) {
  const auto path = keyedArchive() / "GameKeys.json";
  for (auto _ : state) {
    auto keys = ltr::parseJSON(*ltr::readFile(path));
    benchmark::DoNotOptimize(keys);
  }
}
BENCHMARK(BM_ParseKeyTable)->Unit(benchmark::kMillisecond);

// The same answer the way it was found before: the whole table parsed into
// a document, then a map of the identifiers asked for.
void BM_IndicesForIDsByDocument(benchmark::State& state) {
  std::mt19937_64 random(7);
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < LookedUp; ++i)
    ids.push_back(i % 10 == 9 ? "unknown-" + std::to_string(i)
                              : bench::gameID(random() % KeyTableGames));
  const auto path = keyedArchive() / "GameKeys.json";
  std::size_t found = 0;
  for (auto _ : state) {
    auto bytes = ltr::readFile(path);
    auto keys = ltr::Dictionary::parse(bytes->begin(), bytes->end(), nullptr, false);
    std::unordered_map<std::string_view, std::uint64_t> wanted;
    for (const auto& id : ids) wanted.emplace(id, UINT64_MAX);
    for (std::uint64_t i = 0; i < keys.size(); ++i)
      if (auto it = wanted.find(keys[i].get_ref<const std::string&>()); it != wanted.end())
        it->second = i;
    found = 0;
    for (const auto& id : ids) found += wanted[id] != UINT64_MAX;
  }
  if (found != LookedUp - LookedUp / 10) state.SkipWithError("wrong number of games found");
}
BENCHMARK(BM_IndicesForIDsByDocument)->Unit(benchmark::kMillisecond);

// One game whose information holds 200,000 keys besides its six: 35 s a
// game before.
void BM_GameAtManyKeys(benchmark::State& state) {
  static const fs::path dir = [] {
    std::string info = bench::typicalInfo(1);
    info.pop_back();
    for (int i = 0; i < 200000; ++i) info += ",\"k" + std::to_string(i) + "\":1";
    info += "}";
    auto d = bench::scratchFolder("members");
    bench::writeArchive(d, 1, bench::record(80, info));
    return d;
  }();
  auto archive = LTRArchive::initWithDirectory(dir);
  if (!archive || !archive->gameAt(0)) return state.SkipWithError("no game");
  for (auto _ : state) benchmark::DoNotOptimize(archive->gameAt(0));
}
BENCHMARK(BM_GameAtManyKeys)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
