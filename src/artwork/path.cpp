#include "artwork/path.hpp"

#include <algorithm>
#include <array>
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

struct Node {
  Vec4 point;
  uint32_t next;  // the piece's next node; 0 for none
  uint32_t unused[3];
};
static_assert(sizeof(Node) == 32);

using ltr::MaxPlies;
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
  float tailTime[32];  // time of each tail node
  uint32_t nodes[32];  // nodes in each chain
};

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
  // A ply adds at most four nodes plus one per capture, and captures and
  // closing nodes together never exceed 32, so the pool cannot run out.
  assert(r.used < r.capacity);
  const uint32_t n = r.used++;
  r.pool[n].point = squarePoint(square, time, identity);
  r.pool[n].next = 0;
  r.pool[r.tail[identity]].next = n;
  r.tail[identity] = n;
  r.tailTime[identity] = time;
  ++r.nodes[identity];
}

void setUp(Replay& r) {
  for (int8_t& s : r.board) s = Empty;
  for (unsigned k = 0; k < 32; ++k) {
    const unsigned square = k < 16 ? k : k + 32;
    r.board[square] = static_cast<int8_t>(k);
    r.tail[k] = k;
    r.tailTime[k] = 0;
    r.nodes[k] = 1;
    r.pool[k].point = squarePoint(square, 0.0f, k);
    r.pool[k].next = 0;
  }
  r.used = 32;
}

// Moves identity `p` (-1 when the square was empty) from `a` to `b` during
// the ply that ends at time `end`; the knight flag bends the move into an L
// in the piece-aware shape. Squares are 0 ... 63 wherever they come from.
// Inlined: it runs once or twice a ply.
__attribute__((always_inline)) inline bool move(Replay& r, int p, unsigned a, unsigned b, float end,
                                                bool knight) {
  if (p < 0 || r.board[a] != p || r.board[b] != Empty) return false;
  const auto identity = static_cast<unsigned>(p);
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
  r.board[b] = static_cast<int8_t>(p);
  return true;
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
  return move(r, r.board[rookFrom], rookFrom, rookTo, end, false);
}

bool play(Replay& r, const ltr::MoveWord w, float end) {
  if (w.kind() > 5 || w.special() > 6 || w.captured() > ltr::NoCapture) return false;
  if (r.board[w.from()] != static_cast<int>(w.piece())) return false;
  if (w.captured() != ltr::NoCapture && !capture(r, w, end)) return false;
  if (w.special() == static_cast<unsigned>(ltr::Special::Castling) && !castle(r, w, end)) {
    return false;
  }
  const bool knight = w.kind() == static_cast<unsigned>(ltr::PieceKind::Knight);
  return move(r, static_cast<int>(w.piece()), w.from(), w.to(), end, knight);
}

// The plies read as little-endian words, whatever the alignment of `moves`.
bool replay(Replay& r, const unsigned char* moves, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) {
    const unsigned char* b = moves + 4 * i;
    const uint32_t bits = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                          static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
    if (!play(r, ltr::MoveWord{bits}, static_cast<float>(i + 1))) return false;
  }
  const float end = static_cast<float>(count);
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

// Follows the 32 chains side by side, so that the loads of one overlap the
// work on the others, handing `visit` each node's point, the point before it
// (none for a starting node), its place among all nodes in chain order
// (identity 0 first) and its identity.
template <typename Visit>
void followChains(const Replay& r, Visit visit) {
  struct Walk {
    uint32_t node, place, identity;
    Vec4 before;
  };
  Walk walks[32];
  uint32_t place = 0;
  for (uint32_t k = 0; k < 32; ++k) {
    walks[k] = {k, place, k, r.pool[k].point};
    place += r.nodes[k];
  }
  for (uint32_t active = 32; active > 0;) {
    for (uint32_t i = 0; i < active;) {
      Walk& w = walks[i];
      const Node& node = r.pool[w.node];
      visit(node.point, w.node < 32 ? nullptr : &w.before, w.place++, w.identity);
      w.before = node.point;
      w.node = node.next;
      if (w.node == 0) {
        w = walks[--active];
      } else {
        ++i;
      }
    }
  }
}

