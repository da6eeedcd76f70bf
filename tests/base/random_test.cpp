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
