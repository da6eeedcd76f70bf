/*
 * Checks which parameters an artwork draws at random, what its frames show at a given time and
 * camera mode, and which games are refused. The random tests call initWithGame many times and
 * compare the set of values seen with the set allowed. The frame tests instead make an artwork
 * with chosen parameters through fixed(), so that each result can be worked out by hand. Plain
 * constants are compared exactly, while most computed curves get a small tolerance. Games are
 * built from packed move words, turned into bytes by gameOf().
 */
#include "artwork/artwork.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <vector>

#include "support/artwork_access.hpp"
#include "support/games.hpp"

namespace {

using Drawn = LTRArtwork::Drawn;
using ltr::Dictionary;

std::shared_ptr<const LTRGame> gameOf(const std::vector<std::uint32_t>& words) {
  ltr::Bytes bytes;
  for (std::uint32_t w : words) {
    // The low byte goes first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<std::uint8_t>(w >> (8 * b)));
  }
  return std::make_shared<const LTRGame>(std::move(bytes), Dictionary::object());
}

std::shared_ptr<const LTRGame> knights(std::size_t plies) {
  return gameOf(ltr::test::knightShuffle(plies));
}

Drawn drawnOf(const LTRArtwork& a) {
  return LTRArtworkAccess::drawn(a);
}

// The artwork with the given parameters; fails the test when none is made.
std::shared_ptr<LTRArtwork> fixed(std::shared_ptr<const LTRGame> game, const Drawn& d) {
  // EXPECT records the failure and goes on, because ASSERT cannot be used in a function that
  // returns a value. A null artwork therefore still reaches the caller.
  auto artwork = LTRArtworkAccess::make(std::move(game), d);
  EXPECT_NE(artwork, nullptr);
  return artwork;
}

TEST(Artwork, DrawsUnlikeTheLastArtworkAndCoversTheRest) {
  const auto game = gameOf(ltr::test::shortOpening());
  Drawn was;
  was.shape = ltr::Shape::Chamfer;
  was.style = ltr::Look::Wire;
  was.palette = 3;
  was.shot = 1;
  // This last artwork has shape 2, style 1, palette 3 and shot 1, exactly the numbers absent from
  // the expected sets below.
  const auto last = fixed(game, was);
  std::set<std::uint64_t> shapes, styles, palettes, shots;
  for (int i = 0; i < 1000; ++i) {
    const auto a = LTRArtwork::initWithGame(game, Dictionary::object(), last.get());
    ASSERT_NE(a, nullptr);
    const Drawn d = drawnOf(*a);
    shapes.insert(static_cast<std::uint64_t>(d.shape));
    styles.insert(static_cast<std::uint64_t>(d.style));
    palettes.insert(d.palette);
    shots.insert(d.shot);
  }
  EXPECT_EQ(shapes, (std::set<std::uint64_t>{0, 1, 3}));
  EXPECT_EQ(styles, (std::set<std::uint64_t>{0, 2, 3}));
  EXPECT_EQ(palettes, (std::set<std::uint64_t>{0, 1, 2, 4, 5}));
  EXPECT_EQ(shots, (std::set<std::uint64_t>{0, 2}));

  // Without a last artwork every value is open.
  palettes.clear();
  shots.clear();
  // If the six palettes are equally likely, 300 rounds miss one of them with a chance of about
  // 1e-23, so a failure here is not bad luck.
  for (int i = 0; i < 300; ++i) {
    const Drawn d = drawnOf(*LTRArtwork::initWithGame(game, Dictionary::object(), nullptr));
    palettes.insert(d.palette);
    shots.insert(d.shot);
  }
  EXPECT_EQ(palettes.size(), 6u);
  EXPECT_EQ(shots.size(), 3u);
}

TEST(Artwork, CameraDrawsStayOnTheirSteps) {
  const auto game = knights(10);
  std::set<float> halfLives;
  std::set<bool> forward;
  float lowestStart = 10, highestStart = -1;
  for (int i = 0; i < 2000; ++i) {
    const Drawn d = drawnOf(*LTRArtwork::initWithGame(game, Dictionary::object(), nullptr));
    halfLives.insert(d.halfLife);
    forward.insert(d.speed > 0);
    // Finds the nearest step of 0.001 above 0.080: a speed of -0.113 gives k = 33. The limit of 60
    // puts the fastest turn at 0.140, in either direction.
    const double k = std::round((std::fabs(d.speed) - 0.080) / 0.001);
    ASSERT_TRUE(k >= 0 && k <= 60) << d.speed;
    // Rounding alone would accept values between the steps. The exact comparison demands the very
    // float that the step's double gives.
    ASSERT_EQ(std::fabs(d.speed), static_cast<float>(0.080 + 0.001 * k));
    const double j = std::round(d.start / 0.001);
    // Step 6282 is 6.282, the last one below a full turn of 2 pi, about 6.2832.
    ASSERT_TRUE(j >= 0 && j <= 6282) << d.start;
    ASSERT_EQ(d.start, static_cast<float>(0.001 * j));
    lowestStart = std::min(lowestStart, d.start);
    highestStart = std::max(highestStart, d.start);
  }
  EXPECT_EQ(halfLives, (std::set<float>{4, 8, 14, 24}));
  EXPECT_EQ(forward.size(), 2u);
  // The starts must also spread over the circle, with some close to each end of the range.
  EXPECT_LT(lowestStart, 0.1f);
  EXPECT_GT(highestStart, 6.1f);
}

// The values `key` takes over many artworks made with `value` for it, after
// a last artwork with shape 1 and style 2 (1 and 2 in the settings' terms).
std::set<double> drawnWith(const char* key, const Dictionary* value, int rounds = 40) {
  const auto game = knights(6);
  Drawn was;
  was.shape = ltr::Shape::PieceAware;
  was.style = ltr::Look::TwinFilament;
  const auto last = fixed(game, was);
  Dictionary settings = Dictionary::object();
  // Without a value the key is left out altogether, which is not the same as passing null.
  if (value) settings[key] = *value;
  std::set<double> seen;
  for (int i = 0; i < rounds; ++i) {
    const auto a = LTRArtwork::initWithGame(game, settings, last.get());
    // An empty set matches none of the expected ones, so a missing artwork fails the caller's
    // comparison.
    if (!a) return {};
    const std::string k = key;
    // Any key other than shape and style reads the duration, which is how "draw" is tested.
    seen.insert(k == "shape"   ? double(static_cast<std::int32_t>(a->shape()))
                : k == "style" ? double(static_cast<std::uint64_t>(a->style()))
                               : a->duration());
  }
  return seen;
}

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

TEST(Artwork, SettingsFixShapeAndStyleOrLeaveThemOpen) {
  struct Case {
    Dictionary value;
    int fixedTo;  // -1: open
  };
  // Settings count from 1 and the values from 0, so 2 fixes value 1 and 4 fixes value 3. Whole
  // numbers in any numeric type count, and true counts as 1. Numbers outside 1 to 4, NaN,
  // infinity, strings, null and arrays leave the choice open.
  const std::vector<Case> cases = {
      {2, 1},     {4, 3},      {1, 0},        {4u, 3},
      {3.0, 2},   {true, 0},   {0, -1},       {5, -1},
      {-1, -1},   {false, -1}, {NaN, -1},     {1e300, -1},
      {-Inf, -1}, {"2", -1},   {nullptr, -1}, {Dictionary::array({2}), -1},
  };
  for (const char* key : {"shape", "style"}) {
    const double lastValue = std::string(key) == "shape" ? 1 : 2;
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << key << " " << c.value.dump());
      const std::set<double> seen = drawnWith(key, &c.value);
      if (c.fixedTo >= 0) {
        EXPECT_EQ(seen, (std::set<double>{double(c.fixedTo)}));
      } else {
        // An open choice still avoids the last artwork's value and must reach all three others
        // within the 40 rounds.
        EXPECT_EQ(seen.count(lastValue), 0u);
        EXPECT_EQ(seen.size(), 3u);
      }
    }
    // A fixed choice stands even when the last artwork had the same one.
    const Dictionary same = lastValue + 1;
    // In the settings' terms the last value is one higher: for the shape, setting 2 fixes value 1.
    EXPECT_EQ(drawnWith(key, &same), (std::set<double>{lastValue}));
    EXPECT_EQ(drawnWith(key, nullptr).count(lastValue), 0u);
  }
}

