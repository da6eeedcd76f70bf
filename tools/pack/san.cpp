/*
 * Reads a written chess move by cutting known parts off its ends, then finds the legal move of a
 * board that fits. parseSan takes suffixes first, then promotion, target square and piece letter;
 * what is left can only narrow the square the move starts from. resolveSan filters the board's
 * legal moves to that target and accepts the result only when exactly one remains.
 */
#include "san.hpp"

namespace ltr::pack {

namespace {

bool isFile(char c) {
  return c >= 'a' && c <= 'h';
}
bool isRank(char c) {
  return c >= '1' && c <= '8';
}

bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Drops check marks, glyphs and the en passant remark from the end.
std::string_view stripSuffixes(std::string_view s) {
  // Repeats because marks and the remark come in either order: "exd6+e.p." loses "e.p." in the
  // first round and "+" in the second.
  for (bool changed = true; changed;) {
    changed = false;
    while (!s.empty() &&
           (s.back() == '+' || s.back() == '#' || s.back() == '!' || s.back() == '?')) {
      s.remove_suffix(1), changed = true;
    }
    if (endsWith(s, "e.p.")) {
      s.remove_suffix(4), changed = true;
    } else if (s.size() > 2 && endsWith(s, "ep") && isRank(s[s.size() - 3])) {
      s.remove_suffix(2), changed = true;
    }
  }
  return s;
}

// The Special of a promotion to the piece of `c`, in either case; 0 for none.
unsigned promotionOf(char c) {
  auto kind = kindOfLetter(c);
  if (!kind || *kind == PieceKind::Pawn || *kind == PieceKind::King) return 0;
  return static_cast<unsigned>(*kind) + 2;  // knight 3 ... queen 6
}

// Capitals only, so "bxc3" is a pawn from the b file and "Bxc3" a bishop.
std::optional<PieceKind> pieceOf(char c) {
  return c >= 'A' && c <= 'Z' ? kindOfLetter(c) : std::nullopt;
}

}  // namespace

std::optional<San> parseSan(std::string_view text) {
  std::string_view s = stripSuffixes(text);
  San san;
  if (s == "O-O" || s == "0-0" || s == "O-O-O" || s == "0-0-0") {
    san.castles = true;
    san.kingSide = s.size() == 3;
    return san;
  }
  // The letter counts only after "=" or a rank; "e8=Q" and "e8Q" both leave "e8" with promotion 6.
  if (s.size() >= 3 && promotionOf(s.back()) &&
      (s[s.size() - 2] == '=' || isRank(s[s.size() - 2]))) {
    san.promotion = promotionOf(s.back());
    s.remove_suffix(1);
    if (s.back() == '=') s.remove_suffix(1);
  }
  if (s.size() < 2 || !isFile(s[s.size() - 2]) || !isRank(s.back())) return std::nullopt;
  // Squares count from a1 as 0, rank by rank: f3 is 2 * 8 + 5 = 21.
  san.to = (s.back() - '1') * 8 + (s[s.size() - 2] - 'a');
  s.remove_suffix(2);
  if (!s.empty()) {
    if (auto kind = pieceOf(s.front())) san.kind = *kind, s.remove_prefix(1);
  }
  for (char c : s) {
    if (c == 'x' || c == ':' || c == '-') continue;
    // A file must come before a rank, and each at most once: "g1-" gives file 6 and rank 0, while
    // "1g" is refused.
    if (isFile(c) && san.fromFile < 0 && san.fromRank < 0)
      san.fromFile = c - 'a';
    else if (isRank(c) && san.fromRank < 0)
      san.fromRank = c - '1';
    else
      return std::nullopt;
  }
  if (san.promotion && san.kind != PieceKind::Pawn) return std::nullopt;
  return san;
}

SanResolution resolveSan(const Board& board, std::string_view text) {
  auto san = parseSan(text);
  if (!san) return {std::nullopt, SanError::NotAMove};
  if (san->castles) {
    if (auto m = board.castlingMove(san->kingSide)) return {*m, SanError::None};
    return {std::nullopt, SanError::Illegal};
  }
  Board::MoveList moves;
  int n = board.legalMovesTo(san->kind, san->to, moves);
  std::optional<MoveWord> found;
  int matches = 0;
  for (int i = 0; i < n; ++i) {
    MoveWord m = moves[i];
    if (san->fromFile >= 0 && fileOf(static_cast<int>(m.from())) != san->fromFile) continue;
    if (san->fromRank >= 0 && rankOf(static_cast<int>(m.from())) != san->fromRank) continue;
    unsigned promotion = m.special() >= 3 ? m.special() : 0;
    // Must agree both ways: "e8" without a piece has promotion 0 and fits none of the promoting
    // moves, so it ends as Illegal.
    if (promotion != san->promotion) continue;
    found = m, ++matches;
  }
  if (matches == 1) return {found, SanError::None};
  return {std::nullopt, matches == 0 ? SanError::Illegal : SanError::Ambiguous};
}

}  // namespace ltr::pack
