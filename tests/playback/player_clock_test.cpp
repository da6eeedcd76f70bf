// The clock: drawing, holding, switching with a cross-fade, pausing and the
// calls that move the clock by hand; the hold time; Reduce Motion.

#include <cmath>
#include <limits>
#include <vector>

#include "player_fixture.hpp"

namespace ltr::test {
namespace {

// Checks the player's clock by stepping it by hand: no test waits for real time, since advance()
// takes the seconds as an argument. One picture lasts D + H = 7 seconds; a step past that switches
// to the next game and carries the rest over, and a cross-fade runs for the first 1.6 seconds of
// the new picture. The tests read this through elapsed(), previous(), mix() and index(), where a
// set previous() means that a fade is running.
constexpr double D = 4;  // draw time of quickSettings, seconds
constexpr double H = 3;  // hold time of quickSettings, seconds
// Plays the games in archive order, so that the index expected after each switch is known.
const Dictionary InOrder = {{"show", "all"}, {"shuffle", false}};

// The expected curve of mix(): 0 at the start of a fade, 1 at its end, slow at both ends. At t =
// 0.03125 it gives about 0.0029.
float smoothstep(float t) {
  return t * t * (3 - 2 * t);
}

class PlayerClock : public PlayerTest {
 protected:
  // May return null after a failed check, because an ASSERT cannot be used in a function that
  // returns a value; callers therefore assert the pointer again before using it.
  std::shared_ptr<LTRPlayer> make(std::size_t games = 5, Dictionary extra = InOrder,
                                  bool reduced = false) {
    auto player =
        LTRPlayer::initWithArchive(open(knightGames(games)), quickSettings(extra), reduced);
    EXPECT_TRUE(player);
    return player;
  }
};

TEST_F(PlayerClock, DrawsHoldsAndSwitchesWithACrossFade) {
  auto player = make();
  ASSERT_TRUE(player);
  auto first = player->current();
  EXPECT_EQ(first->duration(), D);
  EXPECT_EQ(player->hold(), H);
  EXPECT_EQ(player->elapsed(), 0);
  EXPECT_FALSE(player->previous());
  EXPECT_EQ(player->mix(), 1);

  player->advance(2);  // drawing: half the trails
  // Half the draw time gives half of the 24 trails: 24 * 2 / 4 = 12.
  EXPECT_FLOAT_EQ(player->currentFrame().progress.z, 12);
  EXPECT_EQ(player->currentFrame().progress.w, 24);
  player->advance(4.75);  // holding: the complete picture
  EXPECT_EQ(player->current(), first);
  EXPECT_EQ(player->currentFrame().progress.z, 24);

  // The clock stood at 6.75, so this makes 7.05, and 0.05 / 1.6 = 0.03125 of the fade has passed.
  player->advance(0.3);  // crosses D + H by 0.05 s
  EXPECT_EQ(shownIndex(*player), 1u);
  EXPECT_EQ(player->index(), 1u);
  EXPECT_EQ(player->previous(), first);
  EXPECT_NEAR(player->elapsed(), 0.05, 1e-9);
  EXPECT_NEAR(player->mix(), smoothstep(0.03125f), 1e-6);
  EXPECT_NEAR(player->mix(), 0.0029, 1e-4);

  player->advance(1.5);
  EXPECT_EQ(player->previous(), first);
  EXPECT_NEAR(player->mix(), smoothstep(static_cast<float>(1.55 / 1.6)), 1e-6);
  // On screen: the outgoing picture frozen where its hold ended, then the new one.
  const LTRScene fading = player->scene();
  EXPECT_EQ(fading.outgoing.artwork, first);
  EXPECT_EQ(fading.outgoing.frame, first->frameAt(D + H, player->camera()));
  EXPECT_EQ(fading.outgoing.weight, 1 - player->mix());
  EXPECT_EQ(fading.current.artwork, player->current());
  EXPECT_EQ(fading.current.frame, player->currentFrame());
  EXPECT_EQ(fading.current.weight, player->mix());

  // The clock reaches 1.6125, just beyond the end of the fade, so the player must let go of the
  // old picture.
  player->advance(0.0625);  // past 1.6: the fade is over
  EXPECT_FALSE(player->previous());
  EXPECT_EQ(player->mix(), 1);
  EXPECT_FALSE(player->scene().outgoing.artwork);
  EXPECT_EQ(player->scene().current.weight, 1);

  // A switch that lands exactly on D + H starts the fade at 0 and ends it at 1.6 s.
  player->restartDrawing();
  // Lands on the boundary itself: the switch happens at exactly 7 seconds, not just after it, with
  // nothing to carry over.
  player->advance(D + H);
  EXPECT_EQ(player->elapsed(), 0);
  ASSERT_TRUE(player->previous());
  EXPECT_EQ(player->mix(), 0);
  player->advance(1.6);
  EXPECT_FALSE(player->previous());
}

TEST_F(PlayerClock, OvershootCarriesIntoTheNextDrawingUpToItsDuration) {
  auto player = make();
  ASSERT_TRUE(player);
  // The rest would be 993 seconds; it is cut to D, so the new picture is complete but its hold is
  // still ahead. Without the cut the next step would switch again at once.
  player->advance(1000);  // one switch, whatever the step
  EXPECT_EQ(shownIndex(*player), 1u);
  EXPECT_EQ(player->elapsed(), D);
  EXPECT_FALSE(player->previous());  // elapsed is past 1.6 already

  player->advance(std::numeric_limits<double>::max());
  player->advance(std::numeric_limits<double>::max());
  EXPECT_EQ(shownIndex(*player), 3u);
  EXPECT_EQ(player->elapsed(), D);
}

TEST_F(PlayerClock, InvalidTimeStepsAndPausedStepsChangeNothing) {
  auto player = make();
  ASSERT_TRUE(player);
  player->advance(D + H + 0.5);  // mid cross-fade
  auto current = player->current();
  ASSERT_TRUE(player->previous());
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  // Neither zero, negative nor non-finite steps may move the clock. The comparison with 0.5 can be
  // exact because 7.5 and 0.5 have exact binary forms.
  for (double dt : {0.0, -0.0, -1.0, nan, inf, -inf, -1e-300}) {
    player->advance(dt);
    EXPECT_EQ(player->elapsed(), 0.5) << dt;
    EXPECT_TRUE(player->previous()) << dt;
  }
  player->setPaused(true);
  EXPECT_TRUE(player->paused());
  player->advance(100);
  EXPECT_EQ(player->elapsed(), 0.5);
  EXPECT_EQ(player->current(), current);
  EXPECT_TRUE(player->previous());
  player->setPaused(false);
  player->advance(0.25);
  EXPECT_EQ(player->elapsed(), 0.75);
}

TEST_F(PlayerClock, SkipWhilePausedShowsTheCompletePicture) {
  auto player = make();
  ASSERT_TRUE(player);
  player->advance(D + H + 0.5);
  player->setPaused(true);
  // Starting the new picture at 0 would leave an empty board standing, since a paused clock never
  // draws it; it therefore starts at D, with all 24 trails.
  player->skip();
  EXPECT_TRUE(player->paused());
  EXPECT_EQ(shownIndex(*player), 2u);
  EXPECT_EQ(player->elapsed(), D);
  EXPECT_FALSE(player->previous());
  EXPECT_EQ(player->currentFrame().progress.z, 24);

  player->restartDrawing();
  EXPECT_FALSE(player->paused());
  EXPECT_EQ(player->elapsed(), 0);
  player->advance(0.5);
  EXPECT_EQ(player->elapsed(), 0.5);
}

TEST_F(PlayerClock, HandCallsMoveTheClockAndEndTheFade) {
  auto player = make();
  ASSERT_TRUE(player);
  // Brings the clock to 0.5 seconds into a new picture from wherever it stands: from 0.5 it steps
  // 7, from D it steps 3.5. It needs a player that is not paused.
  auto fading = [&] {
    player->advance(D + H - player->elapsed() + 0.5);
    ASSERT_TRUE(player->previous());
  };

  fading();
  player->seekToFraction(std::nan(""));  // ignored
  EXPECT_TRUE(player->previous());
  EXPECT_EQ(player->elapsed(), 0.5);
  // Fractions count against the draw time, not against draw and hold: 0.25 of 4 seconds is 1.
  // Values outside 0 to 1 are clamped.
  for (auto [f, want] :
       std::vector<std::pair<double, double>>{{0.25, 1}, {-3, 0}, {7, D}, {1, D}}) {
    fading();
    player->seekToFraction(f);
    EXPECT_FALSE(player->previous()) << f;
    EXPECT_EQ(player->elapsed(), want) << f;
  }
  player->seekToFraction(std::numeric_limits<double>::infinity());
  EXPECT_EQ(player->elapsed(), D);

  fading();
  player->setPaused(true);
  player->rotateBy(0, 0, 1);
  player->finishDrawing();  // pause and inspection stay as they were
  EXPECT_FALSE(player->previous());
  EXPECT_EQ(player->elapsed(), D);
  EXPECT_TRUE(player->paused());
  EXPECT_TRUE(player->inspecting());

  player->restartDrawing();
  EXPECT_FALSE(player->paused());
  EXPECT_FALSE(player->inspecting());
  EXPECT_EQ(player->elapsed(), 0);
}

TEST_F(PlayerClock, HoldOutsideThreeToSixHundredSecondsBecomesTwelve) {
  auto archive = open(knightGames(2));
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  struct Case {
    Dictionary hold;  // null: no `hold` key
    double want;
  };
  // Both bounds are valid, and a value outside them is not clamped: 601 gives 12, not 600. Values
  // of another type, such as true, the text "30" or an array, give 12 as well.
  const std::vector<Case> cases = {
      {2.9, 12},         {3, 3},     {600, 600}, {601, 12},   {nullptr, 12},
      {30, 30},          {true, 12}, {0, 12},    {-5, 12},    {nan, 12},
      {inf, 12},         {-inf, 12}, {"30", 12}, {1e308, 12}, {Dictionary::array({30}), 12},
      {600.0000001, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hold.dump());
    // Built without quickSettings, which brings a hold of its own, so that the null case really
    // leaves the key out.
    Dictionary settings = {{"draw", D}, {"show", "all"}, {"shuffle", false}};
    if (!c.hold.is_null()) settings["hold"] = c.hold;
    auto player = LTRPlayer::initWithArchive(archive, settings, false);
    ASSERT_TRUE(player);
    EXPECT_EQ(player->hold(), c.want);
    // The show goes on: the switch comes after draw time plus the hold.
    player->advance(D + c.want - 0.01);
    EXPECT_EQ(shownIndex(*player), 0u);
    player->advance(0.02);
    EXPECT_EQ(shownIndex(*player), 1u);
  }
}

TEST_F(PlayerClock, ReduceMotionStillsTheCameraAndCutsFades) {
  auto player = make(5, {{"show", "all"}, {"shuffle", false}, {"camera", 1}}, true);
  ASSERT_TRUE(player);
  EXPECT_TRUE(player->reduced());
  EXPECT_EQ(player->camera(), ltr::Camera::Still);
  // The same 0.05 seconds past a switch at which the first test sees a fade; here the new picture
  // is shown at full weight at once.
  player->advance(D + H + 0.05);
  EXPECT_EQ(shownIndex(*player), 1u);
  EXPECT_FALSE(player->previous());
  EXPECT_EQ(player->mix(), 1);
  EXPECT_NEAR(player->elapsed(), 0.05, 1e-9);
  EXPECT_EQ(player->currentFrame(), player->current()->frameAt(player->elapsed(), 2));

  player->reduceMotion(false);
  EXPECT_EQ(player->camera(), ltr::Camera::Orbit);
  player->advance(D + H);
  ASSERT_TRUE(player->previous());
  player->reduceMotion(true);  // a running fade ends at once
  EXPECT_FALSE(player->previous());
  EXPECT_EQ(player->camera(), ltr::Camera::Still);
}

TEST_F(PlayerClock, CameraComesFromTheSettingsAsAnInteger) {
  auto archive = open(knightGames(1));
  struct Case {
    Dictionary camera;
    std::int64_t want;
  };
  // Fractions are cut off, numbers too large end at the largest integer, and a text gives 0. Here
  // true counts as 1, although it is no valid hold time.
  const std::vector<Case> cases = {{nullptr, 0}, {1, 1},   {1.9, 1},          {true, 1},
                                   {"1", 0},     {-4, -4}, {1e300, INT64_MAX}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.camera.dump());
    Dictionary settings = quickSettings();
    if (!c.camera.is_null()) settings["camera"] = c.camera;
    auto player = LTRPlayer::initWithArchive(archive, settings, false);
    ASSERT_TRUE(player);
    EXPECT_EQ(static_cast<std::int64_t>(player->camera()), c.want);
    // Switching Reduce Motion on and off must bring back the camera from the settings, odd values
    // such as -4 included.
    player->reduceMotion(true);
    player->reduceMotion(false);
    EXPECT_EQ(static_cast<std::int64_t>(player->camera()), c.want);
  }
}

TEST_F(PlayerClock, OneGameReplaysCrossFadingFromItself) {
  auto player = make(1);
  ASSERT_TRUE(player);
  for (int round = 0; round < 3; ++round) {
    auto before = player->current();
    // Subtracting elapsed makes each round land 0.1 seconds into the next picture: the first steps
    // 7.1 seconds, the later ones about 7.
    player->advance(D + H - player->elapsed() + 0.1);
    EXPECT_NE(player->current(), before);  // a new artwork of the same game
    EXPECT_EQ(player->previous(), before);
    EXPECT_EQ(shownIndex(*player), 0u);
    EXPECT_EQ(player->index(), 0u);
    EXPECT_LT(player->mix(), 1);
    // Built with the old one as `last`: a different palette.
    EXPECT_NE(player->current()->palette(), before->palette());
  }
}

TEST_F(PlayerClock, WhenEveryAttemptFailsThePictureStays) {
  // g0 plays; the 33 games after it cannot be drawn, more than one skip tries.
  std::vector<TestGame> games = {knightGame("g0")};
  for (int i = 1; i <= 33; ++i) games.push_back(unplayableGame("g" + std::to_string(i)));
  auto player = LTRPlayer::initWithArchive(open(games), quickSettings(InOrder), false);
  ASSERT_TRUE(player);
  auto shown = player->current();

  player->advance(1.25);
  // Tries games 1 to 32 and then gives up. The index stays at the last one tried, while the
  // picture and its clock at 1.25 are left alone.
  player->skip();
  EXPECT_EQ(player->current(), shown);
  EXPECT_EQ(player->elapsed(), 1.25);
  EXPECT_EQ(player->index(), 32u);

  player->skip();  // 33 fails, then 0 plays again
  EXPECT_NE(player->current(), shown);
  EXPECT_EQ(player->index(), 0u);
  EXPECT_EQ(player->elapsed(), 0);

  // At a switch the same picture starts over, fading from itself.
  shown = player->current();
  // From index 0 the 32 attempts fail again. Unlike a skip, the switch still restarts the clock,
  // so the same artwork object is both the outgoing and the current picture.
  player->advance(D + H + 0.25);
  EXPECT_EQ(player->current(), shown);
  EXPECT_EQ(player->previous(), shown);
  EXPECT_EQ(player->index(), 32u);
  EXPECT_NEAR(player->elapsed(), 0.25, 1e-9);
}

}  // namespace
}  // namespace ltr::test
