// LTRMakePath on arbitrary move words, shapes and heights. Every segment
// rises in time, belongs to one piece identity, and stays on the board and
// within the game's plies.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "artwork/path.hpp"

namespace {

bool onBoard(const LTRTrailPoint& p, std::uint64_t plies) {
  constexpr float edge = 3.5f + 1e-3f;
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::abs(p.x) <= edge &&
         std::abs(p.z) <= edge && p.y >= 0 && p.y <= static_cast<float>(plies) + 1e-3f &&
         p.w >= 0 && p.w <= 31 && p.w == std::floor(p.w);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  std::uint32_t shape = data[0] % 5;  // 4 is refused: keep it reachable
  float height;
  std::memcpy(&height, data + 1, sizeof height);
  const std::uint64_t count = (size - 5) / 4;
  LTRPath path = LTRMakePath(data + 5, count, shape, height);
  if ((path.count == 0) != (path.segments == nullptr)) __builtin_trap();
  for (std::uint64_t i = 0; i < path.count; ++i) {
    const LTRTrailSegment& s = path.segments[i];
    if (!(s.p1.y > s.p0.y) || s.p0.w != s.p1.w || !onBoard(s.p0, count) || !onBoard(s.p1, count))
      __builtin_trap();
  }
  std::free(path.segments);
  return 0;
}
