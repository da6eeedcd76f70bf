#include "artwork/path.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/limits.hpp"

// Every float operation below is rounded to single precision one at a time,
// in the order written: the segments must match any other faithful replay bit
// for bit, so this file is built without contraction into fused multiply-adds.
// Where several corners are worked on at once, each lane does exactly the
// operations of one corner alone.

namespace {

// A trail point as one 16-byte vector: x, y, z, w.
typedef float Vec4 __attribute__((vector_size(16)));
typedef int32_t Int4 __attribute__((vector_size(16)));
// Corners side by side: eight lanes (two registers where vectors are four
// wide). Only functions of this file pass them, so the warning that their
// calling convention differs with AVX does not apply.
typedef float Wide __attribute__((vector_size(32)));
typedef int32_t WideInt __attribute__((vector_size(32)));
#pragma GCC diagnostic ignored "-Wpsabi"

using ltr::MaxPlies;
constexpr int Empty = -1;

// Each piece's nodes lie in a row of their own, in time order. Times rise
// strictly along a chain and are whole plies, or two thirds into a ply for the
// corner of a knight's L, so a row of 2 x 4096 + 1 nodes always has room.
struct Replay {
  Vec4* points = nullptr;  // identity k's nodes from points + k * stride
  uint32_t stride = 0;
  uint32_t shape = 0;
  int8_t board[64];
  Vec4* tip[32];       // where each chain's next node goes
  float tailTime[32];  // time of each chain's last node

