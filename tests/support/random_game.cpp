#include "support/random_game.hpp"

#include <random>

#include "artwork/path.hpp"

namespace ltr::test {

namespace {

constexpr int Empty = -1;
constexpr unsigned Taken = 64;  // the square of a captured piece
constexpr unsigned Survivors = 14;

// The kind of each identity, from its starting square.
unsigned kindOf(unsigned identity) {
  if (identity >= 8 && identity < 24) return 0;
  constexpr unsigned backRank[8] = {3, 1, 2, 4, 5, 2, 1, 3};
  return backRank[identity % 8];
}

class Position {
 public:
  Position() {
    for (int& s : board_) s = Empty;
    for (unsigned k = 0; k < 32; ++k) {
      square_[k] = k < 16 ? k : k + 32;
      board_[square_[k]] = static_cast<int>(k);
    }
  }

  // Castles on the king's side when king and rook stand unmoved with nothing
  // between them.
  bool castle(unsigned side, std::vector<std::uint32_t>& moves) {
    const unsigned king = side ? 28 : 4, rook = king + 3, from = side ? 60 : 4;
    if (moved_[king] || moved_[rook] || board_[from + 1] != Empty || board_[from + 2] != Empty) {
      return false;
    }
    moves.push_back(MoveWord::make(from, from + 2, king, 5, NoCapture, Special::Castling).bits);
    place(rook, from + 1);
    place(king, from + 2);
    return true;
  }

  // Moves `p` to `to`, taking what stands there if `take` allows; false when
  // the move is not made.
  bool move(unsigned p, unsigned to, bool take, std::vector<std::uint32_t>& moves) {
    const unsigned from = square_[p];
    if (from == Taken || from == to) return false;
    unsigned captured = NoCapture;
    if (const int there = board_[to]; there != Empty) {
      const auto victim = static_cast<unsigned>(there);
      if (!take || (victim >> 4) == (p >> 4) || kindOf(victim) == 5 || alive_ <= Survivors) {
        return false;
      }
      captured = victim;
      square_[victim] = Taken;
      --alive_;
    }
    moves.push_back(MoveWord::make(from, to, p, kindOf(p), captured).bits);
    place(p, to);
    return true;
  }

 private:
  void place(unsigned p, unsigned to) {
    board_[square_[p]] = Empty;
    board_[to] = static_cast<int>(p);
    square_[p] = to;
    moved_[p] = true;
  }

  int board_[64];
  unsigned square_[32];
  bool moved_[32] = {};
  unsigned alive_ = 32;
};

}  // namespace

std::vector<std::uint32_t> randomGame(std::size_t plies, std::uint32_t seed) {
  std::mt19937 random(seed);  // its raw output is fixed by the standard
  Position position;
  std::vector<std::uint32_t> moves;
  moves.reserve(plies);
  // The knights and bishops of the king's side go first, then both kings castle.
  const unsigned opening[4] = {6, 30, 5, 29};
  while (moves.size() < plies) {
    const unsigned side = moves.size() % 2;
    if (moves.size() < 4) {
      position.move(opening[moves.size()], 16 + random() % 32, false, moves);  // ranks 3 to 6
      continue;
    }
    if (position.castle(side, moves)) continue;
    const unsigned p = side * 16 + random() % 16;
    const unsigned to = random() % 64;
    // Captures are rare, so that pieces fall all through a long game.
    position.move(p, to, random() % 32 == 0, moves);
  }
  return moves;
}

}  // namespace ltr::test
