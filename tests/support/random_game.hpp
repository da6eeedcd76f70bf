#pragma once
// Games of any length for testing and measuring the trail geometry: both kings
// castle on the king's side in plies 5 and 6, then every piece wanders and
// now and then a piece is taken, until 14 remain. Only the rules that the
// replay checks are kept. The same seed gives the same game on every machine.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ltr::test {

std::vector<std::uint32_t> randomGame(std::size_t plies, std::uint32_t seed);

}  // namespace ltr::test