// Straight and piece-aware trails draw every step of a chain. Times rise
// strictly along a chain, so every step is written: the chain of identity k
// whose nodes take places b ... b + L - 1 fills segments b - k ... b - k + L - 2.
uint64_t emitSteps(const Replay& r, LTRTrailSegment* out) {
  followChains(r, [out](Vec4 point, const Vec4* before, uint32_t place, uint32_t k) {
    if (before) store(out + (place - k - 1), *before, point);
  });
  return r.used - 32;
}

// A node in chain order, with r / l_in and r / l_out of the corner it makes.
struct Corner {
  Vec4 point;
  float cutIn, cutOut;
  uint32_t unused[2];
};
static_assert(sizeof(Corner) == sizeof(LTRTrailSegment));

struct Cut {
  float weight[6][3];  // Bezier weights of Q, G and E at a = m / N
  float height;
  float plies;
};

Cut makeCut(uint32_t steps, float height, float plies) {
  Cut c{{}, height, plies};
  for (uint32_t m = 1; m <= steps; ++m) {
    const float a = static_cast<float>(m) / static_cast<float>(steps);
    c.weight[m - 1][0] = (1.0f - a) * (1.0f - a);
    c.weight[m - 1][1] = 2.0f * a * (1.0f - a);
    c.weight[m - 1][2] = a * a;
  }
  return c;
}

// The x, y and z of four points, a point a lane.
struct Lanes {
  Vec4 x, y, z;
};

Lanes transpose(const Vec4 (&p)[4]) {
  const Vec4 low01 = __builtin_shufflevector(p[0], p[1], 0, 4, 1, 5);
  const Vec4 low23 = __builtin_shufflevector(p[2], p[3], 0, 4, 1, 5);
  const Vec4 high01 = __builtin_shufflevector(p[0], p[1], 2, 6, 3, 7);
  const Vec4 high23 = __builtin_shufflevector(p[2], p[3], 2, 6, 3, 7);
  return {__builtin_shufflevector(low01, low23, 0, 1, 4, 5),
          __builtin_shufflevector(low01, low23, 2, 3, 6, 7),
          __builtin_shufflevector(high01, high23, 0, 1, 4, 5)};
}

Vec4 select(Int4 condition, Vec4 yes, Vec4 no) {
  return reinterpret_cast<Vec4>((condition & reinterpret_cast<Int4>(yes)) |
                                (~condition & reinterpret_cast<Int4>(no)));
}

// Square roots lane by lane; built without errno, this is one instruction.
Vec4 root(Vec4 v) {
  for (int i = 0; i < 4; ++i) v[i] = std::sqrt(v[i]);
  return v;
}

// Four corners at once: r / l_in and r / l_out, and E, where each cut ends.
// Lengths weigh time against distance, plies stretched to `height` units. A
// zero length (time weighed down to nothing) leaves the corner whole rather
// than making it NaN.
struct Corners4 {
  Vec4 in, out;
  Lanes end;
};

Corners4 measure4(const Lanes& pen, const Lanes& g, const Lanes& h, const Cut& cut) {
  auto length = [&cut](Vec4 dx, Vec4 dy, Vec4 dz) {
    const Vec4 t = dy * cut.height / cut.plies;
    return root(dx * dx + t * t + dz * dz);
  };
  const Vec4 in = length(pen.x - g.x, pen.y - g.y, pen.z - g.z);
  const Vec4 out = length(h.x - g.x, h.y - g.y, h.z - g.z);
  const Vec4 scaled = 0.4f * select(out < in, out, in);
  const Vec4 most = Vec4{} + 0.32f;
  const Vec4 radius = select(most < scaled, most, scaled);
  const Vec4 zero{};
  Corners4 c;
  c.in = select(in > zero, radius / in, zero);
  c.out = select(out > zero, radius / out, zero);
  c.end = {g.x + c.out * (h.x - g.x), g.y + c.out * (h.y - g.y), g.z + c.out * (h.z - g.z)};
  return c;
}

