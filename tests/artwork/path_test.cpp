/*
 * Drives LTRMakePath with hand-built and generated games and checks the trail segments it returns,
 * as well as the input it must refuse. Moves are packed into 32-bit words, makePath copies the C
 * result into a vector, and Trails::of picks out one piece's segments. A piece goes by an identity
 * from 0 to 31 carried in w, while y is time in plies and x and z are the place on the board.
 * Straight trails are compared with literal coordinates, cut ones with cutPlainly, which works
 * them out again from the uncut nodes.
 */
#include "artwork/path.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <ostream>
#include <string_view>
#include <utility>
#include <vector>

#include "support/games.hpp"
#include "support/random_game.hpp"

// The comparison is exact, with no tolerance. These operators and the printers below stay at
// global scope with the C types, because std::vector and GoogleTest find them by
// argument-dependent lookup and would miss them in the unnamed namespace.
bool operator==(const LTRTrailPoint& a, const LTRTrailPoint& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}
bool operator==(const LTRTrailSegment& a, const LTRTrailSegment& b) {
  return a.p0 == b.p0 && a.p1 == b.p1;
}
void PrintTo(const LTRTrailPoint& p, std::ostream* os) {
  *os << "(" << p.x << ", " << p.y << ", " << p.z << ", " << p.w << ")";
}
void PrintTo(const LTRTrailSegment& s, std::ostream* os) {
  PrintTo(s.p0, os);
  *os << " -> ";
  PrintTo(s.p1, os);
}

namespace {

using ltr::MoveWord;
using Words = std::vector<std::uint32_t>;
using Segments = std::vector<LTRTrailSegment>;

constexpr std::uint32_t Straight = 0, PieceAware = 1, Chamfer = 2, Rounded = 3;

// Squares count from a1 = 0 along the rank, so g1 is 6 and f3 is 5 + 8 * 2 = 21. The caller must
// pass a file from a to h and a rank from 1 to 8.
constexpr unsigned sq(std::string_view name) {
  return static_cast<unsigned>(name[0] - 'a') + 8 * static_cast<unsigned>(name[1] - '1');
}

std::uint32_t word(std::string_view from, std::string_view to, unsigned piece, unsigned kind,
                   unsigned captured = ltr::NoCapture, unsigned special = 0) {
  // Any number: the tests hand LTRMakePath specials no move has, too.
  return MoveWord::make(sq(from), sq(to), piece, kind, captured, static_cast<ltr::Special>(special))
      .bits;
}

struct Trails {
  bool made = false;
  Segments segments;

