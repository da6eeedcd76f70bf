#include "artwork/path.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>

// Every float operation below is rounded to single precision one at a time,
// in the order written: the segments must match any other faithful replay bit
// for bit, so this file is built without contraction into fused multiply-adds.

namespace {

// A trail point as one 16-byte vector: x, y, z, w.
typedef float Vec4 __attribute__((vector_size(16)));

struct Node {
  Vec4 point;
  uint32_t next;  // index of the piece's next node; 0 for none
};
static_assert(sizeof(Node) == 32);

constexpr uint64_t MaxPlies = 4096;
// The largest buffer, 7 segments for each of 4 x 4096 + 64 nodes, is 3.7 MB.
static_assert((4 * MaxPlies + 64) * 7 * sizeof(LTRTrailSegment) < UINT32_MAX);
constexpr int Empty = -1;

struct Replay {
  Node* pool = nullptr;
  uint32_t used = 0;
  uint32_t capacity = 0;
  uint32_t shape = 0;
  int8_t board[64];
  uint32_t tail[32];
};

constexpr bool isWhite(unsigned identity) {
  return (identity & 16) == 0;
}

Vec4 squarePoint(unsigned square, float time, unsigned identity) {
  return Vec4{static_cast<float>(square % 8) - 3.5f, time, static_cast<float>(square / 8) - 3.5f,
              static_cast<float>(identity)};
}

float tailTime(const Replay& r, unsigned identity) {
  return r.pool[r.tail[identity]].point[1];
}

void append(Replay& r, unsigned identity, unsigned square, float time) {
  // A ply adds at most four nodes plus one per capture, and captures and
  // closing nodes together never exceed 32, so the pool cannot run out.
  assert(r.used < r.capacity);
  const uint32_t n = r.used++;
  r.pool[n].point = squarePoint(square, time, identity);
  r.pool[n].next = 0;
  r.pool[r.tail[identity]].next = n;
  r.tail[identity] = n;
}

void setUp(Replay& r) {
  for (int s = 0; s < 64; ++s) r.board[s] = Empty;
  for (unsigned k = 0; k < 32; ++k) {
    const unsigned square = k < 16 ? k : k + 32;
    r.board[square] = static_cast<int8_t>(k);
    r.tail[k] = k;
    r.pool[k].point = squarePoint(square, 0.0f, k);
    r.pool[k].next = 0;
  }
  r.used = 32;
}

// Moves identity `p` (-1 when the square was empty) from `a` to `b` during
// ply `ply`; the knight flag bends the move into an L in the piece-aware shape.
bool move(Replay& r, int p, int a, int b, unsigned ply, bool knight) {
  if (a < 0 || a > 63 || b < 0 || b > 63) return false;
  if (p < 0 || p > 31 || r.board[a] != p || r.board[b] != Empty) return false;
  const auto identity = static_cast<unsigned>(p);
  const float start = static_cast<float>(ply - 1);
  if (tailTime(r, identity) < start) append(r, identity, a, start);
  if (knight && r.shape == 1) {
    const int fileA = a % 8, rankA = a / 8, fileB = b % 8, rankB = b / 8;
    const bool longFiles = std::abs(fileA - fileB) == 2;
    const int corner = longFiles ? rankA * 8 + fileB : rankB * 8 + fileA;
    append(r, identity, corner, start + 0.6666667f);
  }
  append(r, identity, b, static_cast<float>(ply));
  r.board[a] = Empty;
  r.board[b] = static_cast<int8_t>(p);
  return true;
}

bool capture(Replay& r, const ltr::MoveWord w, unsigned ply) {
  const int to = static_cast<int>(w.to()), from = static_cast<int>(w.from());
  int v = to;
  if (w.special() == static_cast<unsigned>(ltr::Special::EnPassant))
    v = to <= from ? to + 8 : to - 8;
  const unsigned taken = w.captured();
  if (v < 0 || v > 63 || r.board[v] != static_cast<int>(taken)) return false;
  if (isWhite(taken) == isWhite(w.piece())) return false;
  const float end = static_cast<float>(ply);
  if (tailTime(r, taken) < end) append(r, taken, static_cast<unsigned>(v), end);
  r.board[v] = Empty;
  return true;
}

bool castle(Replay& r, const ltr::MoveWord w, unsigned ply) {
  const int from = static_cast<int>(w.from()), to = static_cast<int>(w.to());
  if (w.kind() != static_cast<unsigned>(ltr::PieceKind::King)) return false;
  if (from != 4 && from != 60) return false;
  if (to - from != 2 && to - from != -2) return false;
  const bool kingSide = to > from;
  const int rookFrom = kingSide ? from + 3 : from - 4;
  const int rookTo = kingSide ? from + 1 : from - 1;
  return move(r, r.board[rookFrom], rookFrom, rookTo, ply, false);
}

bool play(Replay& r, const ltr::MoveWord w, unsigned ply) {
  if (w.kind() > 5 || w.special() > 6 || w.captured() > ltr::NoCapture) return false;
  if (r.board[w.from()] != static_cast<int>(w.piece())) return false;
  if (w.captured() != ltr::NoCapture && !capture(r, w, ply)) return false;
  if (w.special() == static_cast<unsigned>(ltr::Special::Castling) && !castle(r, w, ply)) {
    return false;
  }
  const bool knight = w.kind() == static_cast<unsigned>(ltr::PieceKind::Knight);
  return move(r, static_cast<int>(w.piece()), static_cast<int>(w.from()), static_cast<int>(w.to()),
              ply, knight);
}

// The plies read as little-endian words, whatever the alignment of `moves`.
bool replay(Replay& r, const unsigned char* moves, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) {
    const unsigned char* b = moves + 4 * i;
    const uint32_t bits = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                          static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
    if (!play(r, ltr::MoveWord{bits}, static_cast<unsigned>(i + 1))) return false;
  }
  const float end = static_cast<float>(count);
  for (unsigned s = 0; s < 64; ++s) {
    const int p = r.board[s];
    if (p != Empty && tailTime(r, static_cast<unsigned>(p)) < end) {
      append(r, static_cast<unsigned>(p), s, end);
    }
  }
  return true;
}

