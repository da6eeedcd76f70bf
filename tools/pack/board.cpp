/*
 * Holds a chess position, reads it from FEN, generates moves, and plays them or takes them back. A
 * piece keeps one identity, 0-15 for White and 16-31 for Black; arrays map identities to squares
 * and kinds and squares to identities, while bitboards per side and per kind repeat this for
 * attack tests. put and remove keep these in step. Generators list pseudo-legal moves, forward
 * from the pieces or backward from a target square, and isLegal then drops those that leave the
 * mover's king attacked. undo needs the same move and the record that the matching play returned.
 */
#include "board.hpp"

#include <string>
#include <vector>

namespace ltr::pack {

namespace {

using Kind = PieceKind;
// A promotion's Special is the new kind plus 2.
static_assert(static_cast<unsigned>(Special::PromoteKnight) ==
              static_cast<unsigned>(Kind::Knight) + 2);
static_assert(static_cast<unsigned>(Special::PromoteQueen) ==
              static_cast<unsigned>(Kind::Queen) + 2);
constexpr unsigned kindValue(Kind k) {
  return static_cast<unsigned>(k);
}

// Square lists of one square: the knight's or king's targets, or a ray.
struct Steps {
  // Only the first `count` entries count; the rest stay 0, which is also the number of a1. Eight
  // places suffice, since a ray has at most 7 squares and a leaper at most 8 targets.
  std::array<std::int8_t, 8> to{};
  std::uint8_t count = 0;
};

// Directions 0-3 are orthogonal (rook), 4-7 diagonal (bishop).
constexpr int DirFile[8] = {0, 0, 1, -1, 1, -1, 1, -1};
constexpr int DirRank[8] = {1, -1, 0, 0, 1, 1, -1, -1};

constexpr Steps leaps(int square, const int (&df)[8], const int (&dr)[8]) {
  Steps s;
  for (int i = 0; i < 8; ++i) {
    // File and rank are checked apart, because a bare square number would wrap round the edge: one
    // step right of h1 (7) would be 8, which is a2.
    int f = fileOf(square) + df[i], r = rankOf(square) + dr[i];
    if (f >= 0 && f < 8 && r >= 0 && r < 8) s.to[s.count++] = static_cast<std::int8_t>(r * 8 + f);
  }
  return s;
}

constexpr int KnightFile[8] = {1, 2, 2, 1, -1, -2, -2, -1};
constexpr int KnightRank[8] = {2, 1, -1, -2, -2, -1, 1, 2};

struct Tables {
  std::array<Steps, 64> knight{}, king{};
  std::array<std::array<Steps, 8>, 64> ray{};
};

constexpr Tables makeTables() {
  Tables t;
  for (int sq = 0; sq < 64; ++sq) {
    t.knight[sq] = leaps(sq, KnightFile, KnightRank);
    t.king[sq] = leaps(sq, DirFile, DirRank);
    for (int d = 0; d < 8; ++d) {
      // Ray squares are stored nearest first, and pseudoMoves relies on that to stop at the first
      // piece. From a1, direction 0 gives 8, 16 and so on up to 56.
      Steps& s = t.ray[sq][d];
      for (int f = fileOf(sq) + DirFile[d], r = rankOf(sq) + DirRank[d];
           f >= 0 && f < 8 && r >= 0 && r < 8; f += DirFile[d], r += DirRank[d])
        s.to[s.count++] = static_cast<std::int8_t>(r * 8 + f);
    }
  }
  return t;
}

constexpr Tables T = makeTables();

using BB = std::uint64_t;
constexpr BB bit(int square) {
  return BB{1} << square;
}

constexpr BB maskOf(const Steps& s) {
  BB m = 0;
  for (int i = 0; i < s.count; ++i) m |= bit(s.to[i]);
  return m;
}

// The same targets as in Tables, as bit sets: they lose the order of the squares but can be
// intersected with the piece bitboards in one step.
struct Masks {
  std::array<BB, 64> knight{}, king{};
  std::array<std::array<BB, 64>, 2> pawnAttacks{};  // by a pawn of each side on the square
  std::array<std::array<BB, 8>, 64> ray{};
};

constexpr Masks makeMasks() {
  Masks m;
  for (int sq = 0; sq < 64; ++sq) {
    m.knight[sq] = maskOf(T.knight[sq]);
    m.king[sq] = maskOf(T.king[sq]);
    for (int d = 0; d < 8; ++d) m.ray[sq][d] = maskOf(T.ray[sq][d]);
    int f = fileOf(sq), r = rankOf(sq);
    // The file tests keep a capture from wrapping to the opposite edge. A white pawn on e4 (28)
    // attacks 35 and 37, which are d5 and f5.
    if (r < 7 && f > 0) m.pawnAttacks[0][sq] |= bit(sq + 7);
    if (r < 7 && f < 7) m.pawnAttacks[0][sq] |= bit(sq + 9);
    if (r > 0 && f < 7) m.pawnAttacks[1][sq] |= bit(sq - 7);
    if (r > 0 && f > 0) m.pawnAttacks[1][sq] |= bit(sq - 9);
  }
  return m;
}

constexpr Masks B = makeMasks();

// Directions 0, 2, 4 and 5 go up the square numbers, the others down.
constexpr bool rising(int direction) {
  return direction == 0 || direction == 2 || direction == 4 || direction == 5;
}

constexpr bool slidesAlong(Kind kind, int direction) {
  if (kind == Kind::Queen) return true;
  return direction < 4 ? kind == Kind::Rook : kind == Kind::Bishop;
}

// The back rank of the opening position, a-file to h-file.
constexpr Kind BackRank[8] = {Kind::Rook, Kind::Knight, Kind::Bishop, Kind::Queen,
                              Kind::King, Kind::Bishop, Kind::Knight, Kind::Rook};

// The kind that stands on `square` in the opening position, if any.
std::optional<Kind> startingKind(int square) {
  int r = rankOf(square);
  if (r == 1 || r == 6) return Kind::Pawn;
  if (r == 0 || r == 7) return BackRank[fileOf(square)];
  return std::nullopt;
}

// Meaningful only for squares of the four home ranks, where e8 (60) gives 28. Other squares can
// give a negative number, so placeAll checks startingKind before it uses the result as an index.
constexpr int startingIdentity(int square) {
  return square < 16 ? square : square - 32;
}

// Rights lost when a move leaves or reaches `square`.
constexpr std::uint8_t rightsTouched(int square) {
  // Both ends of a move are looked up, so a rook captured on h8 (63) costs Black the short right
  // just as a rook leaving it does.
  switch (square) {
    case 0:
      return WhiteLong;
    case 4:
      return WhiteShort | WhiteLong;
    case 7:
      return WhiteShort;
    case 56:
      return BlackLong;
    case 60:
      return BlackShort | BlackLong;
    case 63:
      return BlackShort;
    default:
      return 0;
  }
}

// Runs of spaces count as one separator, so no field is empty. The views point into `text`, which
// must outlive them.
std::vector<std::string_view> fields(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    std::size_t j = i;
    while (j < text.size() && text[j] != ' ') ++j;
    if (j > i) out.push_back(text.substr(i, j - i));
    i = j;
  }
  return out;
}

}  // namespace