TEST(Artwork, DrawTimeComesFromTheSettingsWithinLimits) {
  // Both limits are included: 4 and 300 are kept as given, while 3.9 and 301 below fall back to a
  // draw of 8 or 16.
  for (const Dictionary& kept :
       {Dictionary(4), Dictionary(300), Dictionary(4.0), Dictionary(150.5), Dictionary(299u)}) {
    EXPECT_EQ(drawnWith("draw", &kept), (std::set<double>{kept.get<double>()})) << kept;
  }
  const std::set<double> eightOrSixteen{8, 16};
  for (const Dictionary& open : {Dictionary(3.9), Dictionary(301), Dictionary(0), Dictionary(-5),
                                 Dictionary(true), Dictionary(NaN), Dictionary(Inf),
                                 Dictionary(-Inf), Dictionary("10"), Dictionary(nullptr)}) {
    EXPECT_EQ(drawnWith("draw", &open), eightOrSixteen) << open;
  }
  EXPECT_EQ(drawnWith("draw", nullptr), eightOrSixteen);
}

TEST(Artwork, HeightGrowsWithTheGameWithinFiveToEighteen) {
  // One height is always 10. The other fits 10 * sqrt(plies / 82) held between 5 and 18: 20 plies
  // would give 4.9 and become 5, 300 would give 19.1 and become 18, and at 82 plies both heights
  // are the same.
  const std::map<std::size_t, std::set<float>> expected = {
      {20, {10, 5}}, {82, {10}}, {300, {10, 18}}, {164, {10, 10.0f * std::sqrt(2.0f)}}};
  for (const auto& [plies, heights] : expected) {
    const auto game = knights(plies);
    std::set<float> seen;
    for (int i = 0; i < 60; ++i) {
      const auto a = LTRArtwork::initWithGame(game, Dictionary::object(), nullptr);
      ASSERT_NE(a, nullptr);
      EXPECT_EQ(a->frameAt(0, 0).camera.w, drawnOf(*a).height);
      seen.insert(drawnOf(*a).height);
    }
    EXPECT_EQ(seen, heights) << plies << " plies";
  }
}