// Writes the segments of one piece's chain, time weighed against distance by
// height / plies when corners are cut.
class Pen {
 public:
  Pen(LTRTrailSegment* out, Vec4 start) : out_(out), at_(start) {}

  // Draws to `to`; a step that does not rise in time moves the pen unseen.
  void lineTo(Vec4 to) {
    to[3] = at_[3];
    if (to[1] > at_[1]) {
      std::memcpy(&out_[written_].p0, &at_, sizeof(Vec4));
      std::memcpy(&out_[written_].p1, &to, sizeof(Vec4));
      ++written_;
    }
    at_ = to;
  }
  Vec4 at() const { return at_; }
  uint64_t written() const { return written_; }

 private:
  LTRTrailSegment* out_;
  Vec4 at_;
  uint64_t written_ = 0;
};

struct Cut {
  uint32_t steps;      // 1 for a chamfer, 6 for a rounded corner
  float weight[6][3];  // Bezier weights of Q, G and E at a = m / steps
  float height;
  float plies;

  float length(Vec4 d) const {
    const float t = d[1] * height / plies;
    return std::sqrt(d[0] * d[0] + t * t + d[2] * d[2]);
  }
};

Cut makeCut(uint32_t shape, float height, float plies) {
  Cut c{shape == 2 ? 1u : 6u, {}, height, plies};
  for (uint32_t m = 1; m <= c.steps; ++m) {
    const float a = static_cast<float>(m) / static_cast<float>(c.steps);
    c.weight[m - 1][0] = (1.0f - a) * (1.0f - a);
    c.weight[m - 1][1] = 2.0f * a * (1.0f - a);
    c.weight[m - 1][2] = a * a;
  }
  return c;
}

// Cuts the corner at g between the pen and h. A zero length (time weighed
// down to nothing) leaves the corner whole rather than making it NaN.
void cutCorner(Pen& pen, const Cut& cut, Vec4 g, Vec4 h) {
  const float in = cut.length(pen.at() - g);
  const float out = cut.length(h - g);
  const float r = std::min(0.4f * std::min(in, out), 0.32f);
  const Vec4 q = g + (in > 0.0f ? r / in : 0.0f) * (pen.at() - g);
  const Vec4 e = g + (out > 0.0f ? r / out : 0.0f) * (h - g);
  pen.lineTo(q);
  for (uint32_t m = 0; m < cut.steps; ++m) {
    const float* w = cut.weight[m];
    pen.lineTo(w[0] * q + w[1] * g + w[2] * e);
  }
}

uint64_t emit(const Replay& r, LTRTrailSegment* out, const Cut& cut) {
  uint64_t written = 0;
  for (uint32_t k = 0; k < 32; ++k) {
    Pen pen(out + written, r.pool[k].point);
    for (uint32_t g = r.pool[k].next; g != 0; g = r.pool[g].next) {
      const uint32_t h = r.pool[g].next;
      if (r.shape < 2 || h == 0) {
        pen.lineTo(r.pool[g].point);
      } else {
        cutCorner(pen, cut, r.pool[g].point, r.pool[h].point);
      }
    }
    written += pen.written();
  }
  return written;
}

}  // namespace

extern "C" LTRPath LTRMakePath(const void* moves, uint64_t count, uint32_t shape, float height) {
  const LTRPath none{nullptr, 0};
  if (moves == nullptr || count == 0 || count > MaxPlies) return none;
  if (!(height > 0.0f) || std::isinf(height) || shape > 3) return none;

  Replay r;
  r.shape = shape;
  r.capacity = static_cast<uint32_t>(4 * count + 64);
  r.pool = static_cast<Node*>(std::calloc(r.capacity, sizeof(Node)));
  if (r.pool == nullptr) return none;
  setUp(r);
  if (!replay(r, static_cast<const unsigned char*>(moves), count)) {
    std::free(r.pool);
    return none;
  }

  const uint64_t perNode = shape < 2 ? 1 : shape == 2 ? 2 : 7;
  auto* out =
      static_cast<LTRTrailSegment*>(std::malloc(r.used * perNode * sizeof(LTRTrailSegment)));
  if (out == nullptr) {
    std::free(r.pool);
    return none;
  }
  const uint64_t written = emit(r, out, makeCut(shape, height, static_cast<float>(count)));
  std::free(r.pool);
  return {out, written};
}