std::optional<PieceKind> kindOfLetter(char letter) {
  constexpr std::string_view Letters = "pnbrqk";  // in the order of PieceKind
  // Setting bit 0x20 turns an ASCII capital into its small letter, so 'N' and 'n' both give index
  // 1, the knight.
  std::size_t i = Letters.find(static_cast<char>(letter | 0x20));
  if (i == std::string_view::npos) return std::nullopt;
  return static_cast<PieceKind>(i);
}

Board Board::start() {
  Board b;
  b.squares_.fill(Empty);
  b.where_.fill(NoSquare);
  for (int sq : {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63})
    b.put(startingIdentity(sq), static_cast<int>(kindValue(*startingKind(sq))), sq);
  b.castling_ = WhiteShort | WhiteLong | BlackShort | BlackLong;
  return b;
}

namespace {

using Placed = Board::Placed;

// The pieces of a FEN board field, or empty when it is malformed.
std::optional<std::vector<Placed>> placement(std::string_view field) {
  std::vector<Placed> placed;
  int rank = 7, file = 0;
  for (char c : field) {
    if (c == '/') {
      // A slash is accepted only after exactly eight files and while a lower rank remains, so
      // short ranks and a ninth rank are both refused.
      if (file != 8 || rank == 0) return std::nullopt;
      --rank, file = 0;
    } else if (c >= '1' && c <= '8') {
      file += c - '0';
      if (file > 8) return std::nullopt;
    } else if (auto kind = kindOfLetter(c); kind && file < 8) {
      placed.push_back({rank * 8 + file++, c >= 'a' ? 1 : 0, *kind});
    } else {
      return std::nullopt;
    }
  }
  // The last rank has no slash after it, so its length is checked here, together with the number
  // of ranks.
  if (rank != 0 || file != 8) return std::nullopt;
  return placed;
}

// KQkq are the bits 1, 2, 4 and 8 of Castling.
std::optional<std::uint8_t> castlingRights(std::string_view field) {
  if (field == "-") return 0;
  std::uint8_t rights = 0;
  for (char c : field) {
    // The index in the string is the bit number: 'k' is at 2 and gives 4. A repeated letter sets
    // the same bit again and is accepted.
    std::size_t i = std::string_view("KQkq").find(c);
    if (i == std::string_view::npos) return std::nullopt;
    rights |= static_cast<std::uint8_t>(1u << i);
  }
  return rights;
}

}  // namespace