// The common parameters of the frame tests. The duration of 10 makes t = 5 the halfway point, and
// the negative speed checks that a backward turn keeps its sign.
Drawn sample(std::uint64_t shot = 0) {
  Drawn d;
  d.shape = ltr::Shape::PieceAware;
  d.style = ltr::Look::TwinFilament;
  d.palette = 4;
  d.duration = 10;
  d.height = 12;
  d.halfLife = 14;
  d.speed = -0.113f;
  d.start = 1.234f;
  d.shot = shot;
  return d;
}

LTRFloat4 rgb(std::uint32_t hex) {
  // 0xFF398A becomes 1, 57/255 and 138/255, with alpha 1.
  return {float(hex >> 16 & 255) / 255.0f, float(hex >> 8 & 255) / 255.0f,
          float(hex & 255) / 255.0f, 1};
}

TEST(ArtworkFrame, StartsLowOnTheStartingAzimuth) {
  const auto a = fixed(knights(40), sample());
  LTRFrame expected;
  // The last number is the game's plies and the third the plies drawn so far, here none.
  expected.progress = {0, 0, 0, 40};
  // At time 0 the turn's angle is 0, so the sine term of x vanishes and z is 0.19 times the cosine
  // of the start alone.
  expected.camera = {-0.16f, 1.234f, 0.19f * std::cos(1.234f), 12};
  expected.primary = rgb(0xFF398A);
  expected.secondary = rgb(0x30ECFD);
  // The style's number and the half-life come first; the last value is the trail width, which is 1
  // for a game of 40 plies.
  expected.look = {2, 14, 1, 1};
  expected.orientation = {0, 0, 0, 1};
  expected.zoom = {1, 0, 0, 0};
  EXPECT_EQ(a->frameAt(0, 0), expected);
}

// The Cinematic turn in double: full speed at first, half speed from t = D on.
double turn(const Drawn& d, double t) {
  // From the end of the drawing p stays 1, the bracket below stays 0.5 and only t / 2 goes on
  // growing.
  const double p = std::min(t / d.duration, 1.0);
  // The derivative falls smoothly from the full speed at p = 0 to half of it at p = 1. For a
  // duration of 10 and t = 10 the factor is 5 + 5 * 0.5 = 7.5, so a speed of -0.113 has turned by
  // -0.8475.
  return d.speed * (t / 2 + d.duration / 2 * (p - p * p * p + p * p * p * p / 2));
}

