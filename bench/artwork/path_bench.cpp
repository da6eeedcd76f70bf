// The trails of the longest game in each shape, against memset of the same
// number of output bytes; the cut shapes again on a game where every ply is a
// knight's move, beside a plain float replay and cut of the same steps; and
// the geometry signature, a hash of the trails of a fixed set of games, which
// changes whenever the geometry does.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "artwork/path.hpp"
#include "support/games.hpp"
#include "support/random_game.hpp"

namespace {

// Both benchmark games are made with this length, and the per-ply figures divide by it.
constexpr std::size_t Plies = 4096;
constexpr float Height = 10;
// The index is the shape number given to LTRMakePath. The names also form the benchmark names,
// which RatioReporter builds again to find its times.
const char* const ShapeNames[4] = {"Straight", "PieceAware", "Chamfer", "Rounded"};

// Made at the first call and kept, so the timed loops, which start after that call, do not pay for
// it.
const std::vector<std::uint32_t>& longestGame() {
  static const auto game = ltr::test::randomGame(Plies, 2024);
  return game;
}

// Knights out and back, every ply a knight's move: two long chains, a corner
// at every node.
const std::vector<std::uint32_t>& knightGame() {
  static const auto game = ltr::test::knightShuffle(Plies);
  return game;
}

const std::vector<std::uint32_t>& gameOf(bool knights) {
  return knights ? knightGame() : longestGame();
}

// Builds the path once, untimed, just to learn its size. The segments belong to the caller and are
// released with free().
std::uint64_t segmentsOf(std::uint32_t shape, bool knights) {
  const auto& game = gameOf(knights);
  const LTRPath path = LTRMakePath(game.data(), game.size(), shape, Height);
  std::free(path.segments);
  return path.count;
}

void countSegments(benchmark::State& state, std::uint64_t segments) {
  const auto bytes = static_cast<std::int64_t>(segments * sizeof(LTRTrailSegment));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes);
  state.counters["segments"] = static_cast<double>(segments);
  // The count is for one iteration; the flag multiplies it by the iterations before dividing by
  // the time.
  state.counters["segments/s"] = benchmark::Counter(static_cast<double>(segments),
                                                    benchmark::Counter::kIsIterationInvariantRate);
  // Inverted, the rate of plies becomes the time one ply takes.
  state.counters["per_ply"] = benchmark::Counter(
      Plies, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void makePath(benchmark::State& state, std::uint32_t shape, bool knights) {
  const auto& game = gameOf(knights);
  const std::uint64_t segments = segmentsOf(shape, knights);
  // A path without segments would give a meaningless time, so it is reported as an error before
  // the loop starts.
  if (segments == 0) {
    state.SkipWithError("the benchmark game cannot be replayed");
    return;
  }
  for (auto _ : state) {
    const LTRPath path = LTRMakePath(game.data(), game.size(), shape, Height);
    benchmark::DoNotOptimize(path.segments);
    // Freeing is inside the timed loop, as in plainCut, so both times include one allocation and
    // one release per path.
    std::free(path.segments);
  }
  countSegments(state, segments);
}

// Writing the same bytes as the shape's trails into a buffer already mapped.
void memsetOutput(benchmark::State& state, std::uint32_t shape, bool knights) {
  const std::size_t bytes = segmentsOf(shape, knights) * sizeof(LTRTrailSegment);
  std::vector<unsigned char> buffer(bytes, 1);
  int value = 0;
  for (auto _ : state) {
    // The byte value changes from pass to pass, and the two calls below keep the compiler from
    // dropping the writes.
    std::memset(buffer.data(), ++value, bytes);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// The same steps written plainly in float: a board of identities, a vector of
// nodes for each piece, then every corner cut one after another. Only what
// the benchmark games use (ordinary moves and captures, castling); it gives
// the very bytes of LTRMakePath, which the benchmark checks.
struct PlainPoint {
  // x and z lie on the board, y is the time in plies and w is the piece's number. The operators
  // keep the left point's w and scaling leaves it alone, so a computed point still names its
  // piece.
  float x, y, z, w;
  PlainPoint operator-(PlainPoint o) const { return {x - o.x, y - o.y, z - o.z, w}; }
  PlainPoint operator+(PlainPoint o) const { return {x + o.x, y + o.y, z + o.z, w}; }
};
PlainPoint operator*(float a, PlainPoint p) {
  return {a * p.x, a * p.y, a * p.z, p.w};
}

// Replays the game into one chain of nodes per piece, then turns each chain into segments, with
// `steps` segments for each cut corner. The caller frees the result. The float operations must
// keep their order, since plainCut compares the bytes and another order can round differently.
LTRPath plainPath(const std::vector<std::uint32_t>& moves, int steps, float height) {
  std::vector<std::vector<PlainPoint>> chains(32);
  int board[64];
  std::fill(std::begin(board), std::end(board), -1);
  auto add = [&](unsigned k, unsigned square, float time) {
    // Squares are centred on the origin: square 0 lies at x = z = -3.5 and square 63 at x = z =
    // 3.5.
    chains[k].push_back({static_cast<float>(square % 8) - 3.5f, time,
                         static_cast<float>(square / 8) - 3.5f, static_cast<float>(k)});
  };
  for (unsigned k = 0; k < 32; ++k) {
    // Pieces 0 to 15 start on squares 0 to 15, and pieces 16 to 31 on squares 48 to 63.
    const unsigned square = k < 16 ? k : k + 32;
    board[square] = static_cast<int>(k);
    add(k, square, 0);
  }
  auto move = [&](unsigned k, unsigned from, unsigned to, float end) {
    // A piece that has rested gets a node where it stands at the start of the ply, so its trail
    // does not slant through the waiting time. One last placed at time 0 that moves in the fifth
    // ply gets nodes at 4 and 5; one that moved in the ply before already has the first.
    if (chains[k].back().y < end - 1) add(k, from, end - 1);
    add(k, to, end);
    board[from] = -1;
    board[to] = static_cast<int>(k);
  };
  for (std::size_t i = 0; i < moves.size(); ++i) {
    const ltr::MoveWord w{moves[i]};
    const auto end = static_cast<float>(i + 1);
    if (w.captured() != ltr::NoCapture) {
      if (chains[w.captured()].back().y < end) add(w.captured(), w.to(), end);
      // This has to come before move(), which puts the capturing piece on the same square.
      board[w.to()] = -1;
    }
    if (w.special() == static_cast<unsigned>(ltr::Special::Castling)) {
      const bool kingSide = w.to() > w.from();
      // With the king on square 4, the rook goes from 7 to 5 or from 0 to 3.
      const unsigned rook = kingSide ? w.from() + 3 : w.from() - 4;
      move(static_cast<unsigned>(board[rook]), rook, kingSide ? w.from() + 1 : w.from() - 1, end);
    }
    move(w.piece(), w.from(), w.to(), end);
  }
  const auto plies = static_cast<float>(moves.size());
  // Pieces still on the board are drawn on to the end of the game, while a captured one ends at
  // its capture.
  for (unsigned s = 0; s < 64; ++s) {
    if (board[s] >= 0 && chains[board[s]].back().y < plies) add(board[s], s, plies);
  }

  std::size_t room = 0;
  // An upper bound: a chain of n nodes has at most n - 2 corners of steps + 1 segments each, and
  // one last segment. For n = 3 and 6 steps that is 8, with room for 21.
  for (const auto& chain : chains) room += chain.size() * (steps + 1);
  auto* segments = static_cast<LTRTrailSegment*>(std::malloc(room * sizeof(LTRTrailSegment)));
  std::uint64_t count = 0;
  auto length = [&](PlainPoint d) {
    // Time is scaled to the drawn height before measuring: at height 10 and 4096 plies, one ply is
    // about 0.0024 high.
    const float t = d.y * height / plies;
    return std::sqrt(d.x * d.x + t * t + d.z * d.z);
  };
  for (const auto& chain : chains) {
    PlainPoint pen = chain[0];
    auto lineTo = [&](PlainPoint to) {
      to.w = pen.w;
      // A step that does not advance in time gives no segment, but the pen still moves to its end.
      if (to.y > pen.y) {
        segments[count++] = {{pen.x, pen.y, pen.z, pen.w}, {to.x, to.y, to.z, to.w}};
      }
      pen = to;
    };
    for (std::size_t i = 1; i + 1 < chain.size(); ++i) {
      const PlainPoint g = chain[i], h = chain[i + 1];
      const float in = length(pen - g), out = length(h - g);
      // The cut takes at most 0.4 of the shorter leg, so the cuts at the two ends of a leg leave a
      // fifth of it between them. A shorter leg of 1 gives 0.32, one of 0.5 gives 0.2.
      const float r = std::min(0.32f, 0.4f * std::min(out, in));
      // q lies on the leg coming in and e on the leg going out, both r away from the corner g. A
      // leg of length 0 would divide by zero, so its point stays at g.
      const PlainPoint q = g + (in > 0 ? r / in : 0) * (pen - g);
      const PlainPoint e = g + (out > 0 ? r / out : 0) * (h - g);
      lineTo(q);
      for (int m = 1; m <= steps; ++m) {
        const float a = static_cast<float>(m) / static_cast<float>(steps);
        // Weights of a quadratic Bézier curve from q to e with g as its control point. One step
        // has a = 1 and weights 0, 0, 1, a straight cut to e; with six steps, m = 3 gives 0.25,
        // 0.5, 0.25.
        const float wq = (1.0f - a) * (1.0f - a), wg = 2.0f * a * (1.0f - a), we = a * a;
        lineTo(wq * q + wg * g + we * e);
      }
    }
    lineTo(chain.back());
  }
  return {segments, count};
}

void plainCut(benchmark::State& state, std::uint32_t shape, bool knights) {
  const auto& game = gameOf(knights);
  // Shape 2 cuts a corner with one straight segment; shape 3, the other one registered with this
  // function, uses six.
  const int steps = shape == 2 ? 1 : 6;
  const LTRPath made = LTRMakePath(game.data(), game.size(), shape, Height);
  const LTRPath plain = plainPath(game, steps, Height);
  // Checked once before timing: the comparison means something only if both ways give identical
  // output.
  const bool same =
      made.count == plain.count &&
      std::memcmp(made.segments, plain.segments, made.count * sizeof(LTRTrailSegment)) == 0;
  std::free(made.segments);
  std::free(plain.segments);
  if (!same) {
    state.SkipWithError("the plain cut differs from LTRMakePath");
    return;
  }
  for (auto _ : state) {
    const LTRPath path = plainPath(game, steps, Height);
    benchmark::DoNotOptimize(path.segments);
    std::free(path.segments);
  }
  countSegments(state, made.count);
}

// FNV-1a over the segment counts and bytes of several games, heights and shapes.
std::uint64_t geometrySignature() {
  std::uint64_t hash = 14695981039346656037ull;
  auto mix = [&hash](const void* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
      hash = (hash ^ static_cast<const unsigned char*>(data)[i]) * 1099511628211ull;
    }
  };
  // Lengths and seeds. Changing a pair, a height below or the order of the loops changes the
  // signature even when the geometry stays the same.
  const std::pair<std::size_t, std::uint32_t> games[] = {
      {1, 1}, {9, 2}, {82, 3}, {500, 4}, {Plies, 5}};
  for (const auto& [plies, seed] : games) {
    const auto game = ltr::test::randomGame(plies, seed);
    for (std::uint32_t shape = 0; shape < 4; ++shape) {
      for (float height : {0.5f, 5.0f, 10.0f, 18.0f}) {
        const LTRPath path = LTRMakePath(game.data(), game.size(), shape, height);
        // The count goes in first, so a path without segments still leaves its mark on the hash.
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
      // Single runs are collected for a median taken here; when the library reports its own median
      // over repetitions, that one is kept as well and preferred.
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
      ratio(shape, "MakePath/" + std::string(shape), "Memset/" + std::string(shape),
            "memset of its output");
    }
    for (const char* shape : {"Chamfer", "Rounded"}) {
      const std::string name = std::string(shape) + "/Knights";
      ratio(name.c_str(), "MakePath/" + name, "Memset/" + name, "memset of its output");
      ratio(name.c_str(), "MakePath/" + name, "Plain/" + name, "a plain float replay and cut");
    }
  }

 private:
  void ratio(const char* label, const std::string& name, const std::string& against,
             const char* what) {
    const double path = median(name);
    const double base = median(against);
    // A benchmark left out by a filter or ended by an error has no time, and its line is not
    // printed.
    if (path > 0 && base > 0) {
      // The factor 1e3 turns microseconds into nanoseconds, so the benchmarks must stay registered
      // in microseconds: 40.96 us over 4096 plies is 10 ns a ply.
      std::printf("%-16s %6.2fx %s, %.1f ns a ply\n", label, path / base, what, path * 1e3 / Plies);
    }
  }

  double median(const std::string& name) {
    if (auto m = medians_.find(name); m != medians_.end()) return m->second;
    // An unknown name gets an empty list here and so a median of 0, which ratio() takes as no
    // time.
    auto& t = times_[name];
    if (t.empty()) return 0;
    std::sort(t.begin(), t.end());
    // For an even number of runs this is the upper of the middle two: of four sorted times, the
    // third.
    return t[t.size() / 2];
  }

  std::map<std::string, std::vector<double>> times_;
  std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize has taken the library's own options out of argv, so whatever is left is a mistake.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  char signature[32];
  std::snprintf(signature, sizeof signature, "%016" PRIx64, geometrySignature());
  // The context is printed ahead of the results, so the signature must be added before the
  // benchmarks run.
  benchmark::AddCustomContext("geometry signature", signature);
  for (std::uint32_t shape = 0; shape < 4; ++shape) {
    const std::string name = ShapeNames[shape];
    benchmark::RegisterBenchmark(("MakePath/" + name).c_str(), makePath, shape, false)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("Memset/" + name).c_str(), memsetOutput, shape, false)
        ->Unit(benchmark::kMicrosecond);
  }
  // Just the two shapes that cut corners run on the knights' game, and only they have a plain
  // version to compare with.
  for (std::uint32_t shape : {2u, 3u}) {
    const std::string name = ShapeNames[shape] + std::string("/Knights");
    benchmark::RegisterBenchmark(("MakePath/" + name).c_str(), makePath, shape, true)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("Memset/" + name).c_str(), memsetOutput, shape, true)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("Plain/" + name).c_str(), plainCut, shape, true)
        ->Unit(benchmark::kMicrosecond);
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