// Gives the pieces identities in two passes. A piece on its own starting square takes the identity
// of that square; the others then take the lowest free one of their side, whatever kind it
// belonged to at the start. It fails when a side has more than 16 pieces or does not have exactly
// one king.
bool Board::placeAll(const std::vector<Placed>& placed) {
  squares_.fill(Empty);
  where_.fill(NoSquare);
  sides_ = {};
  kindsOn_ = {};
  std::array<bool, 32> used{};
  // Pieces on their starting squares first, so they keep those identities.
  for (bool home : {true, false}) {
    for (const auto& p : placed) {
      int id = startingIdentity(p.square);
      bool atHome = startingKind(p.square) == p.kind && sideOf(id) == p.side;
      if (atHome != home || (home && used[id])) continue;
      if (!home) {
        id = p.side * 16;
        while (id < p.side * 16 + 16 && used[id]) ++id;
        if (id == p.side * 16 + 16) return false;
      }
      used[id] = true;
      put(id, static_cast<int>(kindValue(p.kind)), p.square);
    }
  }
  for (int side = 0; side < 2; ++side) {
    int kings = 0;
    // The king is searched for and remembered, because a king away from home may hold an identity
    // other than 4 or 28. where_ is tested first, since kinds_ says nothing about an identity that
    // is off the board.
    for (int id = side * 16; id < side * 16 + 16; ++id)
      if (where_[id] != NoSquare && kinds_[id] == kindValue(Kind::King))
        ++kings, king_[side] = static_cast<std::uint8_t>(id);
    if (kings != 1) return false;
  }
  return true;
}

std::optional<Board> Board::fromFEN(std::string_view fen) {
  auto f = fields(fen);
  // Four fields are required. The two move counters may follow, but their contents are not read.
  if (f.size() < 4 || f.size() > 6 || (f[1] != "w" && f[1] != "b")) return std::nullopt;
  auto placed = placement(f[0]);
  auto rights = castlingRights(f[2]);
  Board b;
  if (!placed || !rights || !b.placeAll(*placed)) return std::nullopt;
  b.side_ = f[1] == "b";
  b.castling_ = *rights;
  // Rights the pieces no longer allow are dropped.
  for (auto [bit, king, rook] : {std::array<int, 3>{WhiteShort, 4, 7},
                                 {WhiteLong, 4, 0},
                                 {BlackShort, 60, 63},
                                 {BlackLong, 60, 56}}) {
    int side = king == 4 ? 0 : 1;
    int r = b.squares_[rook];
    // A right survives only with the king on its home square and a rook of the same side in the
    // corner. This reads king_, so it has to follow a successful placeAll.
    if (b.where_[b.king_[side]] != king || r == Empty || sideOf(r) != side ||
        b.kinds_[r] != kindValue(Kind::Rook))
      b.castling_ &= static_cast<std::uint8_t>(~bit);
  }
  if (f[3] != "-") {
    if (f[3].size() != 2 || f[3][0] < 'a' || f[3][0] > 'h' || (f[3][1] != '3' && f[3][1] != '6'))
      return std::nullopt;
    // "e3" gives 2 * 8 + 4 = 20. Whether an enemy pawn stands where it could be taken is left to
    // the pawn move generators.
    b.ep_ = static_cast<std::int8_t>((f[3][1] - '1') * 8 + (f[3][0] - 'a'));
  }
  return b;
}

