// Turning and zooming a picture by hand, and what ends it.

#include <cmath>
#include <limits>
#include <vector>

#include "player_fixture.hpp"

namespace ltr::test {
namespace {

constexpr double D = 4, H = 3;  // draw and hold time of quickSettings, seconds

// Compares lane by lane, so the sign counts: q and -q are the same rotation, yet one does not pass
// for the other.
void expectQuaternion(const LTRFloat4& q, float x, float y, float z, float w) {
  EXPECT_NEAR(q.x, x, 1e-6);
  EXPECT_NEAR(q.y, y, 1e-6);
  EXPECT_NEAR(q.z, z, 1e-6);
  EXPECT_NEAR(q.w, w, 1e-6);
}

class PlayerInspection : public PlayerTest {
 protected:
  void SetUp() override {
    // Shuffling is off so that the order is fixed. The final false leaves Reduce Motion off; the
    // camera then moves by itself, which the freeze test depends on.
    player = LTRPlayer::initWithArchive(
        open(knightGames(3)), quickSettings({{"show", "all"}, {"shuffle", false}}), false);
    ASSERT_TRUE(player);
  }
  std::shared_ptr<LTRPlayer> player;
};

TEST_F(PlayerInspection, FirstTurnFreezesTheCameraAndCutsTheFade) {
  // 7.5 s is half a second past the 7 s of draw and hold, so the second game is fading in and
  // previous() is still set.
  player->advance(D + H + 0.5);
  ASSERT_TRUE(player->previous());
  const LTRFrame before = player->currentFrame();

  // No turn and a factor of 1 leave the picture alone, but the call still begins an inspection.
  player->rotateBy(0, 0, 1);
  EXPECT_TRUE(player->inspecting());
  EXPECT_FALSE(player->previous());
  EXPECT_FALSE(player->paused());
  EXPECT_EQ(player->currentFrame(), before);  // no turn yet: the artwork's own record

  // The clock goes on while the camera stays where it was caught.
  player->advance(1);
  const LTRFrame later = player->currentFrame();
  // The record the artwork would give at the same moment without inspection. Its camera has moved
  // on while its progress and look match, so the camera alone is frozen.
  const LTRFrame raw = player->current()->frameAt(player->elapsed(), player->camera());
  EXPECT_EQ(later.camera, before.camera);
  EXPECT_NE(raw.camera, before.camera);
  EXPECT_EQ(later.progress, raw.progress);
  EXPECT_EQ(later.look, raw.look);
}

TEST_F(PlayerInspection, TurnsComposeInWorldAxesNewestOnTheLeft) {
  const float h = 0.8f, v = 0.6f;
  const float sh = std::sin(h / 2), ch = std::cos(h / 2);
  // A positive vertical turn is a negative angle about x, hence the minus. The halves are there
  // because a quaternion holds the sine and cosine of half the angle.
  const float sv = std::sin(-v / 2), cv = std::cos(-v / 2);
  struct Case {
    const char* name;
    std::vector<std::pair<float, float>> turns;
    LTRFloat4 want;
  };
  // With qv = (sv, 0, 0, cv) and qh = (0, sh, 0, ch), qv * qh has z = sv * sh and qh * qv has z =
  // -sh * sv; the other lanes agree. The z lane is therefore what tells the two orders apart. A
  // full turn ends at w = cos(pi) = -1, not at the identity's +1.
  const std::vector<Case> cases = {
      {"horizontal", {{h, 0}}, {0, sh, 0, ch}},
      {"vertical", {{0, v}}, {sv, 0, 0, cv}},
      // qv * qh: the z lane has the sign that qh * qv would not have.
      {"both at once", {{h, v}}, {sv * ch, cv * sh, sv * sh, cv * ch}},
      {"horizontal, then vertical", {{h, 0}, {0, v}}, {sv * ch, cv * sh, sv * sh, cv * ch}},
      {"vertical, then horizontal", {{0, v}, {h, 0}}, {ch * sv, sh * cv, -sh * sv, ch * cv}},
      {"a full turn", {{6.2831855f, 0}}, {0, std::sin(3.1415927f), 0, -1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Turns accumulate, so without the reset a case would start from the orientation the last one
    // left.
    player->resetView();
    for (auto [dh, dv] : c.turns) player->rotateBy(dh, dv, 1);
    const LTRFrame f = player->currentFrame();
    expectQuaternion(f.orientation, c.want.x, c.want.y, c.want.z, c.want.w);
    EXPECT_EQ(f.zoom.x, 1);
  }
}

TEST_F(PlayerInspection, ManyTurnsStayAUnitQuaternion) {
  // Rounding errors add up over 10000 products, so the length would drift if nothing brought it
  // back to 1.
  for (int i = 0; i < 10000; ++i) player->rotateBy(0.37f, -0.21f, 1);
  const LTRFloat4 q = player->currentFrame().orientation;
  EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1, 1e-5);
}

TEST_F(PlayerInspection, ZoomStaysWithinItsLimits) {
  // Five doublings would reach 32, but the zoom stops at 2.5. The halving that follows must give
  // 1.25: the limit applies to the stored zoom, since a stored 32 would become 16 and still show
  // as 2.5.
  for (int i = 0; i < 5; ++i) player->rotateBy(0, 0, 2);
  EXPECT_EQ(player->currentFrame().zoom.x, 2.5f);
  player->rotateBy(0, 0, 0.5f);
  EXPECT_EQ(player->currentFrame().zoom.x, 1.25f);
  // 1.25 halves to 0.625 and then meets the lower limit of 0.6.
  for (int i = 0; i < 5; ++i) player->rotateBy(0, 0, 0.5f);
  EXPECT_EQ(player->currentFrame().zoom.x, 0.6f);
  // The largest and smallest positive floats are finite, so they count as valid factors and must
  // land on the limits.
  player->rotateBy(0, 0, std::numeric_limits<float>::max());
  EXPECT_EQ(player->currentFrame().zoom.x, 2.5f);
  player->rotateBy(0, 0, std::numeric_limits<float>::denorm_min());
  EXPECT_EQ(player->currentFrame().zoom.x, 0.6f);
  // The zoom's other lanes are the artwork's.
  const LTRFrame raw = player->current()->frameAt(player->elapsed(), player->camera());
  const LTRFrame f = player->currentFrame();
  EXPECT_EQ(f.zoom.y, raw.zoom.y);
  EXPECT_EQ(f.zoom.z, raw.zoom.z);
  EXPECT_EQ(f.zoom.w, raw.zoom.w);
}

TEST_F(PlayerInspection, InvalidInputIsIgnoredEntirely) {
  const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
  // Turns must be finite, and the factor finite and above zero. The last row joins good turns to a
  // bad factor, so a call that applied its turn before checking the factor would be caught.
  const std::vector<std::vector<float>> calls = {
      {nan, 0, 1}, {0, nan, 1}, {inf, 0, 1}, {0, -inf, 1},  {0, 0, 0},
      {0, 0, -2},  {0, 0, nan}, {0, 0, inf}, {0, 0, -0.0f}, {0.5f, 0.5f, -inf},
  };
  player->advance(D + H + 0.5);
  // First round, in the middle of a fade: an ignored call may neither begin an inspection nor cut
  // the fade.
  for (const auto& c : calls) {
    player->rotateBy(c[0], c[1], c[2]);
    EXPECT_FALSE(player->inspecting()) << c[0] << " " << c[1] << " " << c[2];
    EXPECT_TRUE(player->previous());
  }
  player->rotateBy(0.5f, 0, 2);
  const LTRFrame before = player->currentFrame();
  // Second round, with an inspection under way: the turn and zoom already made must survive
  // unchanged.
  for (const auto& c : calls) player->rotateBy(c[0], c[1], c[2]);
  EXPECT_EQ(player->currentFrame(), before);
}

TEST_F(PlayerInspection, ResetSkipAndRestartEndInspection) {
  player->advance(2);
  player->rotateBy(1, 1, 2);
  player->resetView();  // nothing but the flag changes
  EXPECT_FALSE(player->inspecting());
  EXPECT_EQ(player->elapsed(), 2);
  EXPECT_EQ(player->currentFrame(), player->current()->frameAt(2, player->camera()));

  // A new turn starts afresh from the identity and zoom 1.
  player->rotateBy(0, 0, 1);
  expectQuaternion(player->currentFrame().orientation, 0, 0, 0, 1);
  EXPECT_EQ(player->currentFrame().zoom.x, 1);

  player->skip();
  EXPECT_FALSE(player->inspecting());
  player->rotateBy(1, 0, 1);
  // The skip put the clock at the start of a game, so 7 s is just enough to reach the next one.
  player->advance(D + H);  // a switch ends it too
  EXPECT_FALSE(player->inspecting());
  player->rotateBy(1, 0, 1);
  player->restartDrawing();
  EXPECT_FALSE(player->inspecting());
  player->rotateBy(1, 0, 1);
  player->setPaused(true);
  // Pausing and seeking, unlike the calls above, leave the inspection running.
  player->seekToFraction(0.5);
  EXPECT_TRUE(player->inspecting());
  EXPECT_TRUE(player->paused());
}

}  // namespace
}  // namespace ltr::test
