#pragma once
// Standard algebraic notation as games are written: check and mate marks,
// annotation glyphs, "e.p.", promotions with or without "=", castling with
// letter O or digit 0, captures marked or not, and long forms like Ng1-f3.

#include <optional>
#include <string_view>

#include "board.hpp"

namespace ltr::pack {

// A move as written, before it meets a position.
struct San {
  bool castles = false;
  bool kingSide = false;
  PieceKind kind = PieceKind::Pawn;
  int fromFile = -1;  // -1 when not given
  int fromRank = -1;
  int to = 0;
  unsigned promotion = 0;  // the Special of the promotion, 0 for none
};

// Empty when the text is not a move.
std::optional<San> parseSan(std::string_view text);

enum class SanError { None, NotAMove, Illegal, Ambiguous };

struct SanResolution {
  std::optional<MoveWord> move;
  SanError error = SanError::None;
};

// The one legal move of `board` that `text` names.
SanResolution resolveSan(const Board& board, std::string_view text);

}  // namespace ltr::pack
