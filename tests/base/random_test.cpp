/*
 * Draws many numbers with randomBelow to check their range and rough evenness, then reseeds with
 * seedRandom to check that a seed fixes the sequence.
 */
#include "base/random.hpp"

#include <gtest/gtest.h>

#include <array>

TEST(RandomBelow, StaysInRangeAndCoversIt) {
  std::array<int, 7> seen{};
  for (int i = 0; i < 7000; ++i) {
    auto v = ltr::randomBelow(7);
    ASSERT_LT(v, 7u);
    ++seen[v];
  }
  for (int n : seen) EXPECT_GT(n, 700);  // 1000 expected; far below is a broken draw
  EXPECT_EQ(ltr::randomBelow(1), 0u);
}

TEST(RandomBelow, ASeedGivesTheSameDrawsAgain) {
  auto draws = [] {
    std::array<std::uint64_t, 16> out{};
    for (auto& v : out) v = ltr::randomBelow(1000003);
    return out;
  };
  ltr::seedRandom(42);
  auto first = draws();
  ltr::seedRandom(43);
  auto other = draws();
  ltr::seedRandom(42);
  // Seeding with 42 again must rewind completely, whatever was drawn under 43 in between.
  EXPECT_EQ(draws(), first);
  EXPECT_NE(other, first);
  EXPECT_LT(ltr::freshSeed(), 1000000000u);
}