// The square must be empty and the identity off the board: put only adds, so an earlier piece or
// place would leave stale bits behind.
void Board::put(int identity, int kind, int square) {
  squares_[square] = static_cast<std::int8_t>(identity);
  where_[identity] = static_cast<std::int8_t>(square);
  kinds_[identity] = static_cast<std::uint8_t>(kind);
  sides_[sideOf(identity)] |= bit(square);
  kindsOn_[kind] |= bit(square);
}

// The square must be occupied, since its content is used as an index. kinds_ is left as it was on
// purpose: play reads it to set the castling rook down again, and undo to bring back a captured
// piece with its kind.
void Board::remove(int square) {
  int id = squares_[square];
  sides_[sideOf(id)] &= ~bit(square);
  kindsOn_[kinds_[id]] &= ~bit(square);
  where_[id] = NoSquare;
  squares_[square] = Empty;
}

bool Board::attacked(int square, int by) const {
  return attackedWith(square, by, sides_[0] | sides_[1], 0);
}

// `occupied` and `gone` describe a position that need not be on the board, so isLegal can ask
// about a move without playing it. Pieces on `gone` do not attack, but whether a square blocks a
// ray depends on `occupied` alone.
bool Board::attackedWith(int square, int by, BB occupied, BB gone) const {
  BB them = sides_[by] & ~gone;
  auto of = [&](Kind k) { return kindsOn_[kindValue(k)] & them; };
  // Looks outward from the target. The squares from which a pawn of `by` attacks are those that a
  // pawn of the other side would attack from `square`: White hits e5 (36) from 27 and 29, which
  // are Black's attacks from 36.
  if ((B.pawnAttacks[by ^ 1][square] & of(Kind::Pawn)) || (B.knight[square] & of(Kind::Knight)) ||
      (B.king[square] & of(Kind::King)))
    return true;
  BB straight = of(Kind::Rook) | of(Kind::Queen), diagonal = of(Kind::Bishop) | of(Kind::Queen);
  for (int d = 0; d < 8; ++d) {
    BB sliders = d < 4 ? straight : diagonal;
    if (!sliders) {
      // Without sliders of this sort the whole group of four directions is skipped; the loop's own
      // increment then moves on to 4 or ends at 8.
      d = d < 4 ? 3 : 7;
      continue;
    }
    BB blockers = B.ray[square][d] & occupied;
    if (!blockers) continue;
    // The nearest blocker is the lowest set bit on a rising ray and the highest on a falling one.
    // Upward from a1, with pieces on 24 and 48, it is 24. Only this piece can attack along the
    // ray.
    int first = rising(d) ? __builtin_ctzll(blockers) : 63 - __builtin_clzll(blockers);
    if (sliders & bit(first)) return true;
  }
  return false;
}

// Reaching either end rank adds four moves, one per promotion piece, and no plain move. Empty and
// NoCapture are different markers, so the victim is converted before it is packed.
void Board::addPawnMove(int identity, int from, int to, int captured, MoveList& out, int& n) const {
  unsigned cap = captured == Empty ? NoCapture : static_cast<unsigned>(captured);
  if (rankOf(to) == 0 || rankOf(to) == 7) {
    for (Special special : {Special::PromoteKnight, Special::PromoteBishop, Special::PromoteRook,
                            Special::PromoteQueen})
      out[n++] = MoveWord::make(from, to, identity, 0, cap, special);
  } else {
    out[n++] = MoveWord::make(from, to, identity, 0, cap);
  }
}

