// The trails of the longest game in each shape, against memset of the same
// number of output bytes; and the geometry signature, a hash of the trails of
// a fixed set of games, which changes whenever the geometry does.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "artwork/path.hpp"
#include "support/random_game.hpp"

namespace {

constexpr std::size_t Plies = 4096;
constexpr float Height = 10;
const char* const ShapeNames[4] = {"Straight", "PieceAware", "Chamfer", "Rounded"};

const std::vector<std::uint32_t>& longestGame() {
  static const auto game = ltr::test::randomGame(Plies, 2024);
  return game;
}

std::uint64_t segmentsOf(std::uint32_t shape) {
  const auto& game = longestGame();
  const LTRPath path = LTRMakePath(game.data(), game.size(), shape, Height);
  std::free(path.segments);
  return path.count;
}

void makePath(benchmark::State& state, std::uint32_t shape) {
  const auto& game = longestGame();
  const std::uint64_t segments = segmentsOf(shape);
  if (segments == 0) {
    state.SkipWithError("the benchmark game cannot be replayed");
    return;
  }
  for (auto _ : state) {
    const LTRPath path = LTRMakePath(game.data(), game.size(), shape, Height);
    benchmark::DoNotOptimize(path.segments);
    std::free(path.segments);
  }
  const auto bytes = static_cast<std::int64_t>(segments * sizeof(LTRTrailSegment));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes);
  state.counters["segments"] = static_cast<double>(segments);
  state.counters["segments/s"] = benchmark::Counter(static_cast<double>(segments),
                                                    benchmark::Counter::kIsIterationInvariantRate);
  state.counters["per_ply"] = benchmark::Counter(
      Plies, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Writing the same bytes as the shape's trails into a buffer already mapped.
void memsetOutput(benchmark::State& state, std::uint32_t shape) {
  const std::size_t bytes = segmentsOf(shape) * sizeof(LTRTrailSegment);
  std::vector<unsigned char> buffer(bytes, 1);
  int value = 0;
  for (auto _ : state) {
    std::memset(buffer.data(), ++value, bytes);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// FNV-1a over the segment counts and bytes of several games, heights and shapes.
std::uint64_t geometrySignature() {
  std::uint64_t hash = 14695981039346656037ull;
  auto mix = [&hash](const void* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
      hash = (hash ^ static_cast<const unsigned char*>(data)[i]) * 1099511628211ull;
    }
  };
  const std::pair<std::size_t, std::uint32_t> games[] = {
      {1, 1}, {9, 2}, {82, 3}, {500, 4}, {Plies, 5}};
  for (const auto& [plies, seed] : games) {
    const auto game = ltr::test::randomGame(plies, seed);
    for (std::uint32_t shape = 0; shape < 4; ++shape) {
      for (float height : {0.5f, 5.0f, 10.0f, 18.0f}) {
        const LTRPath path = LTRMakePath(game.data(), game.size(), shape, height);
        mix(&path.count, sizeof path.count);
        if (path.segments) mix(path.segments, path.count * sizeof(LTRTrailSegment));
        std::free(path.segments);
      }
    }
  }
  return hash;
}

// The console table, then each shape's time as a multiple of its memset.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      if (run.run_type == Run::RT_Iteration) {
        times_[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
      } else if (run.aggregate_name == "median") {
        medians_[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* shape : ShapeNames) {
      const double path = median("MakePath/" + std::string(shape));
      const double fill = median("Memset/" + std::string(shape));
      if (path > 0 && fill > 0) {
        std::printf("%-10s %6.2fx memset of its output, %.1f ns a ply\n", shape, path / fill,
                    path * 1e3 / Plies);
      }
    }
  }

 private:
  double median(const std::string& name) {
    if (auto m = medians_.find(name); m != medians_.end()) return m->second;
    auto& t = times_[name];
    if (t.empty()) return 0;
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
  }

  std::map<std::string, std::vector<double>> times_;
  std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  char signature[32];
  std::snprintf(signature, sizeof signature, "%016" PRIx64, geometrySignature());
  benchmark::AddCustomContext("geometry signature", signature);
  for (std::uint32_t shape = 0; shape < 4; ++shape) {
    const std::string name = ShapeNames[shape];
    benchmark::RegisterBenchmark(("MakePath/" + name).c_str(), makePath, shape)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("Memset/" + name).c_str(), memsetOutput, shape)
        ->Unit(benchmark::kMicrosecond);
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
