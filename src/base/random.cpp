/*
 * Draws come from one Mersenne Twister per thread, built on that thread's first use, so they need
 * no lock and reseeding touches only the calling thread.
 */
#include "base/random.hpp"

#include <cassert>
#include <random>

namespace ltr {

namespace {
std::mt19937_64& generator() {
  thread_local std::mt19937_64 engine = [] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(),
                       device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }();
  return engine;
}
}  // namespace

void seedRandom(std::uint64_t seed) {
  std::seed_seq sequence{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32)};
  generator().seed(sequence);
}

std::uint64_t freshSeed() {
  std::random_device device;
  return device() % 1000000000u;  // short enough to type again
}

std::uint64_t randomBelow(std::uint64_t n) {
  assert(n >= 1);
  // With asserts compiled out, n = 0 ends here too; below, n - 1 would wrap to the largest 64-bit
  // value.
  if (n <= 1) return 0;
  std::uniform_int_distribution<std::uint64_t> draw(0, n - 1);
  return draw(generator());
}

}  // namespace ltr