  Segments of(unsigned identity) const {
    Segments out;
    for (const auto& s : segments) {
      if (s.p0.w == static_cast<float>(identity)) out.push_back(s);
    }
    return out;
  }
};

Trails makePath(const Words& moves, std::uint32_t shape, float height = 10) {
  const LTRPath path = LTRMakePath(moves.data(), moves.size(), shape, height);
  Trails t;
  t.made = path.segments != nullptr;
  // Copying before the buffer is released lets a test leave early from an assertion without
  // leaking it. A refused call leaves made false and segments empty, and freeing its null pointer
  // does nothing.
  if (t.made) t.segments.assign(path.segments, path.segments + path.count);
  std::free(path.segments);
  return t;
}

LTRTrailPoint at(std::string_view square, float time, unsigned identity) {
  const unsigned s = sq(square);
  // The board is centred on the origin with squares one unit wide: g3 gives x = 6 - 3.5 = 2.5 and
  // z = 2 - 3.5 = -1.5. Time stays in plies, not scaled by the height.
  return {static_cast<float>(s % 8) - 3.5f, time, static_cast<float>(s / 8) - 3.5f,
          static_cast<float>(identity)};
}

unsigned startSquare(unsigned identity) {
  // Identities 0 to 15 start on squares 0 to 15 and the rest on squares 48 to 63, so 16 starts on
  // a7 and 28 on e8.
  return identity < 16 ? identity : identity + 32;
}

LTRTrailSegment standing(unsigned identity, float from, float to) {
  const unsigned s = startSquare(identity);
  const float x = static_cast<float>(s % 8) - 3.5f, z = static_cast<float>(s / 8) - 3.5f;
  const auto w = static_cast<float>(identity);
  return {{x, from, z, w}, {x, to, z, w}};
}

// Clears f1 and g1 so that white may castle on the king's side as ply 7.
Words clearKingSide() {
  return {word("g1", "f3", 6, 1),  word("a7", "a6", 16, 0), word("e2", "e3", 12, 0),
          word("a6", "a5", 16, 0), word("f1", "e2", 5, 2),  word("a5", "a4", 16, 0)};
}

// Clears c8 and d8 (b8 keeps its knight) so that black may castle long as ply 8.
Words clearQueenSide() {
  return {word("a2", "a3", 8, 0),  word("d7", "d6", 19, 0), word("a3", "a4", 8, 0),
          word("c8", "e6", 26, 2), word("a4", "a5", 8, 0),  word("d8", "d7", 27, 4),
          word("h2", "h3", 15, 0)};
}

Words plus(Words moves, std::initializer_list<std::uint32_t> more) {
  moves.insert(moves.end(), more);
  return moves;
}

// Ready-packed words, which do not go through MoveWord::make. The lowest six bits hold the origin
// and the next six the destination: 0x546 is 21 * 64 + 6, from g1 to f3.
constexpr std::uint32_t KnightG1F3 = 0x02026546u;
constexpr std::uint32_t WhiteShortCastle = 0x060A4184u;
constexpr std::uint32_t BlackLongCastle = 0x060BCEBCu;

TEST(MakePath, OnePlyStandsEveryPieceButTheMover) {
  // Two-node chains are never rounded, so the cutting shapes agree with Straight.
  for (std::uint32_t shape : {Straight, Chamfer, Rounded}) {
    SCOPED_TRACE(shape);
    const Trails t = makePath({KnightG1F3}, shape);
    ASSERT_TRUE(t.made);
    ASSERT_EQ(t.segments.size(), 32u);
    for (unsigned k = 0; k < 32; ++k) {
      const LTRTrailSegment expected =
          k == 6 ? LTRTrailSegment{at("g1", 0, 6), at("f3", 1, 6)} : standing(k, 0, 1);
      EXPECT_EQ(t.segments[k], expected) << "identity " << k;
    }
  }
}

TEST(MakePath, PieceAwareKnightBendsAtTheEndOfTheLongLeg) {
  const Trails one = makePath({KnightG1F3}, PieceAware);
  ASSERT_TRUE(one.made);
  ASSERT_EQ(one.segments.size(), 33u);
  // The long leg covers two of the three squares walked, so the corner falls at 2/3 of the ply:
  // two ranks up to g3, then one file across to f3. The extra segment pushes identity 7 to index
  // 8.
  const LTRTrailPoint g3{2.5f, 0.6666667f, -1.5f, 6};
  EXPECT_EQ(one.segments[6], (LTRTrailSegment{at("g1", 0, 6), g3}));
  EXPECT_EQ(one.segments[7], (LTRTrailSegment{g3, at("f3", 1, 6)}));
  EXPECT_EQ(one.segments[8], standing(7, 0, 1));

  // Files two apart: the corner keeps the rank it left. The knight first moves
  // in ply 3, so it stands on g1 until time 2; the pawn of ply 1 has no rest.
  const Trails late = makePath(
      {word("e2", "e4", 12, 0), word("a7", "a6", 16, 0), word("g1", "e2", 6, 1)}, PieceAware);
  ASSERT_TRUE(late.made);
  const float corner = 2.0f + 0.6666667f;
  EXPECT_EQ(late.of(6), (Segments{{at("g1", 0, 6), at("g1", 2, 6)},
                                  {at("g1", 2, 6), at("e1", corner, 6)},
                                  {at("e1", corner, 6), at("e2", 3, 6)}}));
  EXPECT_EQ(late.of(12),
            (Segments{{at("e2", 0, 12), at("e4", 1, 12)}, {at("e4", 1, 12), at("e4", 3, 12)}}));
  // Other kinds never bend.
  EXPECT_EQ(late.of(16).size(), 3u);
}

TEST(MakePath, CastlingMovesTheRookThenTheKingInOnePly) {
  // Six plies of preparation make castling ply 7, so both pieces rest until time 6 and arrive at
  // 7. The word names the king's squares; the rook's way from h1 to f1 has to follow from them.
  const Trails shortSide = makePath(plus(clearKingSide(), {WhiteShortCastle}), Straight);
  ASSERT_TRUE(shortSide.made);
  EXPECT_EQ(shortSide.of(7),
            (Segments{{at("h1", 0, 7), at("h1", 6, 7)}, {at("h1", 6, 7), at("f1", 7, 7)}}));
  EXPECT_EQ(shortSide.of(4),
            (Segments{{at("e1", 0, 4), at("e1", 6, 4)}, {at("e1", 6, 4), at("g1", 7, 4)}}));

  const Trails longSide = makePath(plus(clearQueenSide(), {BlackLongCastle}), Straight);
  ASSERT_TRUE(longSide.made);
  EXPECT_EQ(longSide.of(24),
            (Segments{{at("a8", 0, 24), at("a8", 7, 24)}, {at("a8", 7, 24), at("d8", 8, 24)}}));
  EXPECT_EQ(longSide.of(28),
            (Segments{{at("e8", 0, 28), at("e8", 7, 28)}, {at("e8", 7, 28), at("c8", 8, 28)}}));
  EXPECT_EQ(longSide.of(25), (Segments{standing(25, 0, 8)}));  // b8 is not looked at
}

TEST(MakePath, EnPassantTakesThePawnBesideTheLandingSquare) {
  const Trails white =
      makePath({word("e2", "e4", 12, 0), word("a7", "a6", 16, 0), word("e4", "e5", 12, 0),
                word("d7", "d5", 19, 0), word("e5", "d6", 12, 0, 19, 2)},
               Straight);
  ASSERT_TRUE(white.made);
  // The victim stands on d5 while the capturing pawn lands on d6, so its trail must end on d5 at
  // time 5, the end of the capturing ply.
  EXPECT_EQ(white.of(19), (Segments{{at("d7", 0, 19), at("d7", 3, 19)},
                                    {at("d7", 3, 19), at("d5", 4, 19)},
                                    {at("d5", 4, 19), at("d5", 5, 19)}}));
  EXPECT_EQ(white.of(12).back(), (LTRTrailSegment{at("e5", 4, 12), at("d6", 5, 12)}));

  const Trails black =
      makePath({word("a2", "a3", 8, 0), word("d7", "d5", 19, 0), word("a3", "a4", 8, 0),
                word("d5", "d4", 19, 0), word("e2", "e4", 12, 0), word("d4", "e3", 19, 0, 12, 2)},
               Straight);
  ASSERT_TRUE(black.made);
  EXPECT_EQ(black.of(12), (Segments{{at("e2", 0, 12), at("e2", 4, 12)},
                                    {at("e2", 4, 12), at("e4", 5, 12)},
                                    {at("e4", 5, 12), at("e4", 6, 12)}}));
}

// A white queen that takes twelve black pieces in twelve plies (turn order is
// not examined): 20 pieces survive, and the queen already stands at the top.
Words queenFeast() {
  Words moves;
  unsigned from = sq("d1");
  for (unsigned victim = 16; victim < 28; ++victim) {
    // Each capture starts where the last one ended, so the queen has no rest between plies. Hops
    // such as d1 to a7 are no queen's moves; the test relies on the replay not checking how a
    // piece moves.
    moves.push_back(MoveWord::make(from, startSquare(victim), 3, 4, victim).bits);
    from = startSquare(victim);
  }
  return moves;
}

TEST(MakePath, CapturedTrailsEndAtTheirCaptureAndSurvivorsReachTheTop) {
  const Trails t = makePath(queenFeast(), Straight);
  ASSERT_TRUE(t.made);
  for (unsigned victim = 16; victim < 28; ++victim) {
    EXPECT_EQ(t.of(victim), (Segments{standing(victim, 0, static_cast<float>(victim - 15))}));
  }
  EXPECT_EQ(t.of(3).size(), 12u);
  EXPECT_EQ(t.of(3).back().p1, at("d8", 12, 3));
  unsigned closing = 0;
  for (const auto& s : t.segments) {
    // Victim 27 falls in ply 12, so its resting segment also ends at time 12. Without this
    // exclusion the count would be 20, not the 19 survivors other than the queen.
    const bool victim = s.p0.w >= 16 && s.p0.w < 28;
    if (!victim && s.p1.y == 12 && s.p0.x == s.p1.x && s.p0.z == s.p1.z) ++closing;
  }
  EXPECT_EQ(closing, 19u);
  EXPECT_EQ(t.segments.size(), 12u + 12u + 19u);
}

template <typename Real>
struct Point {
  Real x, y, z, w;
  Point operator+(Point o) const { return {x + o.x, y + o.y, z + o.z, w + o.w}; }
  Point operator-(Point o) const { return {x - o.x, y - o.y, z - o.z, w - o.w}; }
};
template <typename Real>
Point<Real> operator*(Real f, Point<Real> p) {
  return {f * p.x, f * p.y, f * p.z, f * p.w};
}

template <typename Real>
using Cuts = std::vector<std::array<Point<Real>, 2>>;

// Every inner corner of `chain` cut the plain way, one corner after another,
// with `steps` Bezier steps, in `Real`.
template <typename Real>
Cuts<Real> cutPlainly(const std::vector<Point<Real>>& chain, int steps, Real height, Real plies) {
  // Time is weighed as the height spread over the whole game, which makes it comparable with board
  // units. With height 2.5 and 4 plies, a rest of one ply has length 0.625.
  auto length = [&](Point<Real> d) {
    const Real t = d.y * height / plies;
    return std::sqrt(d.x * d.x + t * t + d.z * d.z);
  };
  Cuts<Real> out;
  Point<Real> pen = chain[0];
  auto lineTo = [&](Point<Real> to) {
    // Blending points can round w away from the whole identity, so it is taken from the pen. A
    // step that does not rise in time gives no segment, but the pen moves all the same, because
    // the next length is measured from it.
    to.w = pen.w;
    if (to.y > pen.y) out.push_back({pen, to});
    pen = to;
  };
  for (std::size_t i = 1; i < chain.size(); ++i) {
    const Point<Real> g = chain[i];
    if (i + 1 == chain.size()) {
      lineTo(g);
      break;
    }
    const Point<Real> h = chain[i + 1];
    // The incoming leg starts at the pen, where the previous cut ended, and not at the previous
    // node. The corners must therefore be cut in order.
    const Real in = length(pen - g), out = length(h - g);
    // A cut takes at most 0.4 of the shorter leg, which keeps the cuts at both ends of a leg
    // apart, and at most 0.32 units. A shorter leg of 0.625 gives 0.25; one of 2.5 would give 1.0
    // and is capped at 0.32.
    const Real r = std::min(Real(0.4) * std::min(in, out), Real(0.32));
    // A leg can measure zero: at height 1e-30 the squared time term underflows in float, and a
    // piece at rest covers no other distance. The test for > 0 then keeps 0 / 0 from making the
    // point NaN.
    const Point<Real> q = g + (in > 0 ? r / in : 0) * (pen - g);
    const Point<Real> e = g + (out > 0 ? r / out : 0) * (h - g);
    lineTo(q);
    for (int m = 1; m <= steps; ++m) {
      const Real a = static_cast<Real>(m) / static_cast<Real>(steps);
      // These are quadratic Bezier weights with the corner as control point. With a single step a
      // is 1 and the weights are 0, 0 and 1, a straight line from q to e, so the chamfer needs no
      // code of its own.
      const Real wq = (1 - a) * (1 - a), wg = 2 * a * (1 - a), we = a * a;
      lineTo(wq * q + wg * g + we * e);
    }
  }
  return out;
}

Point<double> node(std::string_view square, double time, unsigned identity) {
  const LTRTrailPoint p = at(square, static_cast<float>(time), identity);
  return {p.x, p.y, p.z, p.w};
}

TEST(MakePath, ChamferAndRoundedCutEveryCornerOfAChain) {
  // Knights out and back: g1 f3 f3 g1 g1 and g8 g8 f6 f6 g8, three corners
  // each; cut here in double.
  const std::vector<Point<double>> white{node("g1", 0, 6), node("f3", 1, 6), node("f3", 2, 6),
                                         node("g1", 3, 6), node("g1", 4, 6)};
  const std::vector<Point<double>> black{node("g8", 0, 30), node("g8", 1, 30), node("f6", 2, 30),
                                         node("f6", 3, 30), node("g8", 4, 30)};
  for (std::uint32_t shape : {Chamfer, Rounded}) {
    for (float height : {10.0f, 2.5f, 40.0f}) {
      SCOPED_TRACE(testing::Message() << "shape " << shape << " height " << height);
      const Trails t = makePath(ltr::test::knightShuffle(4), shape, height);
      ASSERT_TRUE(t.made);
      std::size_t cut = 0;
      for (auto [identity, chain] : {std::pair{6u, white}, std::pair{30u, black}}) {
        // A corner gives one line up to the cut plus its steps, and the chain ends with one more
        // line: 3 * 2 + 1 = 7 segments for the chamfer, 3 * 7 + 1 = 22 for the rounded shape.
        const auto expected = cutPlainly(chain, shape == Chamfer ? 1 : 6, double(height), 4.0);
        const Segments got = t.of(identity);
        ASSERT_EQ(got.size(), expected.size());
        cut += got.size();
        for (std::size_t i = 0; i < got.size(); ++i) {
          const LTRTrailPoint* ends[2] = {&got[i].p0, &got[i].p1};
          for (int e = 0; e < 2; ++e) {
            EXPECT_NEAR(ends[e]->x, expected[i][e].x, 2e-6) << "segment " << i;
            EXPECT_NEAR(ends[e]->y, expected[i][e].y, 2e-6) << "segment " << i;
            EXPECT_NEAR(ends[e]->z, expected[i][e].z, 2e-6) << "segment " << i;
            EXPECT_EQ(ends[e]->w, static_cast<float>(identity));
          }
        }
      }
      EXPECT_EQ(t.segments.size(), 30 + cut);
      EXPECT_EQ(t.of(0), (Segments{standing(0, 0, 4)}));
    }
  }
}

// The chains of nodes that a straight replay draws, identity by identity.
std::vector<std::vector<Point<float>>> chainsOf(const Trails& straight) {
  std::vector<std::vector<Point<float>>> chains(32);
  auto point = [](const LTRTrailPoint& p) { return Point<float>{p.x, p.y, p.z, p.w}; };
  for (const auto& s : straight.segments) {
    auto& chain = chains[static_cast<unsigned>(s.p0.w)];
    // Only the first segment adds its start; this relies on each later one beginning where the
    // last ended. No chain may stay empty, since cutPlainly reads chain[0].
    if (chain.empty()) chain.push_back(point(s.p0));
    chain.push_back(point(s.p1));
  }
  return chains;
}

// A rook that moves every ply (the replay does not ask whose turn it is):
// every corner's radius then depends on where the cut before it ended.
Words rookShuttle(std::size_t plies) {
  Words moves{word("a2", "a4", 8, 0)};
  while (moves.size() < plies) {
    moves.push_back(moves.size() % 2 == 1 ? word("a1", "a2", 0, 3) : word("a2", "a1", 0, 3));
  }
  return moves;
}

TEST(MakePath, CutShapesMatchAPlainCutOfTheStraightChainsBitForBit) {
  const Words games[] = {ltr::test::randomGame(3, 7), ltr::test::randomGame(40, 8),
                         ltr::test::randomGame(333, 9), ltr::test::randomGame(4096, 10),
                         rookShuttle(4096)};
  for (const Words& game : games) {
    const std::size_t plies = game.size();
    // The chains are built once, at the default height, and serve all heights below, which relies
    // on the height not entering straight coordinates.
    const auto chains = chainsOf(makePath(game, Straight));
    for (float height : {1e-30f, 0.5f, 10.0f, 1e7f}) {
      for (auto [shape, lanes] :
           {std::pair{Chamfer, ltr::CutLanes::Widest}, std::pair{Rounded, ltr::CutLanes::Widest},
            std::pair{Chamfer, ltr::CutLanes::Four}, std::pair{Rounded, ltr::CutLanes::Four}}) {
        SCOPED_TRACE(testing::Message()
                     << plies << " plies, shape " << shape << ", height " << height
                     << (lanes == ltr::CutLanes::Four ? ", four lanes" : ""));
        ltr::useCutLanes(lanes);
        const Trails t = makePath(game, shape, height);
        // The lane choice outlasts the call, so it is put back before the assertions, which may
        // leave the test early and would otherwise pass it on to later tests.
        ltr::useCutLanes(ltr::CutLanes::Widest);
        ASSERT_TRUE(t.made);
        // To match in every bit, cutPlainly has to round as the tested code does. Regrouping one
        // of its expressions, even into an algebraically equal one, can change the last bits and
        // fail this test.
        Cuts<float> expected;
        for (const auto& chain : chains) {
          const auto cuts =
              cutPlainly(chain, shape == Chamfer ? 1 : 6, height, static_cast<float>(plies));
          expected.insert(expected.end(), cuts.begin(), cuts.end());
        }
        static_assert(sizeof(expected[0]) == sizeof(LTRTrailSegment));
        ASSERT_EQ(t.segments.size(), expected.size());
        // Comparing bytes also tells -0 from 0, which operator== on the segments does not.
        EXPECT_EQ(std::memcmp(t.segments.data(), expected.data(),
                              expected.size() * sizeof(LTRTrailSegment)),
                  0);
      }
    }
  }
}

// What every result must satisfy: segments rise in time and carry one
// identity, identities in order, each in time order, every trail whole. A
// cut step that rounding keeps from rising moves the pen unseen, so the next
// segment may start a rounding error before the last one ended.
void expectSound(const Trails& t, float plies) {
  // An ASSERT in this helper leaves only the helper; the calling test goes on.
  ASSERT_TRUE(t.made);
  float first[32], last[32];
  std::fill(std::begin(first), std::end(first), -1.0f);
  std::fill(std::begin(last), std::end(last), -1.0f);
  unsigned previous = 0;
  float previousTime = 0;
  for (const auto& s : t.segments) {
    ASSERT_TRUE(std::isfinite(s.p0.x) && std::isfinite(s.p0.z) && std::isfinite(s.p1.x) &&
                std::isfinite(s.p1.z));
    ASSERT_GT(s.p1.y, s.p0.y);
    ASSERT_EQ(s.p0.w, s.p1.w);
    const auto identity = static_cast<unsigned>(s.p0.w);
    ASSERT_GE(identity, previous);
    if (identity == previous) {
      // The allowance grows with time because float steps do: near time 4096 it is about 0.004.
      ASSERT_GE(s.p0.y, previousTime - 1e-6f * std::max(1.0f, previousTime));
    }
    if (first[identity] < 0) first[identity] = s.p0.y;
    last[identity] = s.p1.y;
    previous = identity;
    previousTime = s.p1.y;
  }
  for (unsigned k = 0; k < 32; ++k) {
    EXPECT_EQ(first[k], 0.0f) << "identity " << k;
    // Every trail has to reach the last ply, so this helper suits only games without captures.
    EXPECT_EQ(last[k], plies) << "identity " << k;
  }
}

TEST(MakePath, ExtremeHeightsKeepTrailsWholeAndRising) {
  const Words game = ltr::test::knightShuffle(4096);
  for (std::uint32_t shape : {Straight, PieceAware, Chamfer, Rounded}) {
    // 1e-30 weighs time down to nothing; 1e7 squeezes each cut into less
    // than one float step of time late in the game.
    for (float height : {1e-30f, 1e-3f, 10.0f, 1e7f}) {
      SCOPED_TRACE(testing::Message() << "shape " << shape << " height " << height);
      expectSound(makePath(game, shape, height), 4096);
    }
  }
  // At height 1e7 one of 4096 plies is about 2441 units long, so a cut of 0.32 spans about 0.00013
  // plies. Floats above 2048 lie about 0.00024 apart, so some steps there do not rise and give no
  // segment.
  EXPECT_LT(makePath(game, Rounded, 1e7f).segments.size(),
            makePath(game, Rounded, 10).segments.size());
}

TEST(MakePath, ReadsUnalignedWordsAndIgnoresTheTopTwoBits) {
  const Words plain = ltr::test::shortOpening();
  // The spare first byte puts each word off its four-byte boundary. The words are written lowest
  // byte first, with bits 30 and 31 set.
  std::vector<unsigned char> bytes(1 + 4 * plain.size());
  for (std::size_t i = 0; i < plain.size(); ++i) {
    const std::uint32_t w = plain[i] | 0xC0000000u;
    for (int b = 0; b < 4; ++b) bytes[1 + 4 * i + b] = static_cast<unsigned char>(w >> (8 * b));
  }
  for (std::uint32_t shape : {Straight, Rounded}) {
    const Trails expected = makePath(plain, shape);
    ASSERT_TRUE(expected.made);
    const LTRPath odd = LTRMakePath(bytes.data() + 1, plain.size(), shape, 10);
    ASSERT_NE(odd.segments, nullptr);
    EXPECT_EQ(Segments(odd.segments, odd.segments + odd.count), expected.segments);
    std::free(odd.segments);
  }
}

TEST(MakePath, AcceptsTheLongestGame) {
  expectSound(makePath(ltr::test::knightShuffle(4096), PieceAware), 4096);
}

struct Refusal {
  const char* name;
  Words moves;
  std::uint32_t shape = Straight;
  float height = 10;
};

TEST(MakePath, RefusesBadArgumentsAndBadWordsWhole) {
  const float inf = std::numeric_limits<float>::infinity();
  const Words fine = ltr::test::knightShuffle(8);
  // Cases that edit KnightG1F3 clear a field before filling it: kind is three bits from bit 17,
  // captured six bits from bit 20. The special, from bit 26, is zero in that word, so or-ing it in
  // is enough.
  const std::vector<Refusal> cases = {
      {"no plies", {}},
      {"4097 plies", ltr::test::knightShuffle(4097)},
      {"height 0", fine, Straight, 0.0f},
      {"height -0", fine, Straight, -0.0f},
      {"negative height", fine, Straight, -1.0f},
      {"infinite height", fine, Straight, inf},
      {"height NaN", fine, Straight, std::numeric_limits<float>::quiet_NaN()},
      {"shape 4", fine, 4},
      {"kind 6", {(KnightG1F3 & ~(7u << 17)) | 6u << 17}},
      {"captured 33", {(KnightG1F3 & ~(63u << 20)) | 33u << 20}},
      {"special 7", {KnightG1F3 | 7u << 26}},
      {"from does not hold the piece", {word("f1", "f3", 6, 1)}},
      {"destination taken without a capture", {word("g1", "e2", 6, 1)}},
      {"own-side capture", {word("g1", "e2", 6, 1, 12)}},
      {"captured piece elsewhere", {word("g1", "f3", 6, 1, 20)}},
      {"en passant with no pawn beside",
       {word("e2", "e4", 12, 0), word("d7", "d6", 19, 0), word("e4", "e5", 12, 0),
        word("a7", "a6", 16, 0), word("e5", "d6", 12, 0, 19, 2)}},
      {"castling through pieces", {WhiteShortCastle}},
      {"long castling through pieces", {word("e1", "c1", 4, 5, 32, 1)}},
      {"castling by a queen", plus(clearKingSide(), {word("e1", "g1", 4, 4, 32, 1)})},
      {"castling one square", plus(clearKingSide(), {word("e1", "f1", 4, 5, 32, 1)})},
      {"castling from d1", plus(clearKingSide(), {word("d1", "f1", 3, 5, 32, 1)})},
      {"castling without a rook",
       plus(clearKingSide(), {word("h1", "g1", 7, 3), word("a4", "a3", 16, 0), WhiteShortCastle})},
      {"bad word late in the game", plus(ltr::test::knightShuffle(100), {word("g1", "e2", 6, 1)})},
  };
  for (const auto& c : cases) {
    for (std::uint32_t shape : {c.shape, Rounded}) {
      // Rounded would replace the bad shape, the one fault of that case, with a good one.
      if (c.shape > 3 && shape == Rounded) continue;
      // An empty vector may hand out a null pointer. Passing a real word leaves the count of zero
      // as the only reason to refuse.
      const std::uint32_t* moves = c.moves.empty() ? &KnightG1F3 : c.moves.data();
      const LTRPath path = LTRMakePath(moves, c.moves.size(), shape, c.height);
      EXPECT_EQ(path.segments, nullptr) << c.name;
      EXPECT_EQ(path.count, 0u) << c.name;
      std::free(path.segments);
    }
  }
  EXPECT_EQ(LTRMakePath(nullptr, 1, Straight, 10).segments, nullptr);
  // The same words pass with good arguments, so the refusals above that use them come from the
  // height or the shape.
  EXPECT_TRUE(makePath(fine, Straight).made);
}

}  // namespace