int Board::pawnMoves(int id, MoveList& out, int n) const {
  int from = where_[id], f = fileOf(from);
  int step = side_ == 0 ? 8 : -8;
  int one = from + step;
  if (squares_[one] == Empty) {
    addPawnMove(id, from, one, Empty, out, n);
    int home = side_ == 0 ? 1 : 6;
    // Nested in the one-step test, so a pawn cannot jump over a piece in front of it.
    if (rankOf(from) == home && squares_[one + step] == Empty)
      out[n++] = MoveWord::make(from, one + step, id, 0);
  }
  for (int df : {-1, 1}) {
    if (f + df < 0 || f + df > 7) continue;
    int to = one + df;
    int victim = squares_[to];
    if (victim != Empty && sideOf(victim) != side_) {
      addPawnMove(id, from, to, victim, out, n);
    } else if (to == ep_ && victim == Empty) {
      // The pawn taken en passant stands one step behind the target: from e5 (36) to d6 (43) it is
      // on 43 - 8 = 35, d5. It is checked here because ep_ is set after a double step whether or
      // not a capture is possible.
      int passed = squares_[to - step];
      if (passed != Empty && sideOf(passed) != side_ && kinds_[passed] == kindValue(Kind::Pawn))
        out[n++] = MoveWord::make(from, to, id, 0, passed, Special::EnPassant);
    }
  }
  return n;
}

int Board::castlingMoves(MoveList& out, int n) const {
  for (bool kingSide : {true, false})
    if (auto m = castlingMove(kingSide)) out[n++] = *m;
  return n;
}

std::optional<MoveWord> Board::castlingMove(bool kingSide) const {
  std::uint8_t right =
      side_ == 0 ? (kingSide ? WhiteShort : WhiteLong) : (kingSide ? BlackShort : BlackLong);
  if (!(castling_ & right)) return std::nullopt;
  int from = side_ == 0 ? 4 : 60;
  int king = king_[side_];
  // The king and rook are checked again although the right is set, because rights can also come
  // from a FEN.
  int rook = squares_[kingSide ? from + 3 : from - 4];
  if (where_[king] != from || rook == Empty || sideOf(rook) != side_ ||
      kinds_[rook] != kindValue(Kind::Rook))
    return std::nullopt;
  int step = kingSide ? 1 : -1;
  // Each square between king and rook must be empty, but only the king's own path must be free
  // from attack. For White's long side 3, 2 and 1 are empty, while 4, 3 and 2 are tested for
  // attacks, so an attacked b1 does not matter.
  for (int sq = from + step; sq != (kingSide ? from + 3 : from - 4); sq += step)
    if (squares_[sq] != Empty) return std::nullopt;
  int them = side_ ^ 1;
  if (attacked(from, them) || attacked(from + step, them) || attacked(from + 2 * step, them))
    return std::nullopt;
  return MoveWord::make(from, from + 2 * step, king, kindValue(Kind::King), NoCapture,
                        Special::Castling);
}

int Board::pseudoMoves(MoveList& out) const {
  int n = 0;
  for (int id = side_ * 16; id < side_ * 16 + 16; ++id) {
    int from = where_[id];
    if (from == NoSquare) continue;
    auto kind = static_cast<Kind>(kinds_[id]);
    // Records a move unless a piece of the same side stands on `to`, and returns true only for an
    // empty square. Sliders use that to go on; knights and kings ignore it.
    auto add = [&](int to) {
      int victim = squares_[to];
      if (victim != Empty && sideOf(victim) == side_) return false;
      out[n++] = MoveWord::make(from, to, id, kindValue(kind),
                                victim == Empty ? NoCapture : static_cast<unsigned>(victim));
      return victim == Empty;
    };
    switch (kind) {
      case Kind::Pawn:
        n = pawnMoves(id, out, n);
        break;
      case Kind::Knight:
      case Kind::King: {
        const Steps& s = kind == Kind::Knight ? T.knight[from] : T.king[from];
        for (int i = 0; i < s.count; ++i) add(s.to[i]);
        break;
      }
      default:
        for (int d = 0; d < 8; ++d) {
          if (!slidesAlong(kind, d)) continue;
          const Steps& r = T.ray[from][d];
          // The condition does the work: a capture is recorded first, and the false it returns
          // then ends the ray.
          for (int i = 0; i < r.count && add(r.to[i]); ++i) {
          }
        }
    }
  }
  return castlingMoves(out, n);
}

int Board::legalMoves(MoveList& out) const {
  MoveList pseudo;
  int count = pseudoMoves(pseudo);
  int n = 0;
  for (int i = 0; i < count; ++i)
    if (isLegal(pseudo[i])) out[n++] = pseudo[i];
  return n;
}

// Returns the identity, or Empty when the piece is another kind, the other side's or absent.
// Compare with Empty, not with zero: identity 0 is a real piece.
int Board::own(int square, PieceKind kind) const {
  int id = squares_[square];
  return id != Empty && sideOf(id) == side_ && kinds_[id] == kindValue(kind) ? id : Empty;
}

