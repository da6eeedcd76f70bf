#pragma once
// The one random source of the core: uniform integers from a generator seeded
// once (per thread) from std::random_device, unless a tool fixes the seed to
// make its pictures again.

#include <cstdint>

namespace ltr {

// A uniform integer in 0 ... n - 1, without modulo bias. n must be at least 1.
std::uint64_t randomBelow(std::uint64_t n);

// Restarts this thread's generator from `seed`: the same seed gives the same
// draws afterwards.
void seedRandom(std::uint64_t seed);

// A fresh seed from std::random_device, for a tool that prints what it used.
std::uint64_t freshSeed();

}  // namespace ltr