// Finds the factors of every corner. Each cut starts where the one before it
// ended, a long chain of dependent steps, so eight chains run side by side,
// a lane each, longest first.
class CornerLanes {
 public:
  static constexpr int Width = 8;

  CornerLanes(const Replay& r, Corner* corners, const Cut& cut) : corners_(corners), cut_(cut) {
    uint32_t place = 0;
    for (uint32_t k = 0; k < 32; ++k) {
      if (r.nodes[k] > 2) chains_[chainCount_++] = {place, place + r.nodes[k] - 1};
      place += r.nodes[k];
    }
    std::sort(chains_, chains_ + chainCount_,
              [](const Chain& a, const Chain& b) { return a.last - a.first > b.last - b.first; });
  }

  void run() {
    for (int lane = 0; lane < Width; ++lane) take(lane);
    while (live_ != 0) {
      for (int group = 0; group < Width / 4; ++group) {
        if ((live_ >> (4 * group) & 15) != 0) step(group);
      }
    }
  }

 private:
  struct Chain {
    uint32_t first, last;  // places of its first and last node in chain order
  };

  // Starts the next chain in `lane`, or leaves the lane idle.
  void take(int lane) {
    if (taken_ == chainCount_) {
      live_ &= ~(1u << lane);
      at_[lane] = chains_[0].first;  // an idle lane reads and writes nothing of its own
      return;
    }
    const Chain c = chains_[taken_++];
    at_[lane] = c.first + 1;
    last_[lane] = c.last;
    const Vec4 start = corners_[c.first].point;
    pen_[lane / 4].x[lane % 4] = start[0];
    pen_[lane / 4].y[lane % 4] = start[1];
    pen_[lane / 4].z[lane % 4] = start[2];
    live_ |= 1u << lane;
  }

  void step(int group) {
    const uint32_t* at = at_ + 4 * group;
    const Vec4 g[4] = {corners_[at[0]].point, corners_[at[1]].point, corners_[at[2]].point,
                       corners_[at[3]].point};
    const Vec4 h[4] = {corners_[at[0] + 1].point, corners_[at[1] + 1].point,
                       corners_[at[2] + 1].point, corners_[at[3] + 1].point};
    const Corners4 c = measure4(pen_[group], transpose(g), transpose(h), cut_);
    pen_[group] = c.end;
    for (int i = 0; i < 4; ++i) {
      const int lane = 4 * group + i;
      if ((live_ >> lane & 1) == 0) continue;
      corners_[at_[lane]].cutIn = c.in[i];
      corners_[at_[lane]].cutOut = c.out[i];
      if (++at_[lane] == last_[lane]) take(lane);
    }
  }

  Corner* corners_;
  const Cut& cut_;
  Chain chains_[32];
  uint32_t chainCount_ = 0;
  uint32_t taken_ = 0;
  uint32_t live_ = 0;
  uint32_t at_[Width];    // the corner each lane works on
  uint32_t last_[Width];  // the end of its chain
  Lanes pen_[Width / 4];
};

// The lanes x, y, z of `v` with `identity` in w: every point of a chain
// carries the identity of its pen.
inline Vec4 withIdentity(Vec4 v, Int4 identity) {
  const Int4 xyz = {-1, -1, -1, 0};
  return reinterpret_cast<Vec4>((reinterpret_cast<Int4>(v) & xyz) | identity);
}