// Pseudo-legal pawn moves that end on `to`, found by looking back from it.
int Board::pawnMovesTo(int to, MoveList& out, int n) const {
  int victim = squares_[to];
  int step = side_ == 0 ? 8 : -8;
  int back = to - step;
  if (back < 0 || back >= 64) return n;
  if (victim == Empty) {
    if (int id = own(back, Kind::Pawn); id != Empty) {
      addPawnMove(id, back, to, Empty, out, n);
    } else if (squares_[back] == Empty && rankOf(to) == (side_ == 0 ? 3 : 4)) {
      // The double step is tried only when the square behind `to` is empty and `to` is on the
      // fourth rank as seen by the mover. For e4 (28), 20 must be empty and the pawn on 12.
      if (int first = own(back - step, Kind::Pawn); first != Empty)
        out[n++] = MoveWord::make(back - step, to, first, 0);
    }
  }
  int passed = to == ep_ && victim == Empty ? squares_[back] : Empty;
  bool enPassant =
      passed != Empty && sideOf(passed) != side_ && kinds_[passed] == kindValue(Kind::Pawn);
  // An empty target can be reached diagonally only en passant.
  if (victim == Empty && !enPassant) return n;
  for (int df : {-1, 1}) {
    if (fileOf(to) + df < 0 || fileOf(to) + df > 7) continue;
    int from = back + df;
    int id = own(from, Kind::Pawn);
    if (id == Empty) continue;
    if (enPassant)
      out[n++] = MoveWord::make(from, to, id, 0, passed, Special::EnPassant);
    else
      addPawnMove(id, from, to, victim, out, n);
  }
  return n;
}

// Pseudo-legal moves of the pieces of `kind` (not pawns) that end on `to`.
int Board::pieceMovesTo(PieceKind kind, int to, MoveList& out, int n) const {
  unsigned cap = squares_[to] == Empty ? NoCapture : static_cast<unsigned>(squares_[to]);
  // Pieces other than pawns move the same way in both directions, so looking out from `to` finds
  // the squares they can come from. Castling is not among these moves; castlingMove supplies it.
  BB own = sides_[side_] & kindsOn_[kindValue(kind)];
  auto add = [&](int from) {
    out[n++] = MoveWord::make(from, to, squares_[from], kindValue(kind), cap);
  };
  if (kind == Kind::Knight || kind == Kind::King) {
    for (BB c = (kind == Kind::Knight ? B.knight[to] : B.king[to]) & own; c; c &= c - 1)
      add(__builtin_ctzll(c));
    return n;
  }
  BB occupied = sides_[0] | sides_[1];
  for (int d = 0; d < 8 && own; ++d) {
    if (!slidesAlong(kind, d)) continue;
    // Only the nearest piece on each ray can reach `to`, as anything farther away is blocked by
    // it.
    BB blockers = B.ray[to][d] & occupied;
    if (!blockers) continue;
    int first = rising(d) ? __builtin_ctzll(blockers) : 63 - __builtin_clzll(blockers);
    if (own & bit(first)) add(first);
  }
  return n;
}

int Board::legalMovesTo(PieceKind kind, int to, MoveList& out, int n) const {
  int there = squares_[to];
  // Must come before generation, because pieceMovesTo treats whatever stands on `to` as a capture.
  // Moves are appended from index n and the new count is returned, so several calls can fill one
  // list.
  if (there != Empty && sideOf(there) == side_) return n;
  MoveList pseudo;
  int count = kind == Kind::Pawn ? pawnMovesTo(to, pseudo, 0) : pieceMovesTo(kind, to, pseudo, 0);
  for (int i = 0; i < count; ++i)
    if (isLegal(pseudo[i])) out[n++] = pseudo[i];
  return n;
}