  const Vec4* chain(unsigned identity) const { return points + identity * stride; }
  uint32_t length(unsigned identity) const {
    return static_cast<uint32_t>(tip[identity] - chain(identity));
  }
  uint32_t used() const {
    uint32_t n = 0;
    for (unsigned k = 0; k < 32; ++k) n += length(k);
    return n;
  }
};

// The largest buffer, 7 segments for each of 4 x 4096 + 64 nodes, is 3.7 MB.
static_assert((4 * MaxPlies + 64) * 7 * sizeof(LTRTrailSegment) < UINT32_MAX);

constexpr bool isWhite(unsigned identity) {
  return (identity & 16) == 0;
}

// Point lanes by square (x, z) and by identity (w): a node's point is then
// three additions of exact values.
struct Lanes4 {
  alignas(16) float lane[4];
};
constexpr auto SquareLanes = [] {
  std::array<Lanes4, 64> t{};
  for (unsigned s = 0; s < 64; ++s) {
    t[s] = {{static_cast<float>(s % 8) - 3.5f, 0, static_cast<float>(s / 8) - 3.5f, 0}};
  }
  return t;
}();
constexpr auto IdentityLanes = [] {
  std::array<Lanes4, 32> t{};
  for (unsigned k = 0; k < 32; ++k) t[k] = {{0, 0, 0, static_cast<float>(k)}};
  return t;
}();

Vec4 load(const Lanes4& l) {
  Vec4 v;
  std::memcpy(&v, l.lane, sizeof v);
  return v;
}

Vec4 squarePoint(unsigned square, float time, unsigned identity) {
  return load(SquareLanes[square]) + load(IdentityLanes[identity]) + Vec4{0, time, 0, 0};
}

inline void append(Replay& r, unsigned identity, unsigned square, float time) {
  assert(r.length(identity) < r.stride);
  *r.tip[identity]++ = squarePoint(square, time, identity);
  r.tailTime[identity] = time;
}

void setUp(Replay& r) {
  for (int8_t& s : r.board) s = Empty;
  for (unsigned k = 0; k < 32; ++k) {
    const unsigned square = k < 16 ? k : k + 32;
    r.board[square] = static_cast<int8_t>(k);
    r.tip[k] = r.points + k * r.stride;
    append(r, k, square, 0.0f);
  }
}

// Moves `identity` from `a` to `b`, squares the caller has checked, during
// the ply that ends at time `end`; the knight flag bends the move into an L
// in the piece-aware shape. Squares are 0 ... 63 wherever they come from.
// Inlined: it runs once or twice a ply.
__attribute__((always_inline)) inline void move(Replay& r, unsigned identity, unsigned a,
                                                unsigned b, float end, bool knight) {
  const float start = end - 1;
  if (r.tailTime[identity] < start) append(r, identity, a, start);
  if (knight && r.shape == 1) {
    const unsigned fileA = a % 8, rankA = a / 8, fileB = b % 8, rankB = b / 8;
    const unsigned files = fileA > fileB ? fileA - fileB : fileB - fileA;
    const unsigned corner = files == 2 ? rankA * 8 + fileB : rankB * 8 + fileA;
    append(r, identity, corner, start + 0.6666667f);
  }
  append(r, identity, b, end);
  r.board[a] = Empty;
  r.board[b] = static_cast<int8_t>(identity);
}

bool capture(Replay& r, const ltr::MoveWord w, float end) {
  const int to = static_cast<int>(w.to()), from = static_cast<int>(w.from());
  int v = to;
  if (w.special() == static_cast<unsigned>(ltr::Special::EnPassant)) {
    v = to <= from ? to + 8 : to - 8;
  }
  const unsigned taken = w.captured();
  if (v < 0 || v > 63 || r.board[v] != static_cast<int>(taken)) return false;
  if (isWhite(taken) == isWhite(w.piece())) return false;
  if (r.tailTime[taken] < end) append(r, taken, static_cast<unsigned>(v), end);
  r.board[v] = Empty;
  return true;
}

bool castle(Replay& r, const ltr::MoveWord w, float end) {
  const unsigned from = w.from(), to = w.to();
  if (w.kind() != static_cast<unsigned>(ltr::PieceKind::King)) return false;
  if (from != 4 && from != 60) return false;
  if (to != from + 2 && to + 2 != from) return false;
  const bool kingSide = to > from;
  const unsigned rookFrom = kingSide ? from + 3 : from - 4;
  const unsigned rookTo = kingSide ? from + 1 : from - 1;
  const int rook = r.board[rookFrom];
  if (rook < 0 || r.board[rookTo] != Empty) return false;
  move(r, static_cast<unsigned>(rook), rookFrom, rookTo, end, false);
  return true;
}

bool play(Replay& r, const ltr::MoveWord w, float end) {
  if (w.kind() > 5 || w.special() > 6 || w.captured() > ltr::NoCapture) return false;
  if (r.board[w.from()] != static_cast<int>(w.piece())) return false;
  if (w.captured() != ltr::NoCapture && !capture(r, w, end)) return false;
  if (w.special() == static_cast<unsigned>(ltr::Special::Castling) && !castle(r, w, end)) {
    return false;
  }
  if (r.board[w.to()] != Empty) return false;
  const bool knight = w.kind() == static_cast<unsigned>(ltr::PieceKind::Knight);
  move(r, w.piece(), w.from(), w.to(), end, knight);
  return true;
}

// The plies read as little-endian words, whatever the alignment of `moves`.
// Ply i ends at time i + 1, counted in floats (whole numbers to 2^24 are exact).
bool replay(Replay& r, const unsigned char* moves, uint64_t count) {
  float end = 0;
  for (const unsigned char* b = moves; b != moves + 4 * count; b += 4) {
    const uint32_t bits = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                          static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
    end += 1.0f;
    if (!play(r, ltr::MoveWord{bits}, end)) return false;
  }
  for (unsigned s = 0; s < 64; ++s) {
    const int p = r.board[s];
    if (p != Empty && r.tailTime[p] < end) append(r, static_cast<unsigned>(p), s, end);
  }
  return true;
}

void store(LTRTrailSegment* out, Vec4 from, Vec4 to) {
  std::memcpy(&out->p0, &from, sizeof(Vec4));
  std::memcpy(&out->p1, &to, sizeof(Vec4));
}

// Straight and piece-aware trails draw every step of a chain; times rise
// strictly along it, so every step is written.
uint64_t emitSteps(const Replay& r, LTRTrailSegment* out) {
  LTRTrailSegment* next = out;
  for (unsigned k = 0; k < 32; ++k) {
    const Vec4* chain = r.chain(k);
    for (uint32_t i = 1; i < r.length(k); ++i) store(next++, chain[i - 1], chain[i]);
  }
  return static_cast<uint64_t>(next - out);
}

struct Cut {
  // The Bezier weights of Q, G and E at a = m / N in lanes x, y and z; lane w
  // takes E's, which is the pen's identity, whole.
  Vec4 weight[6][3];
  float height;
  float plies;
};

Cut makeCut(uint32_t steps, float height, float plies) {
  Cut c{{}, height, plies};
  for (uint32_t m = 1; m <= steps; ++m) {
    const float a = static_cast<float>(m) / static_cast<float>(steps);
    const float q = (1.0f - a) * (1.0f - a), g = 2.0f * a * (1.0f - a), e = a * a;
    c.weight[m - 1][0] = Vec4{q, q, q, 0};
    c.weight[m - 1][1] = Vec4{g, g, g, 0};
    c.weight[m - 1][2] = Vec4{e, e, e, 1};
  }
  return c;
}

Vec4 pick(const Int4& condition, const Vec4& yes, const Vec4& no) {
  return reinterpret_cast<Vec4>((condition & reinterpret_cast<Int4>(yes)) |
                                (~condition & reinterpret_cast<Int4>(no)));
}
Wide pick(const WideInt& condition, const Wide& yes, const Wide& no) {
  return reinterpret_cast<Wide>((condition & reinterpret_cast<WideInt>(yes)) |
                                (~condition & reinterpret_cast<WideInt>(no)));
}
float pick(bool condition, float yes, float no) {
  return condition ? yes : no;
}

// Square roots lane by lane; built without errno, this is one instruction.
Vec4 root(const Vec4& v) {
  Vec4 r;
  for (int i = 0; i < 4; ++i) r[i] = std::sqrt(v[i]);
  return r;
}
Wide root(const Wide& v) {
  Wide r;
  for (int i = 0; i < 8; ++i) r[i] = std::sqrt(v[i]);
  return r;
}
float root(float v) {
  return std::sqrt(v);
}

// The corner arithmetic, for one corner (float) or four side by side (Vec4).
// Lengths weigh time against distance, plies stretched to `height` units.
template <typename V>
V lengthOf(const V& dx, const V& dy, const V& dz, const Cut& cut) {
  const V t = dy * cut.height / cut.plies;
  return root(dx * dx + t * t + dz * dz);
}

// The radius of a corner, and the share of a leg that it cuts off. A zero
// length (time weighed down to nothing) leaves the corner whole rather than
// making it NaN.
template <typename V>
V radiusOf(const V& in, const V& out) {
  const V scaled = 0.4f * pick(out < in, out, in);
  const V most = V{} + 0.32f;
  return pick(most < scaled, most, scaled);
}

template <typename V>
V share(const V& radius, const V& length) {
  const V zero{};
  return pick(length > zero, radius / length, zero);
}

template <typename V>
V loadLanes(const float* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <typename V>
void storeLanes(float* p, const V& v) {
  std::memcpy(p, &v, sizeof v);
}
template <typename M>
bool anyLane(const M& v) {
  int32_t any = 0;
  for (unsigned i = 0; i < sizeof v / sizeof any; ++i) any |= v[i];
  return any != 0;
}

// Writes the cuts of one chain, corner after corner. A segment is counted
// only when it rises in time, the pen moving on either way; it is stored
// first, which stays inside the room that the chain has. Every point carries
// the identity of the chain's nodes: their w goes through the cut unchanged
// (k + r (k - k) is k, and so is 0 k + 0 k + 1 k).
template <uint32_t N>
struct Pen {
  const Cut& cut;
  LTRTrailSegment* out;
  uint64_t written;
  Vec4 at;  // where the last cut ended

  // `smooth`: every step of this corner is known to rise in time.
  void corner(Vec4 g, Vec4 h, float cutIn, float cutOut, bool smooth) {
    const Vec4 q = g + cutIn * (at - g);
    const Vec4 e = g + cutOut * (h - g);
    Vec4 p[N + 2] = {at, q};  // pen, Q, then the curve
#pragma GCC unroll 6
    for (uint32_t m = 0; m + 1 < N; ++m) {
      p[m + 2] = cut.weight[m][0] * q + cut.weight[m][1] * g + cut.weight[m][2] * e;
    }
    // The curve's last point, (0 Q + 0 G) + 1 E, is E itself bit for bit:
    // no coordinate of E is -0 (x and z of a square are never 0, times are
    // positive).
    p[N + 1] = e;
    bool rising = smooth;
    if (!rising) {
      Int4 steps = p[1] > p[0];
#pragma GCC unroll 6
      for (uint32_t i = 1; i <= N; ++i) steps &= p[i + 1] > p[i];
      rising = steps[1] != 0;
    }
    if (rising) {  // the usual case: every step rises in time
#pragma GCC unroll 7
      for (uint32_t i = 0; i <= N; ++i) store(out + written + i, p[i], p[i + 1]);
      written += N + 1;
    } else {
      for (uint32_t i = 0; i <= N; ++i) {
        store(out + written, p[i], p[i + 1]);
        written += p[i + 1][1] > p[i][1];
      }
    }
    at = e;
  }

  // Two corners known to rise at every step, one in each half of the
  // registers (where they are eight lanes wide): corner j at nodes[0], j + 1
  // at nodes[1], with the same operations lane by lane.
  void pair(const Vec4* nodes, const float* cutIn, const float* cutOut) {
    const auto* lanes = reinterpret_cast<const float*>(nodes);
    const Wide g = loadLanes<Wide>(lanes), h = loadLanes<Wide>(lanes + 4);
    const Wide e = g + Wide{cutOut[0], cutOut[0], cutOut[0], cutOut[0],
                            cutOut[1], cutOut[1], cutOut[1], cutOut[1]} *
                           (h - g);
    const Wide pens = __builtin_shufflevector(at, __builtin_shufflevector(e, e, 0, 1, 2, 3), 0, 1,
                                              2, 3, 4, 5, 6, 7);
    const Wide q =
        g + Wide{cutIn[0], cutIn[0], cutIn[0], cutIn[0], cutIn[1], cutIn[1], cutIn[1], cutIn[1]} *
                (pens - g);
    Wide p[N + 1] = {q};  // Q, then the curve
#pragma GCC unroll 6
    for (uint32_t m = 0; m + 1 < N; ++m) {
      p[m + 1] =
          twice(cut.weight[m][0]) * q + twice(cut.weight[m][1]) * g + twice(cut.weight[m][2]) * e;
    }
    p[N] = e;
    LTRTrailSegment* next = out + written;
    storeSegment(next, __builtin_shufflevector(pens, q, 0, 1, 2, 3, 8, 9, 10, 11));
#pragma GCC unroll 6
    for (uint32_t i = 0; i < N; ++i) {
      storeSegment(next + 1 + i, __builtin_shufflevector(p[i], p[i + 1], 0, 1, 2, 3, 8, 9, 10, 11));
    }
    next += N + 1;
    storeSegment(next, __builtin_shufflevector(e, q, 0, 1, 2, 3, 12, 13, 14, 15));
#pragma GCC unroll 6
    for (uint32_t i = 0; i < N; ++i) {
      storeSegment(next + 1 + i,
                   __builtin_shufflevector(p[i], p[i + 1], 4, 5, 6, 7, 12, 13, 14, 15));
    }
    written += 2 * (N + 1);
    at = __builtin_shufflevector(e, e, 4, 5, 6, 7);
  }

  static Wide twice(const Vec4& v) {
    return __builtin_shufflevector(v, v, 0, 1, 2, 3, 0, 1, 2, 3);
  }
  static void storeSegment(LTRTrailSegment* out, const Wide& points) {
    std::memcpy(out, &points, sizeof points);
  }

  void line(Vec4 to) {
    store(out + written, at, to);
    written += to[1] > at[1];
    at = to;
  }
};

// The cuts of a stretch of up to `Most` corners of one chain. Each cut starts
// where the one before it ended (E of a corner is the pen of the next), a
// chain of dependent steps, but a corner's radius depends on its pen only when
// the pen comes in closer than the outgoing leg is long. So every corner is
// first given the radius of its outgoing leg, then all corners are worked out
// again, four at a time, from the ends that the last round gave, until a
// round changes nothing: those ends then follow one from another exactly as
// one corner after the other would give them. Every round makes at least the
// first corner it changes exact, and corners are drawn as soon as they are;
// after a few rounds the rest of the stretch is walked one corner at a time.
template <typename V>
class Stretch {
 public:
  static constexpr uint32_t Most = 256;

  explicit Stretch(const Cut& cut) : cut_(cut) {}

  // Corners 0 ... n - 1 at nodes[0 ... n - 1], each going on to the node
  // after it, drawn with `pen`.
  template <uint32_t N>
  void draw(const Vec4* nodes, uint32_t n, Pen<N>& pen) {
    settle<N>(nodes, n, pen.at);
    for (uint32_t j = 0; j < n; ++j) {
      if constexpr (Width == 8) {
        if (j + 1 < n && (smooth_[j] & smooth_[j + 1]) != 0) {
          pen.pair(nodes + j, cutIn_ + j, cutOut_ + j);
          ++j;
          continue;
        }
      }
      pen.corner(nodes[j], nodes[j + 1], cutIn_[j], cutOut_[j], smooth_[j] != 0);
    }
  }

 private:
  static constexpr int Rounds = 3;
  using M = decltype(V{} < V{});
  static constexpr uint32_t Width = sizeof(V) / sizeof(float);
  static constexpr uint32_t Room = Most + 2 * Width;

  template <uint32_t N>
  void settle(const Vec4* nodes, uint32_t n, Vec4 pen) {
    n_ = n;
    lay(nodes);
    for (int c = 0; c < 3; ++c) end_[0][c][0] = pen[c];
    guess();
    int from = 0;
    uint32_t start = 0;
    for (int round = 0; round < Rounds; ++round) {
      const uint32_t changed = refine<N>(from, start);
      from ^= 1;
      if (changed >= n_) return;
      start = changed & ~(Width - 1);
    }
    walk(from, start);
  }

  // x, y and z of nodes 0 ... n apart, then the last one again to a whole
  // number of lanes, so that the lanes past the end have no length.
  void lay(const Vec4* nodes) {
    uint32_t i = 0;
    for (; i + 4 <= n_ + 1; i += 4) {
      const Vec4 p[4] = {nodes[i], nodes[i + 1], nodes[i + 2], nodes[i + 3]};
      const Vec4 low01 = __builtin_shufflevector(p[0], p[1], 0, 4, 1, 5);
      const Vec4 low23 = __builtin_shufflevector(p[2], p[3], 0, 4, 1, 5);
      const Vec4 high01 = __builtin_shufflevector(p[0], p[1], 2, 6, 3, 7);
      const Vec4 high23 = __builtin_shufflevector(p[2], p[3], 2, 6, 3, 7);
      storeLanes(node_[0] + i, __builtin_shufflevector(low01, low23, 0, 1, 4, 5));
      storeLanes(node_[1] + i, __builtin_shufflevector(low01, low23, 2, 3, 6, 7));
      storeLanes(node_[2] + i, __builtin_shufflevector(high01, high23, 0, 1, 4, 5));
    }
    for (; i <= n_; ++i) {
      for (int c = 0; c < 3; ++c) node_[c][i] = nodes[i][c];
    }
    for (; i <= n_ + Width; ++i) {
      for (int c = 0; c < 3; ++c) node_[c][i] = node_[c][n_];
    }
  }

  struct Lanes {
    V c[3];
  };
  Lanes at(const float (&v)[3][Room], uint32_t i) const {
    return {{loadLanes<V>(v[0] + i), loadLanes<V>(v[1] + i), loadLanes<V>(v[2] + i)}};
  }

  // The lengths from nodes 0 ... n - 1 (or from the pens at `from`) to the
  // next node; a loop of its own, whose steps the processor can overlap.
  void legs(float* lengths, uint32_t start, const float (*from)[3][Room]) {
    for (uint32_t i = start; i < n_; i += Width) {
      const Lanes g = at(node_, i), h = from ? at(*from, i) : at(node_, i + 1);
      storeLanes(lengths + i, lengthOf(h.c[0] - g.c[0], h.c[1] - g.c[1], h.c[2] - g.c[2], cut_));
    }
  }

  // Every corner with the radius of its outgoing leg alone.
  void guess() {
    legs(out_, 0, nullptr);
    const V far = V{} + __builtin_inff();
    for (uint32_t i = 0; i < n_; i += Width) {
      const Lanes g = at(node_, i), h = at(node_, i + 1);
      const V out = loadLanes<V>(out_ + i);
      const V radius = radiusOf(far, out);
      const V cutOut = share(radius, out);
      storeLanes(radius_ + i, radius);
      storeLanes(cutOut_ + i, cutOut);
      for (int c = 0; c < 3; ++c) {
        storeLanes(end_[0][c] + i + 1, g.c[c] + cutOut * (h.c[c] - g.c[c]));
      }
    }
  }

  // Lanes whose corner is sure to rise in time at every step, so that its
  // steps need not be looked at one by one: the chamfer's two steps compared
  // here, and for the round corner, with Q, G and E rising by x and y, a
  // margin. Step m of the curve rises by about ((11 - 2m) x + (2m + 1) y) / 36
  // (the rounded weights give that to 1e-6, plus at most 1.25 u t, u = 2^-24,
  // t the time at E), and rounding moves a point by at most 3 u t: a rise of
  // min(11 x + y, x + 11 y) over 2^-15 t (512 u t) leaves twice the room.
  template <uint32_t N>
  static M smooth(const V& pen, const V& g, const V& cutIn, const V& e) {
    const V q = g + cutIn * (pen - g);
    if constexpr (N == 1) {
      return (q > pen) & (e > q);
    } else {
      const V x = g - q, y = e - g, margin = e * 0x1p-15f, zero{};
      return (q > pen) & (x >= zero) & (y >= zero) & (11.0f * x + y > margin) &
             (x + 11.0f * y > margin);
    }
  }

  // One round from corner `start` (a multiple of four) on, from the ends in
  // end_[from] into the other; gives the first corner whose radius changed, n
  // if none did. That corner and those before it are exact.
  template <uint32_t N>
  uint32_t refine(int from, uint32_t start) {
    const auto& pens = end_[from];
    auto& ends = end_[from ^ 1];
    for (int c = 0; c < 3; ++c) ends[c][start] = pens[c][start];
    legs(in_, start, &pens);
    uint32_t changed = n_;
    for (uint32_t i = start; i < n_; i += Width) {
      const V out = loadLanes<V>(out_ + i), in = loadLanes<V>(in_ + i);
      const V radius = radiusOf(in, out);
      const M moved = reinterpret_cast<M>(radius) != reinterpret_cast<M>(loadLanes<V>(radius_ + i));
      storeLanes(cutIn_ + i, share(radius, in));
      if (!anyLane(moved)) continue;  // the share of the outgoing leg stands too
      storeLanes(radius_ + i, radius);
      storeLanes(cutOut_ + i, share(radius, out));
      if (changed == n_) {
        int lane = 0;
        while (moved[lane] == 0) ++lane;
        changed = std::min(n_, i + lane);
      }
    }
    // Corners before `settled` are final: whether they rise is worked out
    // now; the ends from there on are needed for the next round.
    const uint32_t settled = changed < n_ ? changed & ~(Width - 1) : n_;
    for (uint32_t i = start; i < settled; i += Width) {
      const V g = loadLanes<V>(node_[1] + i);
      const V e = g + loadLanes<V>(cutOut_ + i) * (loadLanes<V>(node_[1] + i + 1) - g);
      const M rises = smooth<N>(loadLanes<V>(pens[1] + i), g, loadLanes<V>(cutIn_ + i), e);
      std::memcpy(smooth_ + i, &rises, sizeof rises);
    }
    if (changed == n_) return n_;
    for (uint32_t i = settled > start ? settled - Width : start; i < n_; i += Width) {
      const Lanes g = at(node_, i), h = at(node_, i + 1);
      const V cutOut = loadLanes<V>(cutOut_ + i);
      for (int c = 0; c < 3; ++c) storeLanes(ends[c] + i + 1, g.c[c] + cutOut * (h.c[c] - g.c[c]));
    }
    return changed;
  }

  // Corners `first` ... n - 1 one after another, from the ends in end_[at];
  // their steps are looked at one by one.
  void walk(int at, uint32_t first) {
    auto& e = end_[at];
    for (uint32_t i = first; i < n_; ++i) {
      smooth_[i] = 0;
      float g[3], d[3], pen[3];
      for (int c = 0; c < 3; ++c) {
        g[c] = node_[c][i];
        d[c] = node_[c][i + 1] - g[c];
        pen[c] = e[c][i] - g[c];
      }
      const float in = lengthOf(pen[0], pen[1], pen[2], cut_);
      const float radius = radiusOf(in, out_[i]);
      cutIn_[i] = share(radius, in);
      cutOut_[i] = share(radius, out_[i]);
      for (int c = 0; c < 3; ++c) e[c][i + 1] = g[c] + cutOut_[i] * d[c];
    }
  }

  const Cut& cut_;
  uint32_t n_ = 0;
  alignas(32) float node_[3][Room];
  alignas(32) float out_[Room];
  alignas(32) float in_[Room];
  alignas(32) float radius_[Room];
  alignas(32) float cutIn_[Room];
  alignas(32) float cutOut_[Room];
  alignas(32) int32_t smooth_[Room];   // all ones where every step rises
  alignas(32) float end_[2][3][Room];  // [i]: the end of corner i - 1, [0] the pen coming in
};

// Chamfered (N = 1) and rounded (N = 6) trails, chain after chain, in
// stretches.
template <uint32_t N, typename V>
uint64_t emitCuts(const Replay& r, LTRTrailSegment* out, const Cut& cut) {
  Stretch<V> stretch(cut);
  Pen<N> pen{cut, out, 0, {}};
  for (unsigned k = 0; k < 32; ++k) {
    const Vec4* chain = r.chain(k);
    const uint32_t last = r.length(k) - 1;
    pen.at = chain[0];
    for (uint32_t first = 1; first < last; first += Stretch<V>::Most) {
      stretch.draw(chain + first, std::min(Stretch<V>::Most, last - first), pen);
    }
    pen.line(chain[last]);
  }
  return pen.written;
}

// Corners four (V = Vec4) or eight (Wide) side by side; every call it makes
// is built into it, with the instructions of its own target.
template <typename V>
__attribute__((flatten)) uint64_t cutWith(const Replay& r, LTRTrailSegment* out, uint32_t steps,
                                          float height, float plies) {
  const Cut cut = makeCut(steps, height, plies);
  return steps == 1 ? emitCuts<1, V>(r, out, cut) : emitCuts<6, V>(r, out, cut);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define LUMITRACE_WIDE_CUTS 1
// Where the processor has AVX2: eight corners to a register, and the same
// operations in the shorter instructions that it has.
__attribute__((target("avx2"), flatten)) uint64_t wideCuts(const Replay& r, LTRTrailSegment* out,
                                                           uint32_t steps, float height,
                                                           float plies) {
  return cutWith<Wide>(r, out, steps, height, plies);
}
#endif

std::atomic<bool> fourLanesOnly{false};

uint64_t emitCuts(const Replay& r, LTRTrailSegment* out, uint32_t steps, float height,
                  float plies) {
#ifdef LUMITRACE_WIDE_CUTS
  if (__builtin_cpu_supports("avx2") && !fourLanesOnly.load(std::memory_order_relaxed)) {
    return wideCuts(r, out, steps, height, plies);
  }
#endif
  return cutWith<Vec4>(r, out, steps, height, plies);
}

}  // namespace

void ltr::useCutLanes(CutLanes lanes) {
  fourLanesOnly.store(lanes == CutLanes::Four, std::memory_order_relaxed);
}

// One pass over the plies builds every piece's chain of nodes; one pass over
// the chains writes the segments of the chosen shape.
extern "C" LTRPath LTRMakePath(const void* moves, uint64_t count, uint32_t shape, float height) {
  const LTRPath none{nullptr, 0};
  if (moves == nullptr || count == 0 || count > MaxPlies) return none;
  if (!(height > 0.0f) || std::isinf(height) || shape > 3) return none;

  Replay r;
  r.shape = shape;
  r.stride = static_cast<uint32_t>(shape == 1 ? 2 * count + 1 : count + 1);
  r.points = static_cast<Vec4*>(std::malloc(32 * r.stride * sizeof(Vec4)));
  if (r.points == nullptr) return none;
  setUp(r);
  if (!replay(r, static_cast<const unsigned char*>(moves), count)) {
    std::free(r.points);
    return none;
  }

  const uint64_t perNode = shape < 2 ? 1 : shape == 2 ? 2 : 7;
  auto* out =
      static_cast<LTRTrailSegment*>(std::malloc(r.used() * perNode * sizeof(LTRTrailSegment)));
  if (out == nullptr) {
    std::free(r.points);
    return none;
  }
  uint64_t written = 0;
  if (shape < 2) {
    written = emitSteps(r, out);
  } else {
    written = emitCuts(r, out, shape == 2 ? 1 : 6, height, static_cast<float>(count));
  }
  std::free(r.points);
  return {out, written};
}
