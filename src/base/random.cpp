#include "base/random.hpp"

#include <cassert>
#include <random>

namespace ltr {

namespace {
std::mt19937_64& generator() {
  thread_local std::mt19937_64 engine = [] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }();
  return engine;
}
}  // namespace

std::uint64_t randomBelow(std::uint64_t n) {
  assert(n >= 1);
  if (n <= 1) return 0;
  std::uniform_int_distribution<std::uint64_t> draw(0, n - 1);
  return draw(generator());
}

}  // namespace ltr
