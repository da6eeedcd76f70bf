// Whole shows: a few hundred ticks as the view gives them, over a small real
// collection, for every way of choosing what plays.

#include <algorithm>
#include <cmath>
#include <vector>

#include "player_fixture.hpp"

namespace ltr::test {
namespace {

using Order = std::vector<std::uint64_t>;

struct ShowCase {
  const char* name;
  Dictionary settings;
  Order expected;  // games in the order they play; for a shuffled show, the set of one pass
  bool shuffled;
  bool reduced = false;
};

class PlayerShow : public PlayerTest {};

// Ticks of 1/30 s with now and then a long one (0.12 s, the view's limit), and
// checks what must hold after every tick. Gives the games in the order shown.
Order runShow(LTRPlayer& player, int ticks) {
  Order shown = {shownIndex(player)};
  for (int i = 0; i < ticks; ++i) {
    const double dt = i % 7 == 6 ? 0.12 : 1.0 / 30;
    const double before = player.elapsed();
    auto current = player.current();
    player.advance(dt);
    const double d = player.current()->duration();
    EXPECT_LT(player.index(), player.count());
    EXPECT_GE(player.elapsed(), 0);
    EXPECT_LT(player.elapsed(), d + player.hold());
    if (player.current() != current) {
      shown.push_back(shownIndex(player));
      EXPECT_EQ(shownIndex(player), player.order()[player.index()]);
      EXPECT_NEAR(player.elapsed(), before + dt - (current->duration() + player.hold()), 1e-9);
    } else {
      EXPECT_NEAR(player.elapsed(), before + dt, 1e-9);
    }
    if (player.previous()) {
      EXPECT_LT(player.elapsed(), 1.6);
      EXPECT_GE(player.mix(), 0);
      EXPECT_LE(player.mix(), 1);  // rounds to 1 in single precision just before 1.6 s
    } else {
      EXPECT_EQ(player.mix(), 1);
    }
    const LTRFrame f = player.currentFrame();
    const float plies = static_cast<float>(player.current()->game()->plies());
    EXPECT_EQ(f.progress.w, plies);
    EXPECT_NEAR(f.progress.z, std::min(player.elapsed() / d, 1.0) * plies, 1e-3);
    if (::testing::Test::HasFailure()) break;
  }
  return shown;
}

TEST_F(PlayerShow, EveryWayOfChoosingPlaysOnAndOn) {
  std::vector<TestGame> games = knightGames(6);
  games[4] = unplayableGame("g4");
  const Dictionary shows = Dictionary::array({showEntry("trio", {5, 1, 3})});
  const Dictionary careers = Dictionary::array({careerEntry("career/kim", {2, 0})});
  auto archive = open(games, shows, careers);
  const Dictionary imported = {{"name", "Picked"}, {"ids", {"g3", "g9", "g4", "g0"}}};
  const std::vector<ShowCase> cases = {
      {"whole collection", {{"show", "all"}, {"shuffle", false}}, {0, 1, 2, 3, 5}, false},
      {"whole collection shuffled", Dictionary::object(), {0, 1, 2, 3, 5}, true},
      {"built-in show", {{"show", "trio"}}, {5, 1, 3}, false},
      {"built-in show shuffled", {{"show", "trio"}, {"shuffle", true}}, {1, 3, 5}, true},
      {"career", {{"show", "career/kim"}}, {2, 0}, false},
      {"career shuffled", {{"show", "career/kim"}, {"shuffle", 1}}, {0, 2}, true},
      {"imported show", {{"show", "custom"}, {"custom", imported}}, {3, 0}, false},
      {"whole collection, Reduce Motion", {{"show", "all"}}, {0, 1, 2, 3, 5}, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto player = LTRPlayer::initWithArchive(archive, quickSettings(c.settings), c.reduced);
    ASSERT_TRUE(player);
    EXPECT_EQ(player->camera(), c.reduced ? ltr::Camera::Still : ltr::Camera::Cinematic);
    // 600 ticks are about 27 s: a switch every 7 s.
    Order shown = runShow(*player, 600);
    ASSERT_GE(shown.size(), 4u);
    // A pass that ends on a game that cannot be drawn may begin with the game
    // shown before it; only shows without one never repeat.
    const Order& order = player->order();
    const bool allPlayable = std::find(order.begin(), order.end(), 4) == order.end();
    for (std::size_t i = 0; i < shown.size(); ++i) {
      if (c.shuffled) {
        EXPECT_TRUE(std::binary_search(c.expected.begin(), c.expected.end(), shown[i]));
        if (i > 0 && allPlayable) {
          EXPECT_NE(shown[i], shown[i - 1]);
        }
      } else {
        EXPECT_EQ(shown[i], c.expected[i % c.expected.size()]) << "game " << i;
      }
    }
    if (c.reduced) {
      EXPECT_FALSE(player->previous());
    }
  }
}

}  // namespace
}  // namespace ltr::test
