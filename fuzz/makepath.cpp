// LTRMakePath on arbitrary move words, shapes and heights.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "artwork/path.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  std::uint32_t shape = data[0] % 5;  // 4 is refused: keep it reachable
  float height;
  std::memcpy(&height, data + 1, sizeof height);
  const std::uint64_t count = (size - 5) / 4;
  LTRPath path = LTRMakePath(data + 5, count, shape, height);
  for (std::uint64_t i = 0; i < path.count; ++i) {
    const LTRTrailSegment& s = path.segments[i];
    if (!(s.p1.y > s.p0.y) || s.p0.w != s.p1.w) __builtin_trap();
  }
  std::free(path.segments);
  return 0;
}