TEST(ArtworkFrame, CinematicCameraFollowsTheShotAndKeepsTurning) {
  const double done[3] = {0.62, 0.13, 0.36};
  // Halfway through the drawing the first shot has risen from -0.16 to 0.23, the second has sunk
  // from 0.87 to 0.5, and the third does not move.
  const double halfway[3] = {0.78 * 0.5 - 0.16, -0.74 * 0.5 + 0.87, 0.36};
  for (std::uint64_t shot = 0; shot < 3; ++shot) {
    SCOPED_TRACE(shot);
    const Drawn d = sample(shot);
    const auto a = fixed(knights(40), d);
    // Only 5 lies before the end of the drawing, so it is the one time that uses the halfway
    // values.
    for (double t : {5.0, 10.0, 14.0, 40.0, 1000.0}) {
      SCOPED_TRACE(t);
      const LTRFrame f = a->frameAt(t, 0);
      const double g = t >= d.duration ? done[shot] : halfway[shot];
      const double angle = turn(d, t);
      EXPECT_NEAR(f.camera.x, g + 0.1 * std::sin(angle), 2e-6);
      EXPECT_NEAR(f.camera.y, d.start + angle, 2e-5);
      EXPECT_NEAR(f.camera.z, 0.19 * std::cos(0.7 * angle + d.start), 2e-6);
      EXPECT_EQ(f.camera.w, 12);
      EXPECT_EQ(f.progress.z, t >= d.duration ? 40.0f : 20.0f);
    }
    // Past the drawing the azimuth grows at half the turning speed.
    const float y1 = a->frameAt(12, 0).camera.y, y2 = a->frameAt(16, 0).camera.y;
    // Both times lie past the duration of 10, so the 4 seconds between them turn by -0.0565 * 4 =
    // -0.226.
    EXPECT_NEAR(y2 - y1, d.speed / 2 * 4, 1e-6);
  }
}

TEST(ArtworkFrame, OrbitTurnsSteadilyAndStillStands) {
  const auto a = fixed(knights(40), sample());
  // The azimuth moves by 0.14 a second from -0.57: after 10 seconds it is 0.83. The sample's own
  // speed and start play no part.
  EXPECT_EQ(a->frameAt(10, 1).camera, (LTRFloat4{0.32f, 0.83f, -0.28f, 12}));
  EXPECT_EQ(a->frameAt(0, 1).camera, (LTRFloat4{0.32f, -0.57f, -0.28f, 12}));
  // Mode 2 stands still, and so does every unknown mode tried here, negative or huge.
  for (std::int64_t mode : {std::int64_t{2}, std::int64_t{7}, std::int64_t{-1}, INT64_MAX}) {
    for (double t : {0.0, 3.0, 25.0}) {
      const LTRFrame f = a->frameAt(t, mode);
      EXPECT_EQ(f.camera, (LTRFloat4{0.32f, -0.57f, -0.28f, 12})) << mode;
      LTRFrame cinematic = a->frameAt(t, 0);
      // With the camera row copied over, the comparison covers all other rows of the frame.
      cinematic.camera = f.camera;
      EXPECT_EQ(f, cinematic) << "only the camera row depends on the mode";
    }
  }
}

TEST(ArtworkFrame, LongGamesDrawThinnerTrails) {
  // Up to 82 plies the width is 1. Beyond that it follows (82 / plies) to the power 0.29, but not
  // below 0.48: 2000 plies would give about 0.40 and are held at the limit.
  const std::map<std::size_t, double> widths = {
      {20, 1.0}, {82, 1.0}, {1000, std::pow(82.0 / 1000, 0.29)}, {2000, 0.48}, {4096, 0.48}};
  for (const auto& [plies, width] : widths) {
    const float w = fixed(knights(plies), sample())->frameAt(3, 0).look.w;
    EXPECT_NEAR(w, width, 1e-6) << plies << " plies";
  }
  // A number written out by hand, so that the check does not rest on the same formula alone, and
  // at another time.
  EXPECT_NEAR(fixed(knights(1000), sample())->frameAt(0, 0).look.w, 0.484, 5e-4);
}

