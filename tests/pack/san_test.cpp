/*
 * Checks that a move in chess notation, resolved against a board, gives the right move word or the
 * right kind of failure. A table of positions covers disambiguation, pins, castling, en passant
 * and promotion, one independent board per row. The other tests compare whole move words and play
 * moves on one board, where each move must be resolved before it is played because the board's
 * state decides what the next text means.
 */
#include <gtest/gtest.h>

#include "san.hpp"

using ltr::MoveWord;
using ltr::pack::Board;
using ltr::pack::resolveSan;
using ltr::pack::SanError;

namespace {

// Counts squares from a1 = 0 along the ranks, so e4 gives 3 * 8 + 4 = 28. The name must be a
// lower-case file letter and a rank digit; nothing is checked.
int square(const char* name) {
  return (name[1] - '1') * 8 + (name[0] - 'a');
}

// One row of the table. With `from` null only `error` is compared; otherwise `from`, `to` and
// `special` are, and `error` goes unread.
struct SanCase {
  const char* what;
  const char* fen;
  const char* san;
  const char* from;  // nullptr when the move must fail
  const char* to;
  // In the rows below, 0 is a plain move, 1 castling, 2 en passant, and 3 to 6 promotion to
  // knight, bishop, rook and queen.
  unsigned special = 0;
  SanError error = SanError::None;
};

const char* Start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// Illegal means that no piece can make the move, Ambiguous that more than one can. With queens on
// a4, h4 and h1, "Qhe4" still leaves two, so only "Qh4e4" resolves. A pinned piece does not count:
// the knight on e2 shields its king from the rook on e7, so "Nd4" is Illegal. In the en passant
// row that uncovers check, both pawns leave the fifth rank at once and open it from the rook on h5
// to the king on a5.
const SanCase Cases[] = {
    {"pawn push", Start, "e4", "e2", "e4"},
    {"check mark and glyphs", Start, "Nf3+!?", "g1", "f3"},
    {"long algebraic", Start, "Ng1-f3", "g1", "f3"},
    {"explicit pawn letter", Start, "Pe4", "e2", "e4"},
    {"no piece can go there", Start, "Nd4", nullptr, nullptr, 0, SanError::Illegal},
    {"not a move", Start, "Zz9", nullptr, nullptr, 0, SanError::NotAMove},
    {"null move", Start, "--", nullptr, nullptr, 0, SanError::NotAMove},
    // Disambiguation.
    {"two knights, no hint", "4k3/8/8/8/8/8/8/1N2KN2 w - - 0 1", "Nd2", nullptr, nullptr, 0,
     SanError::Ambiguous},
    {"by file", "4k3/8/8/8/8/8/8/1N2KN2 w - - 0 1", "Nbd2", "b1", "d2"},
    {"by file, capture", "4k3/8/8/8/8/8/3p4/1N2KN2 w - - 0 1", "Nfxd2", "f1", "d2"},
    {"by rank", "4k3/8/8/R7/8/8/8/R3K3 w - - 0 1", "R1a3", "a1", "a3"},
    {"by rank, other rook", "4k3/8/8/R7/8/8/8/R3K3 w - - 0 1", "R5a3", "a5", "a3"},
    {"by square: three queens", "4k3/8/8/8/Q6Q/8/8/4K2Q w - - 0 1", "Qh4e1", nullptr, nullptr, 0,
     SanError::Illegal},
    {"by square: three queens", "k7/8/8/8/Q6Q/8/8/4K2Q w - - 0 1", "Qh4e4", "h4", "e4"},
    {"file alone still ambiguous", "k7/8/8/8/Q6Q/8/8/4K2Q w - - 0 1", "Qhe4", nullptr, nullptr, 0,
     SanError::Ambiguous},
    {"over-specified but unique", Start, "Ngf3", "g1", "f3"},
    // Pins make a move unambiguous, or illegal.
    {"pinned knight leaves one", "4k3/4r3/8/8/8/8/4N3/2N1K3 w - - 0 1", "Nd4", nullptr, nullptr, 0,
     SanError::Illegal},
    {"pinned knight, other one moves", "4k3/4r3/8/8/8/8/4N3/2N1K3 w - - 0 1", "Nb3", "c1", "b3"},
    {"pin decides between two", "4k3/4r3/8/8/8/8/4N3/4K1N1 w - - 0 1", "Nf3", "g1", "f3"},
    {"king may not step into check", "4k3/8/8/8/8/8/3r4/4K3 w - - 0 1", "Kd1", nullptr, nullptr, 0,
     SanError::Illegal},
    {"king takes the checker", "4k3/8/8/8/8/8/3r4/4K3 w - - 0 1", "Kxd2", "e1", "d2"},
    {"king may not stay in check", "4k3/8/8/8/8/8/8/r3K2R w K - 0 1", "Rh2", nullptr, nullptr, 0,
     SanError::Illegal},
    // Castling.
    {"short", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "O-O", "e1", "g1", 1},
    {"long, digits", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "0-0-0", "e1", "c1", 1},
    {"black long", "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "O-O-O", "e8", "c8", 1},
    {"right lost", "r3k2r/8/8/8/8/8/8/R3K2R w Qkq - 0 1", "O-O", nullptr, nullptr, 0,
     SanError::Illegal},
    {"through an attacked square", "r3k2r/8/8/8/8/8/5r2/R3K2R w KQkq - 0 1", "O-O", nullptr,
     nullptr, 0, SanError::Illegal},
    {"out of check", "r3k2r/8/8/8/8/8/4r3/R3K2R w KQkq - 0 1", "O-O-O", nullptr, nullptr, 0,
     SanError::Illegal},
    {"rook attacked is fine", "r3k2r/8/8/8/8/8/7r/R3K2R w KQkq - 0 1", "O-O", "e1", "g1", 1},
    {"b-file attacked is fine for long", "r3k2r/8/8/8/8/8/1r6/R3K2R w KQkq - 0 1", "O-O-O", "e1",
     "c1", 1},
    {"piece in the way", "r3k2r/8/8/8/8/8/8/RN2K2R w KQkq - 0 1", "O-O-O", nullptr, nullptr, 0,
     SanError::Illegal},
    // En passant.
    {"en passant", "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "exd6", "e5", "d6", 2},
    {"en passant, remark", "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "exd6e.p.", "e5", "d6", 2},
    {"en passant, short remark", "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "exd6ep", "e5", "d6", 2},
    {"en passant gone", "4k3/8/8/3pP3/8/8/8/4K3 w - - 0 1", "exd6", nullptr, nullptr, 0,
     SanError::Illegal},
    {"en passant uncovering check", "8/8/8/K2pP2r/8/8/8/7k w - d6 0 1", "exd6", nullptr, nullptr, 0,
     SanError::Illegal},
    {"black en passant", "4k3/8/8/8/3Pp3/8/8/4K3 b - d3 0 1", "exd3", "e4", "d3", 2},
    // Promotions.
    {"with =", "8/4P3/8/8/8/8/8/k3K3 w - - 0 1", "e8=Q", "e7", "e8", 6},
    {"without =", "8/4P3/8/8/8/8/8/k3K3 w - - 0 1", "e8N", "e7", "e8", 3},
    {"capture to rook, check", "3r4/4P3/8/8/8/8/8/k3K3 w - - 0 1", "exd8=R+", "e7", "d8", 5},
    {"lower-case piece", "8/4P3/8/8/8/8/8/k3K3 w - - 0 1", "e8=b", "e7", "e8", 4},
    {"missing piece", "8/4P3/8/8/8/8/8/k3K3 w - - 0 1", "e8", nullptr, nullptr, 0,
     SanError::Illegal},
    {"not a promotion square", Start, "e4=Q", nullptr, nullptr, 0, SanError::Illegal},
    {"black promotes", "k3K3/8/8/8/8/8/3p4/8 b - - 0 1", "d1=Q+", "d2", "d1", 6},
};

}  // namespace

TEST(San, ResolvesMovesAsWritten) {
  for (const auto& c : Cases) {
    auto board = Board::fromFEN(c.fen);
    // ASSERT leaves the whole test here, since the board is dereferenced next; the EXPECT lines
    // below let the remaining rows run.
    ASSERT_TRUE(board) << c.what;
    auto r = resolveSan(*board, c.san);
    if (!c.from) {
      EXPECT_FALSE(r.move) << c.what << ": " << c.san;
      EXPECT_EQ(r.error, c.error) << c.what << ": " << c.san;
      continue;
    }
    ASSERT_TRUE(r.move) << c.what << ": " << c.san;
    EXPECT_EQ(r.move->from(), static_cast<unsigned>(square(c.from))) << c.what;
    EXPECT_EQ(r.move->to(), static_cast<unsigned>(square(c.to))) << c.what;
    EXPECT_EQ(r.move->special(), c.special) << c.what;
  }
}

TEST(San, MoveWordsNameTheMoverAndTheCaptured) {
  Board b = Board::start();
  // These moves form one game, so their order is fixed: "exd5" needs the pawns that the first two
  // moves put on e4 and d5.
  for (const char* san : {"e4", "d5", "exd5", "Qxd5", "Nc3"}) {
    auto r = resolveSan(b, san);
    ASSERT_TRUE(r.move) << san;
    // Made a std::string because == on two char pointers would compare addresses, not text.
    if (std::string(san) == "exd5") {
      // The e-pawn (identity 12) takes the d-pawn (starting square 51, identity 19).
      EXPECT_EQ(r.move->bits, MoveWord::make(28, 35, 12, 0, 19).bits);
    }
    if (std::string(san) == "Qxd5") {
      // The queen goes from d8 (59) to d5 (35) with identity 27 and kind 4. The captured pawn is
      // still 12, the number it had on e2, although it now stands on d5.
      EXPECT_EQ(r.move->bits, MoveWord::make(59, 35, 27, 4, 12).bits);
    }
    b.play(*r.move);
  }
  // Castling carries the king's identity and kind.
  auto castle = Board::fromFEN("r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1");
  auto r = resolveSan(*castle, "O-O-O");
  ASSERT_TRUE(r.move);
  // Comparing the whole word pins down how the fields are packed as well as their values.
  EXPECT_EQ(r.move->bits, 0x060BCEBCu);
}

TEST(San, PromotedPawnMovesAsItsNewKind) {
  auto b = Board::fromFEN("8/4P3/8/8/8/8/8/k3K3 w - - 0 1");
  ASSERT_TRUE(b);
  auto promote = resolveSan(*b, "e8=N");
  ASSERT_TRUE(promote.move);
  EXPECT_EQ(promote.move->kind(), 0u);  // the move itself is a pawn's
  b->play(*promote.move);
  // Black has to move in between, or the new knight would not be on turn.
  b->play(*resolveSan(*b, "Kb2").move);
  auto jump = resolveSan(*b, "Nd6");
  ASSERT_TRUE(jump.move);
  EXPECT_EQ(jump.move->kind(), 1u);
  // Promotion changes the kind from 0 to 1 but keeps the pawn's identity, so the piece can be
  // followed through the whole game.
  EXPECT_EQ(jump.move->piece(), promote.move->piece());
}