Board::Undo Board::play(MoveWord m) {
  // Saved before any change, since neither the old rights nor the old en passant square can be
  // worked out from the move.
  Undo u{NoSquare, castling_, ep_};
  int from = static_cast<int>(m.from()), to = static_cast<int>(m.to());
  int id = static_cast<int>(m.piece());
  auto special = static_cast<Special>(m.special());
  if (m.captured() != NoCapture) {
    u.capturedSquare = static_cast<std::int8_t>(
        special == Special::EnPassant ? (to > from ? to - 8 : to + 8) : to);
    // The victim goes before the mover arrives; otherwise put would overwrite its square entry and
    // leave its bits set. En passant it is not on `to`: for 36 to 43 it is removed from 35.
    remove(u.capturedSquare);
  }
  if (special == Special::Castling) {
    int rookFrom = to > from ? from + 3 : from - 4, rookTo = to > from ? from + 1 : from - 1;
    int rook = squares_[rookFrom];
    remove(rookFrom);
    put(rook, kinds_[rook], rookTo);
  }
  int kind = kinds_[id];
  // Promotions start at 3, the knight's 1 plus 2, so a queen's 6 becomes 4. The identity stays the
  // pawn's; only its kind changes.
  if (m.special() >= 3) kind = static_cast<int>(m.special()) - 2;
  remove(from);
  put(id, kind, to);
  castling_ &= static_cast<std::uint8_t>(~(rightsTouched(from) | rightsTouched(to)));
  // Set only by a double step, to the square passed over: 12 to 28 gives 20. Any other move clears
  // it, so the chance lasts one ply.
  ep_ = m.kind() == kindValue(Kind::Pawn) && (to - from == 16 || from - to == 16)
            ? static_cast<std::int8_t>((from + to) / 2)
            : NoSquare;
  side_ ^= 1;
  return u;
}

// Exact only on the position that play left, so moves must be undone in reverse order. The mover
// leaves `to` before a victim is put back there.
void Board::undo(MoveWord m, const Undo& u) {
  side_ ^= 1;
  int from = static_cast<int>(m.from()), to = static_cast<int>(m.to());
  int id = static_cast<int>(m.piece());
  remove(to);
  // The move word holds the kind from before the move, so a promoted piece becomes a pawn again.
  put(id, static_cast<int>(m.kind()), from);
  if (static_cast<Special>(m.special()) == Special::Castling) {
    int rookFrom = to > from ? from + 3 : from - 4, rookTo = to > from ? from + 1 : from - 1;
    int rook = squares_[rookTo];
    remove(rookTo);
    put(rook, kinds_[rook], rookFrom);
  }
  if (u.capturedSquare != NoSquare) {
    int victim = static_cast<int>(m.captured());
    put(victim, kinds_[victim], u.capturedSquare);
  }
  castling_ = u.castling;
  ep_ = u.epSquare;
}

bool Board::isLegal(MoveWord m) const {
  int from = static_cast<int>(m.from()), to = static_cast<int>(m.to());
  int id = static_cast<int>(m.piece());
  BB gone = 0;
  if (m.captured() != NoCapture)
    gone =
        bit(static_cast<Special>(m.special()) == Special::EnPassant ? (to > from ? to - 8 : to + 8)
                                                                    : to);
  // The mover's old square opens, and `to` is filled after the victim is taken out. En passant
  // this clears two squares on one rank, so an attack along it is noticed.
  BB occupied = ((sides_[0] | sides_[1]) & ~bit(from) & ~gone) | bit(to);
  if (static_cast<Special>(m.special()) == Special::Castling) {
    int rookFrom = to > from ? from + 3 : from - 4, rookTo = to > from ? from + 1 : from - 1;
    occupied = (occupied & ~bit(rookFrom)) | bit(rookTo);
  }
  // A moving king is tested where it lands. Its old square is already open, so it cannot hide from
  // a rook by stepping back along the rook's line.
  int king = id == king_[side_] ? to : where_[king_[side_]];
  return !attackedWith(king, side_ ^ 1, occupied, gone);
}

bool Board::checkmated() const {
  MoveList moves;
  return inCheck() && legalMoves(moves) == 0;
}

std::uint64_t Board::perft(int depth) {
  MoveList moves;
  int n = legalMoves(moves);
  // At depth 1 the legal moves are counted without being played, and depth 0 counts the position
  // itself. From the opening position, depth 1 gives 20 and depth 2 gives 400.
  if (depth <= 1) return depth == 1 ? static_cast<std::uint64_t>(n) : 1;
  std::uint64_t nodes = 0;
  for (int i = 0; i < n; ++i) {
    Undo u = play(moves[i]);
    nodes += perft(depth - 1);
    undo(moves[i], u);
  }
  return nodes;
}

}  // namespace ltr::pack