TEST(ArtworkFrame, PalettesGiveTheirTwoColours) {
  const std::uint32_t table[6][2] = {{0xFF9237, 0x36BEFA}, {0xBCFFF9, 0x4089FF},
                                     {0x42F5B5, 0xB069FF}, {0xEFBD51, 0x9C64FC},
                                     {0xFF398A, 0x30ECFD}, {0xFFFFFF, 0x8993A0}};
  for (std::uint64_t palette = 0; palette < 6; ++palette) {
    Drawn d = sample();
    d.palette = palette;
    const LTRFrame f = fixed(knights(8), d)->frameAt(1, 0);
    EXPECT_EQ(f.primary, rgb(table[palette][0])) << palette;
    EXPECT_EQ(f.secondary, rgb(table[palette][1])) << palette;
  }
  // The fractions are written out here, so a mistake in rgb() itself cannot hide behind both sides
  // of the comparison.
  Drawn grey = sample();
  grey.palette = 5;
  const LTRFrame f = fixed(knights(8), grey)->frameAt(1, 0);
  EXPECT_EQ(f.primary, (LTRFloat4{1, 1, 1, 1}));
  EXPECT_EQ(f.secondary, (LTRFloat4{137 / 255.0f, 147 / 255.0f, 160 / 255.0f, 1}));
}

TEST(Artwork, OwnsTheTrailsOfItsGame) {
  const auto game = gameOf(ltr::test::shortOpening());
  Drawn d = sample();
  d.shape = ltr::Shape::Rounded;
  d.height = 7;
  const auto a = fixed(game, d);
  // Builds the same trails separately, from the same moves and the height of 7 set above.
  const LTRPath path = LTRMakePath(game->moves().data(), game->plies(), 3, 7);
  ASSERT_NE(path.segments, nullptr);
  ASSERT_EQ(a->segments().size(), path.count);
  // Each segment takes 32 bytes, so lines() must have the size of the whole path, and the memcmp
  // below compares it byte for byte.
  ASSERT_EQ(a->lines().size(), path.count * 32);
  EXPECT_EQ(std::memcmp(a->lines().data(), path.segments, path.count * 32), 0);
  EXPECT_EQ(a->game(), game);
  EXPECT_EQ(a->shape(), ltr::Shape::Rounded);
  // The path's memory belongs to the caller and is given back with free.
  std::free(path.segments);
}

TEST(Artwork, NoArtworkForAGameThatCannotBeDrawn) {
  using ltr::MoveWord;
  // Ng1xf3, taking the black e-pawn that stands on e5.
  const auto badThird =
      gameOf({MoveWord::make(12, 28, 12, 0).bits, MoveWord::make(52, 36, 20, 0).bits,
              MoveWord::make(6, 21, 6, 1, 20).bits});
  // Five bytes are one whole move word and one left over. The game still counts as one ply, as the
  // last check shows.
  ltr::Bytes trailing(5, 0);
  std::memcpy(trailing.data(), &ltr::test::knightShuffle(1)[0], 4);
  const auto oneAndAByte = std::make_shared<const LTRGame>(trailing, Dictionary::object());
  const auto empty = gameOf({});
  // One ply more than the 4096 that the trail width test still draws.
  const auto tooLong = knights(4097);
  // The refusals must not depend on the settings, and an array in place of an object must not stop
  // a good game.
  for (const Dictionary& settings :
       {Dictionary::object(), Dictionary{{"shape", 1}, {"draw", 4}}, Dictionary::array()}) {
    EXPECT_EQ(LTRArtwork::initWithGame(badThird, settings, nullptr), nullptr);
    EXPECT_EQ(LTRArtwork::initWithGame(nullptr, settings, nullptr), nullptr);
    EXPECT_EQ(LTRArtwork::initWithGame(empty, settings, nullptr), nullptr);
    EXPECT_EQ(LTRArtwork::initWithGame(tooLong, settings, nullptr), nullptr);
    const auto one = LTRArtwork::initWithGame(oneAndAByte, settings, nullptr);
    ASSERT_NE(one, nullptr);
    // After 100 seconds the drawing is over for any of these settings, so one ply of one is drawn.
    EXPECT_EQ(one->frameAt(100, 0).progress, (LTRFloat4{0, 0, 1, 1}));
  }
}

}  // namespace
