/*
 * Builds move lists by hand from square numbers, piece identities and kinds. Squares count from a1
 * = 0 along the ranks, so f3 is 2 * 8 + 5 = 21.
 */
#include "support/games.hpp"

#include "artwork/path.hpp"

namespace ltr::test {

std::vector<std::uint32_t> knightShuffle(std::size_t plies) {
  const MoveWord cycle[4] = {
      MoveWord::make(6, 21, 6, 1),    // Ng1-f3
      MoveWord::make(62, 45, 30, 1),  // Ng8-f6
      MoveWord::make(21, 6, 6, 1),    // Nf3-g1
      MoveWord::make(45, 62, 30, 1),  // Nf6-g8
  };
  std::vector<std::uint32_t> out;
  out.reserve(plies);
  // Four plies restore the starting placement, so the cycle can repeat: six plies take entries 0,
  // 1, 2, 3, 0, 1.
  for (std::size_t i = 0; i < plies; ++i) out.push_back(cycle[i % 4].bits);
  return out;
}

// Captures name the victim's identity, not its square: Bb5xc6 takes 25, the knight from b8, and
// d7xc6 takes 5, the bishop that captured it.
std::vector<std::uint32_t> shortOpening() {
  return {
      MoveWord::make(12, 28, 12, 0).bits,                                       // e2-e4
      MoveWord::make(52, 36, 20, 0).bits,                                       // e7-e5
      MoveWord::make(6, 21, 6, 1).bits,                                         // Ng1-f3
      MoveWord::make(57, 42, 25, 1).bits,                                       // Nb8-c6
      MoveWord::make(5, 33, 5, 2).bits,                                         // Bf1-b5
      MoveWord::make(48, 40, 16, 0).bits,                                       // a7-a6
      MoveWord::make(33, 42, 5, 2, 25).bits,                                    // Bb5xc6
      MoveWord::make(51, 42, 19, 0, 5).bits,                                    // d7xc6
      MoveWord::make(4, 6, 4, 5, ltr::NoCapture, ltr::Special::Castling).bits,  // O-O
  };
}

}  // namespace ltr::test