// Chamfered (N = 1) and rounded (N = 6) trails, chain after chain. A segment
// is counted only when it rises in time, the pen moving on either way; it is
// stored first, which stays inside the room that the chain has.
template <uint32_t N>
uint64_t emitCuts(const Replay& r, const Corner* corners, LTRTrailSegment* out, const Cut& cut) {
  Vec4 w[N][3];  // the Bezier weights, in every lane
  for (uint32_t m = 0; m < N; ++m) {
    for (int i = 0; i < 3; ++i) w[m][i] = Vec4{} + cut.weight[m][i];
  }
  uint64_t written = 0;
  for (uint32_t k = 0; k < 32; ++k) {
    const Int4 identity = reinterpret_cast<Int4>(Vec4{0, 0, 0, static_cast<float>(k)});
    const Corner* chain = corners;
    const uint32_t last = r.nodes[k] - 1;
    corners += r.nodes[k];
    Vec4 pen = chain[0].point;
    for (uint32_t j = 1; j < last; ++j) {
      const Vec4 g = withIdentity(chain[j].point, Int4{});
      const Vec4 h = withIdentity(chain[j + 1].point, Int4{});
      const Vec4 q = g + chain[j].cutIn * (withIdentity(pen, Int4{}) - g);
      const Vec4 e = g + chain[j].cutOut * (h - g);
      Vec4 p[N + 2] = {pen, withIdentity(q, identity)};  // pen, Q, then the curve
#pragma GCC unroll 6
      for (uint32_t m = 0; m < N; ++m) {
        const Vec4 b = w[m][0] * q + w[m][1] * g + w[m][2] * e;
        p[m + 2] = reinterpret_cast<Vec4>(reinterpret_cast<Int4>(b) | identity);
      }
      Int4 rising = p[1] > p[0];
#pragma GCC unroll 6
      for (uint32_t i = 1; i <= N; ++i) rising &= p[i + 1] > p[i];
      if (rising[1]) {  // the usual case: every step rises in time
#pragma GCC unroll 7
        for (uint32_t i = 0; i <= N; ++i) store(out + written + i, p[i], p[i + 1]);
        written += N + 1;
      } else {
        for (uint32_t i = 0; i <= N; ++i) {
          store(out + written, p[i], p[i + 1]);
          written += p[i + 1][1] > p[i][1];
        }
      }
      // The curve's last point, (0 Q + 0 G) + 1 E, is E itself bit for bit:
      // no coordinate of E is -0 (x and z of a square are never 0, times are
      // positive), so the next corner need not wait for this one's Q.
      pen = withIdentity(e, identity);
    }
    store(out + written, pen, chain[last].point);
    written += chain[last].point[1] > pen[1];
  }
  return written;
}

// Chamfered and rounded trails. The nodes are first laid out in chain order
// in the last `used` slots of the output buffer; the segments, written from
// its start, never reach a node not yet read, since a chain of L nodes has
// (N + 1) L slots and stores at most (N + 1) (L - 2) + 1 segments.
uint64_t emitCut(const Replay& r, LTRTrailSegment* out, uint32_t steps, float height, float plies) {
  auto* corners = reinterpret_cast<Corner*>(out + steps * r.used);
  const Cut cut = makeCut(steps, height, plies);
  followChains(r, [corners](Vec4 point, const Vec4*, uint32_t place, uint32_t) {
    corners[place].point = point;
  });
  CornerLanes(r, corners, cut).run();
  return steps == 1 ? emitCuts<1>(r, corners, out, cut) : emitCuts<6>(r, corners, out, cut);
}

}  // namespace

// One pass over the plies builds every piece's chain of nodes in the pool;
// one pass over the nodes writes the segments of the chosen shape.
extern "C" LTRPath LTRMakePath(const void* moves, uint64_t count, uint32_t shape, float height) {
  const LTRPath none{nullptr, 0};
  if (moves == nullptr || count == 0 || count > MaxPlies) return none;
  if (!(height > 0.0f) || std::isinf(height) || shape > 3) return none;

  Replay r;
  r.shape = shape;
  r.capacity = static_cast<uint32_t>(4 * count + 64);
  r.pool = static_cast<Node*>(std::malloc(r.capacity * sizeof(Node)));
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
  const uint64_t written =
      shape < 2 ? emitSteps(r, out)
                : emitCut(r, out, shape == 2 ? 1 : 6, height, static_cast<float>(count));
  std::free(r.pool);
  return {out, written};
}
