#pragma once
// A chess position over the 32 fixed piece identities of the move word
// (artwork/path.hpp): which identity stands on each square, what kind each
// identity is now, whose move it is, castling rights and the en passant
// square. Moves are move words; the generator gives exactly the legal ones.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "artwork/path.hpp"

namespace ltr::pack {

inline constexpr int NoSquare = -1;
inline constexpr int Empty = -1;

constexpr int fileOf(int square) {
  return square & 7;
}
constexpr int rankOf(int square) {
  return square >> 3;
}
constexpr int sideOf(int identity) {
  return identity >> 4;
}  // 0 white, 1 black

// The kind a piece letter names, in either case: P N B R Q K.
std::optional<PieceKind> kindOfLetter(char letter);

enum Castling : std::uint8_t { WhiteShort = 1, WhiteLong = 2, BlackShort = 4, BlackLong = 8 };

// A legal position is assumed by every operation but fromFEN.
class Board {
 public:
  // Room for every legal move of any position (the most known is 218).
  using MoveList = std::array<MoveWord, 256>;

  // What a move changed, to take it back.
  struct Undo {
    std::int8_t capturedSquare = NoSquare;
    std::uint8_t castling = 0;
    std::int8_t epSquare = NoSquare;
  };

  // A piece of a position being set up.
  struct Placed {
    int square, side;
    PieceKind kind;
  };

  // The opening position, pieces on their identities' starting squares.
  static Board start();
  // A position from the board, side, castling and en passant fields of a FEN
  // record (the move counters are optional and ignored). Pieces on their
  // standard starting squares get those identities, the others the free ones
  // of their side. Empty for a malformed record, more than 16 pieces a side,
  // or a side without exactly one king.
  static std::optional<Board> fromFEN(std::string_view fen);

  int at(int square) const { return squares_[square]; }
  int squareOf(int identity) const { return where_[identity]; }
  PieceKind kindOf(int identity) const { return static_cast<PieceKind>(kinds_[identity]); }
  int sideToMove() const { return side_; }
  std::uint8_t castling() const { return castling_; }
  int epSquare() const { return ep_; }

  bool inCheck() const { return attacked(where_[king_[side_]], side_ ^ 1); }
  // True when a piece of side `by` attacks `square`.
  bool attacked(int square, int by) const;

  // The legal moves; returns how many were written to `out`.
  int legalMoves(MoveList& out) const;
  // Appends to `out` the legal moves of pieces of `kind` that reach `to`
  // (castling excluded); returns the new length.
  int legalMovesTo(PieceKind kind, int to, MoveList& out, int length = 0) const;
  // The legal castling move of the side to move, if any.
  std::optional<MoveWord> castlingMove(bool kingSide) const;

  // Plays a pseudo-legal move word made by this board.
  Undo play(MoveWord move);
  void undo(MoveWord move, const Undo& undo);
  // Whether the pseudo-legal `move` leaves the mover's king unattacked:
  // worked out on the occupancy after the move, without playing it.
  bool isLegal(MoveWord move) const;

  bool checkmated() const;

  // Leaf nodes of the legal move tree to `depth`.
  std::uint64_t perft(int depth);

 private:
  // Sets up `placed`; false for more than 16 pieces a side or not one king each.
  bool placeAll(const std::vector<Placed>& placed);
  void put(int identity, int kind, int square);
  void remove(int square);
  int pseudoMoves(MoveList& out) const;
  int pawnMoves(int identity, MoveList& out, int n) const;
  int castlingMoves(MoveList& out, int n) const;
  int pawnMovesTo(int to, MoveList& out, int n) const;
  int pieceMovesTo(PieceKind kind, int to, MoveList& out, int n) const;
  // The identity of the mover's piece of `kind` on `square`, or Empty.
  int own(int square, PieceKind kind) const;
  void addPawnMove(int identity, int from, int to, int captured, MoveList& out, int& n) const;
  // attacked() with the board's occupancy taken to be `occupied`, and the
  // pieces on `gone` (one just captured) not attacking.
  bool attackedWith(int square, int by, std::uint64_t occupied, std::uint64_t gone) const;

  std::array<std::int8_t, 64> squares_{};
  std::array<std::int8_t, 32> where_{};
  std::array<std::uint8_t, 32> kinds_{};
  std::array<std::uint8_t, 2> king_{4, 28};
  // Bitboards kept beside the square table, bit n for square n: each side's
  // pieces, and each kind's of both sides.
  std::array<std::uint64_t, 2> sides_{};
  std::array<std::uint64_t, 6> kindsOn_{};
  std::uint8_t side_ = 0;
  std::uint8_t castling_ = 0;
  std::int8_t ep_ = NoSquare;
};

}  // namespace ltr::pack
