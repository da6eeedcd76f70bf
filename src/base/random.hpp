#pragma once
// The one random source of the core: uniform integers from a generator seeded
// once (per thread) from std::random_device. There is no fixed seed.

#include <cstdint>

namespace ltr {

// A uniform integer in 0 ... n - 1, without modulo bias. n must be at least 1.
std::uint64_t randomBelow(std::uint64_t n);

}  // namespace ltr
