/*
 * Tests the move rules by counting: perft plays out every legal line to a fixed depth, and the
 * number of positions reached must equal the known figure. A rule applied wrongly shows up as a
 * different total.
 */
#include <gtest/gtest.h>

#include "board.hpp"

using ltr::pack::Board;

namespace {

// Depth counts single moves by either side, and `nodes` counts only the positions at that depth:
// from the start, depth 2 would give 20 * 20 = 400.
struct PerftCase {
  const char* name;
  const char* fen;
  int depth;
  std::uint64_t nodes;
};

// Standard perft positions: castling through and out of check, en passant
// that uncovers a check, promotions with capture, pins.
const PerftCase PerftCases[] = {
    {"start", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 4, 197281},
    {"kiwipete", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 4,
     4085603},
    {"endgame", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 5, 674624},
    {"promotions", "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 4, 422333},
    {"mirrored", "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1", 4, 422333},
    {"position5", "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", 3, 62379},
    {"position6", "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", 3,
     89890},
};

}  // namespace

TEST(Board, PerftMatchesKnownCounts) {
  for (const auto& c : PerftCases) {
    auto board = Board::fromFEN(c.fen);
    // Stops before an unread position is dereferenced.
    ASSERT_TRUE(board) << c.name;
    EXPECT_EQ(board->perft(c.depth), c.nodes) << c.name;
  }
}
