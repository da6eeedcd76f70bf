#pragma once
// Move words of small legal games for tests.

#include <cstdint>
#include <vector>

namespace ltr::test {

// `plies` plies of knights going out and back: Ng1-f3, Ng8-f6, Nf3-g1,
// Nf6-g8, and again. Legal for any length, never captures.
std::vector<std::uint32_t> knightShuffle(std::size_t plies);

// The move words of 1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Bxc6 dxc6 5. O-O:
// a capture, a recapture and castling on the king's side.
std::vector<std::uint32_t> shortOpening();

}  // namespace ltr::test
