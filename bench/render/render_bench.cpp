// Frames on Mesa's software renderer through the headless EGL context: the
// finished picture of a game (every trail drawn) at 1280 x 720 and
// 1920 x 1080, for games of 40, 300 and 2,000 plies in each look, committed
// and waited for with glFinish; besides the time, the CPU time of all the
// process's threads a frame. Then the CPU cost of encoding one frame,
// render() without commit (it records only and makes no GL call), alone and
// during a cross-fade.
//
// The games are made up: each ply moves a piece of the side to move to a
// square its kind could reach (the board's occupancy obeyed, nothing else),
// capturing now and then until 12 pieces remain, so long games keep a full
// sculpture. Games of 300 and 2,000 plies do not occur among the shared PGN
// collections, whose longest game has 238.

#include <benchmark/benchmark.h>

#include <epoxy/gl.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <vector>

#include "../cpu_time.hpp"
#include "artwork/path.hpp"
#include "collection/archive.hpp"
#include "playback/player.hpp"
#include "render/egl_device.hpp"
#include "render/gl.hpp"
#include "support/artwork_access.hpp"
#include "support/collection_writer.hpp"

namespace {

using bench::processSeconds;
using ltr::MoveWord;

// A made-up game of `plies` plies; the same for the same seed.
std::vector<std::uint32_t> madeUpGame(int plies, unsigned seed) {
  std::mt19937 random(seed);
  int board[64], kind[32];
  const int backRank[8] = {3, 1, 2, 4, 5, 2, 1, 3};
  std::fill(std::begin(board), std::end(board), -1);
  for (int i = 0; i < 16; ++i) board[i] = i, kind[i] = i < 8 ? backRank[i] : 0;
  for (int i = 16; i < 32; ++i) board[i + 32] = i, kind[i] = i < 24 ? 0 : backRank[i - 24];
  int alive = 32;
  std::vector<std::uint32_t> moves;
  for (int tries = 0; static_cast<int>(moves.size()) < plies && tries < 10000000; ++tries) {
    int side = static_cast<int>(moves.size() % 2);
    int from = static_cast<int>(random() % 64), piece = board[from];
    if (piece < 0 || (piece >> 4) != side) continue;
    int df, dr, k = kind[piece];
    static const int knight[8][2] = {{1, 2},  {2, 1},  {-1, 2},  {-2, 1},
                                     {1, -2}, {2, -1}, {-1, -2}, {-2, -1}};
    static const int lines[8][2] = {{1, 0}, {-1, 0}, {0, 1},  {0, -1},
                                    {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    if (k == 1) {
      auto& j = knight[random() % 8];
      df = j[0], dr = j[1];
    } else {
      int reach = k == 5 || k == 0 ? 1 : 1 + static_cast<int>(random() % 5);
      int direction = static_cast<int>(random() % 8);
      if (k == 3) direction %= 4;
      if (k == 2) direction = 4 + direction % 4;
      if (k == 0) direction = side == 0 ? 2 : 3;
      df = lines[direction][0] * reach, dr = lines[direction][1] * reach;
    }
    int file = from % 8 + df, rank = from / 8 + dr;
    if (file < 0 || file > 7 || rank < 0 || rank > 7) continue;
    int to = rank * 8 + file, taken = board[to];
    if (taken >= 0 && ((taken >> 4) == side || kind[taken] == 5 || alive <= 12)) continue;
    moves.push_back(MoveWord::make(from, to, piece, k, taken < 0 ? 32 : taken).bits);
    board[to] = piece, board[from] = -1;
    if (taken >= 0) --alive;
  }
  return moves;
}

std::shared_ptr<const LTRGame> gameOf(const std::vector<std::uint32_t>& words) {
  ltr::Bytes bytes(words.size() * 4);
  std::memcpy(bytes.data(), words.data(), bytes.size());
  return LTRGame::initWithMoves(std::move(bytes), ltr::Dictionary::object());
}

// One context per target size, kept for the whole run.
LTREGLDevice& device(int width, int height) {
  static std::map<std::pair<int, int>, std::unique_ptr<LTREGLDevice>> devices;
  auto& d = devices[{width, height}];
  if (!d) {
    std::string error;
    d = LTREGLDevice::initWithSize(width, height, &error);
    if (!d) {
      std::fprintf(stderr, "no headless GL context: %s\n", error.c_str());
      std::exit(1);
    }
  }
  return *d;
}

// Arguments: width, height, plies, look, shape.
void FinishedFrame(benchmark::State& state) {
  int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  LTREGLDevice& target = device(width, height);
  auto gl = LTRGL::initWithDevice(&target, LUMITRACE_SHADER);
  LTRArtwork::Drawn drawn;
  drawn.style = static_cast<ltr::Look>(state.range(3));
  drawn.shape = static_cast<ltr::Shape>(state.range(4));
  drawn.height = state.range(2) > 82 ? 18 : 10;
  auto artwork =
      LTRArtworkAccess::make(gameOf(madeUpGame(static_cast<int>(state.range(2)), 7)), drawn);
  if (!gl || !artwork) {
    state.SkipWithError("no renderer or no artwork");
    return;
  }
  LTRFrame frame = artwork->frameAt(artwork->duration(), 0);
  double before = processSeconds();
  for (auto _ : state) {
    auto commands = gl->renderArtwork(artwork, frame, target.framebuffer());
    commands->commit();
    glFinish();
  }
  // All threads of the process: llvmpipe draws on many.
  state.counters["process_cpu_ms"] =
      1000 * (processSeconds() - before) / static_cast<double>(state.iterations());
  state.counters["segments"] = static_cast<double>(artwork->segments().size());
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void FrameArguments(benchmark::internal::Benchmark* b) {
  b->ArgNames({"width", "height", "plies", "look", "shape"});
  for (auto [w, h] : {std::pair{1280, 720}, {1920, 1080}})
    for (int plies : {40, 300, 2000})
      for (int look = 0; look < 4; ++look) b->Args({w, h, plies, look, 3});
  for (int look = 0; look < 4; ++look) b->Args({1920, 1080, 300, look, 0});
}
BENCHMARK(FinishedFrame)->Apply(FrameArguments)->Unit(benchmark::kMillisecond)->UseRealTime();

// A player over two made-up games of 300 plies: 4 s drawings, 3 s holds.
std::shared_ptr<LTRPlayer> player(const std::filesystem::path& dir) {
  ltr::test::writeCollection(dir, {{madeUpGame(300, 7), ltr::test::gameInfo("a")},
                                   {madeUpGame(300, 8), ltr::test::gameInfo("b")}});
  ltr::Dictionary settings = {{"show", "all"}, {"shuffle", false}, {"draw", 4}, {"hold", 3}};
  return LTRPlayer::initWithArchive(LTRArchive::initWithDirectory(dir), settings, false);
}

// Argument: 1 during a cross-fade (two draws), 0 without.
void EncodeFrame(benchmark::State& state) {
  LTREGLDevice& target = device(1920, 1080);
  auto gl = LTRGL::initWithDevice(&target, LUMITRACE_SHADER);
  auto dir = std::filesystem::temp_directory_path() / "lumitrace-render-bench";
  std::filesystem::remove_all(dir);
  auto p = player(dir);
  if (!gl || !p) {
    state.SkipWithError("no renderer or no player");
    return;
  }
  p->advance(2.0);
  if (state.range(0)) p->advance(5.4);  // 0.4 s into the next game's drawing
  std::size_t draws = 0;
  for (auto _ : state) {
    auto commands = gl->render(p->scene(), target.framebuffer());
    draws = commands->draws.size();
    benchmark::DoNotOptimize(commands);
  }
  state.counters["draws"] = static_cast<double>(draws);
  std::filesystem::remove_all(dir);
}
BENCHMARK(EncodeFrame)->ArgName("crossfade")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
