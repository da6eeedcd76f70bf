#pragma once
// Trail geometry: a game's move words replayed on a board of 32 piece
// identities, each piece's life turned into line segments in space. The
// board is the ground plane (x = file - 3.5, z = rank - 3.5, one unit a
// square) and y is time in plies: ply i takes place between y = i - 1 and i.
//
// Squares are 0 ... 63 (file = square % 8, rank = square / 8, 0 is a1).
// Identities 0 ... 15 start on squares 0 ... 15 (white), 16 ... 31 on squares
// 48 ... 63 (black); bit 4 tells the side. A promoted pawn keeps its identity.
//
// Move word, one unsigned 32-bit little-endian integer per ply:
//
//   31 30 | 29..26  | 25..20   | 19..17 | 16..12 | 11..6 | 5..0
//   unused| special | captured | kind   | piece  | to    | from
//
//   kind      0 pawn, 1 knight, 2 bishop, 3 rook, 4 queen, 5 king (6, 7 invalid)
//   captured  identity taken, 32 for none (33 ... 63 invalid)
//   special   0 ordinary, 1 castling, 2 en passant, 3 ... 6 promotion to
//             knight, bishop, rook, queen (7 ... 15 invalid)
//
// The geometry only tells knights (kind 1), castling and en passant apart;
// every other kind and special is drawn as an ordinary move.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// x = file - 3.5, y = time in plies, z = rank - 3.5, w = piece identity.
typedef struct LTRTrailPoint {
  float x, y, z, w;
} LTRTrailPoint;

// One segment of a trail; p1 is later in time than p0, both carry one identity.
typedef struct LTRTrailSegment {
  LTRTrailPoint p0, p1;
} LTRTrailSegment;

// The result of LTRMakePath: `count` segments at `segments`, released with
// free(). A failed call gives no buffer and a count of 0.
typedef struct LTRPath {
  LTRTrailSegment* segments;
  uint64_t count;
} LTRPath;

// Replays `count` (1 ... 4096) move words read from `moves` (any alignment)
// into trail segments of geometry `shape`: 0 Straight, 1 Piece-aware,
// 2 45-degree chamfer, 3 Rounded. `height` (finite, > 0) is the height of the
// time axis in board units, used only to weigh time against distance when
// corners are cut. Pure: no state, safe on any thread.
LTRPath LTRMakePath(const void* moves, uint64_t count, uint32_t shape, float height);

#ifdef __cplusplus
}  // extern "C"

static_assert(sizeof(LTRTrailPoint) == 16);
static_assert(sizeof(LTRTrailSegment) == 32);

namespace ltr {

enum class PieceKind : unsigned { Pawn = 0, Knight = 1, Bishop = 2, Rook = 3, Queen = 4, King = 5 };
enum class Special : unsigned {
  Ordinary = 0,
  Castling = 1,
  EnPassant = 2,
  PromoteKnight = 3,
  PromoteBishop = 4,
  PromoteRook = 5,
  PromoteQueen = 6,
};
inline constexpr unsigned NoCapture = 32;

// A move word with named fields; see the layout above.
struct MoveWord {
  uint32_t bits = 0;

  static constexpr MoveWord make(unsigned from, unsigned to, unsigned piece, unsigned kind,
                                 unsigned captured = NoCapture,
                                 Special special = Special::Ordinary) {
    return {static_cast<uint32_t>(from | to << 6 | piece << 12 | kind << 17 | captured << 20 |
                                  static_cast<unsigned>(special) << 26)};
  }
  constexpr unsigned from() const { return bits & 63; }
  constexpr unsigned to() const { return bits >> 6 & 63; }
  constexpr unsigned piece() const { return bits >> 12 & 31; }
  constexpr unsigned kind() const { return bits >> 17 & 7; }
  constexpr unsigned captured() const { return bits >> 20 & 63; }
  constexpr unsigned special() const { return bits >> 26 & 15; }
};

static_assert(MoveWord::make(6, 21, 6, 1).bits == 0x02026546u);
static_assert(MoveWord::make(4, 6, 4, 5, NoCapture, Special::Castling).bits == 0x060A4184u);
static_assert(MoveWord::make(60, 58, 28, 5, NoCapture, Special::Castling).bits == 0x060BCEBCu);

// Corners are cut eight at a time where the processor has AVX2 and four at a
// time elsewhere, to the same bytes. Tests take the four-lane way on purpose,
// since it is the one every other processor runs.
enum class CutLanes { Widest, Four };
void useCutLanes(CutLanes lanes);

}  // namespace ltr
#endif
