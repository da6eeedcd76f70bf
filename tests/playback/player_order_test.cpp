// What plays, in which order: the show the settings name, shuffling, and the
// cases in which no player can be made.

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "player_fixture.hpp"

namespace ltr::test {
namespace {

using Order = std::vector<std::uint64_t>;

// Archive indices of the next `n` games shown, starting with the current one.
Order played(LTRPlayer& player, int n) {
  Order out;
  for (int i = 0; i < n; ++i) {
    // The skip comes before each game but the first, so the player is left on the last game
    // listed: 12 games take 11 skips.
    if (i > 0) player.skip();
    out.push_back(shownIndex(player));
  }
  return out;
}

// Works on its own copy, for comparing which games are present when their order is random.
Order sorted(Order o) {
  std::sort(o.begin(), o.end());
  return o;
}

class PlayerOrder : public PlayerTest {};

TEST_F(PlayerOrder, WholeCollectionInOrderStartsOverAfterTheLastGame) {
  auto player = LTRPlayer::initWithArchive(
      open(knightGames(5)), quickSettings({{"show", "all"}, {"shuffle", false}}), false);
  ASSERT_TRUE(player);
  EXPECT_EQ(player->count(), 5u);
  EXPECT_EQ(player->index(), 0u);
  // Twelve games from a collection of five pass the end twice, which shows that the second restart
  // works like the first. Without shuffling, order() is the same afterwards.
  EXPECT_EQ(played(*player, 12), (Order{0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0, 1}));
  EXPECT_EQ(player->order(), (Order{0, 1, 2, 3, 4}));
}

struct OrderCase {
  const char* name;
  Dictionary settings;
  std::optional<Order> order;  // empty: no player
};

TEST_F(PlayerOrder, SettingsResolveToTheirPlayOrder) {
  // Two entries share the key "openings", and "career/shadowed" is both a show and a career. Their
  // game lists differ, so the order that comes out tells which entry was taken: {3, 1} for the
  // first "openings", {4} for the show over the career.
  const Dictionary shows = {showEntry("openings", {3, 1}),
                            showEntry("openings", Dictionary::array({2})),
                            showEntry("career/shadowed", Dictionary::array({4}))};
  const Dictionary careers = {careerEntry("career/ann", {2, 0, 4}),
                              careerEntry("career/shadowed", Dictionary::array({0}))};
  auto archive = open(knightGames(5), shows, careers);
  const Order all = {0, 1, 2, 3, 4};
  // The unknown identifier in the middle is dropped and the rest keep the order of the list, not
  // that of the archive: g4, nowhere, g1 plays as {4, 1}.
  const Dictionary ids = {"g4", "nowhere", "g1"};
  // There are three outcomes. A choice that resolves gives its own order; "custom" or a "career/"
  // key that does not resolve gives no player; another key that names nothing falls back to the
  // whole collection. "Career/ann" belongs to the last group because of its capital. The case with
  // show 3 has to turn shuffling off itself, since a show of the wrong kind counts as missing and
  // a missing show means a shuffled order.
  const std::vector<OrderCase> cases = {
      {"built-in show, first match", {{"show", "openings"}}, Order{3, 1}},
      {"a built-in show wins over a career", {{"show", "career/shadowed"}}, Order{4}},
      {"career", {{"show", "career/ann"}}, Order{2, 0, 4}},
      {"unknown career", {{"show", "career/nobody"}}, std::nullopt},
      {"career key is case-sensitive", {{"show", "Career/ann"}}, all},
      {"imported show",
       {{"show", "custom"}, {"custom", {{"name", "x"}, {"ids", ids}}}},
       Order{4, 1}},
      {"imported show without custom", {{"show", "custom"}}, std::nullopt},
      {"custom not a dictionary", {{"show", "custom"}, {"custom", ids}}, std::nullopt},
      {"custom without ids", {{"show", "custom"}, {"custom", {{"name", "x"}}}}, std::nullopt},
      {"no identifier known",
       {{"show", "custom"}, {"custom", {{"ids", Dictionary::array({"nowhere"})}}}},
       std::nullopt},
      {"custom ids of the wrong kind",
       {{"show", "custom"}, {"custom", {{"ids", "g1"}}}},
       std::nullopt},
      {"custom present but not chosen", {{"show", "all"}, {"custom", {{"ids", ids}}}}, all},
      {"all", {{"show", "all"}}, all},
      {"a key that names nothing", {{"show", "nothing"}}, all},
      {"show of the wrong kind", {{"show", 3}, {"shuffle", false}}, all},
      {"empty show key", {{"show", ""}}, all},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto player = LTRPlayer::initWithArchive(archive, quickSettings(c.settings), false);
    if (!c.order) {
      EXPECT_FALSE(player);
      continue;
    }
    ASSERT_TRUE(player);
    EXPECT_EQ(player->order(), *c.order);
    EXPECT_EQ(player->count(), c.order->size());
    EXPECT_EQ(shownIndex(*player), c.order->front());
  }
}

TEST_F(PlayerOrder, CareersNeedTheirIndex) {
  // Without Careers.json no career can be found; the rest of the collection plays.
  auto archive = open(knightGames(3));
  EXPECT_FALSE(LTRPlayer::initWithArchive(archive, quickSettings({{"show", "career/ann"}}), false));
  EXPECT_TRUE(LTRPlayer::initWithArchive(archive, quickSettings({{"show", "all"}}), false));
}

TEST_F(PlayerOrder, ImportedShowPlaysThroughTheGameKeys) {
  auto archive = open(knightGames(6));
  Dictionary settings =
      quickSettings({{"show", "custom"},
                     {"shuffle", false},
                     {"custom", {{"name", "Mine"}, {"ids", {"g5", "g2", "g3"}}}}});
  auto player = LTRPlayer::initWithArchive(archive, settings, false);
  ASSERT_TRUE(player);
  EXPECT_EQ(played(*player, 5), (Order{5, 2, 3, 5, 2}));
  ASSERT_TRUE(player->settings().customIDs);
  // The player's settings keep the identifiers as they were given, not the archive positions they
  // resolved to.
  EXPECT_EQ(*player->settings().customIDs, settings["custom"]["ids"]);
}

TEST_F(PlayerOrder, ShuffleFollowsTheSettings) {
  struct Case {
    const char* name;
    Dictionary settings;
    bool random;
  };
  // A boolean or number in "shuffle" decides, with any non-zero number meaning yes. Otherwise the
  // order is random just when no usable "show" is given. So {"show": "all", "shuffle": "yes"}
  // plays in order: the text is disregarded, and a show is named.
  const std::vector<Case> cases = {
      {"neither key", Dictionary::object(), true},
      {"show without shuffle", {{"show", "all"}}, false},
      {"shuffle true", {{"show", "all"}, {"shuffle", true}}, true},
      {"shuffle false without show", {{"shuffle", false}}, false},
      {"shuffle as a number", {{"show", "all"}, {"shuffle", 1}}, true},
      {"shuffle 0", {{"shuffle", 0}}, false},
      {"shuffle NaN reads as non-zero", {{"show", "all"}, {"shuffle", std::nan("")}}, true},
      {"shuffle of the wrong kind counts as missing", {{"shuffle", "no"}}, true},
      {"and with a show", {{"show", "all"}, {"shuffle", "yes"}}, false},
      {"show of the wrong kind counts as missing", {{"show", nullptr}}, true},
  };
  auto archive = open(knightGames(3));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto player = LTRPlayer::initWithArchive(archive, quickSettings(c.settings), false);
    ASSERT_TRUE(player);
    EXPECT_EQ(player->random(), c.random);
    EXPECT_EQ(sorted(player->order()), (Order{0, 1, 2}));
  }
}

// Two games are the tightest case: after a pass 0, 1 the next may not begin with 1, so it must be
// 0, 1 again. The 200 games span 100 passes.
TEST_F(PlayerOrder, ShufflingNeverRepeatsAGameAcrossPasses) {
  auto player =
      LTRPlayer::initWithArchive(open(knightGames(2)), quickSettings({{"shuffle", true}}), false);
  ASSERT_TRUE(player);
  Order seen = played(*player, 200);
  for (std::size_t i = 1; i < seen.size(); ++i) ASSERT_NE(seen[i], seen[i - 1]) << "at " << i;
}

TEST_F(PlayerOrder, EveryPassIsAPermutationWithoutARepeatAtItsStart) {
  auto player = LTRPlayer::initWithArchive(open(knightGames(7)), quickSettings(), false);
  ASSERT_TRUE(player);
  // Without "show" or "shuffle" the order is random. All seven games can be played, so one skip is
  // one place in the order and slices of seven match the passes exactly.
  Order seen = played(*player, 7 * 40);
  for (std::size_t pass = 0; pass < 40; ++pass) {
    Order one(seen.begin() + pass * 7, seen.begin() + pass * 7 + 7);
    ASSERT_EQ(sorted(one), (Order{0, 1, 2, 3, 4, 5, 6})) << "pass " << pass;
    // The first pass has no game before it to compare with.
    if (pass > 0) {
      ASSERT_NE(seen[pass * 7], seen[pass * 7 - 1]) << "pass " << pass;
    }
  }
}

TEST_F(PlayerOrder, ShuffleReachesEveryAllowedOrder) {
  // Of the six orders of three games, the four that do not begin with the
  // game played last must all come up, for every game played last (a shuffle
  // that skips the "stay in place" draw reaches only two).
  auto player = LTRPlayer::initWithArchive(
      open(knightGames(3)), quickSettings({{"show", "all"}, {"shuffle", false}}), false);
  ASSERT_TRUE(player);
  std::map<std::uint64_t, std::set<Order>> ordersAfter;
  // There are 3 last games with 4 allowed orders each, 12 pairs in all. Even draws would meet each
  // pair about 250 times, so a pair missing by chance is not a practical concern.
  for (int i = 0; i < 3000; ++i) {
    const std::uint64_t last = player->order().back();
    // Has to be read first, because shuffle() replaces the order.
    player->shuffle();
    ASSERT_EQ(sorted(player->order()), (Order{0, 1, 2}));
    ASSERT_NE(player->order().front(), last);
    ordersAfter[last].insert(player->order());
  }
  ASSERT_EQ(ordersAfter.size(), 3u);
  for (const auto& [last, orders] : ordersAfter) EXPECT_EQ(orders.size(), 4u) << "after " << last;
}

TEST_F(PlayerOrder, UnplayableGamesArePassedOver) {
  std::vector<TestGame> games = knightGames(4);
  // Two kinds of failure: g1 is read but gives no artwork, while g2 is not even read.
  games[1] = unplayableGame("g1");
  games[2].info.erase("license");  // a bad record: the archive yields no game
  auto player = LTRPlayer::initWithArchive(
      open(games), quickSettings({{"show", "all"}, {"shuffle", false}}), false);
  ASSERT_TRUE(player);
  EXPECT_EQ(played(*player, 4), (Order{0, 3, 0, 3}));
  // The index is a place in the full order, passed-over games included, so g3 is at 3 although it
  // is the second game that plays.
  EXPECT_EQ(player->index(), 3u);
}

TEST_F(PlayerOrder, NoPlayerWithoutSomethingToPlay) {
  EXPECT_FALSE(LTRPlayer::initWithArchive(nullptr, quickSettings(), false));

  std::vector<TestGame> bad;
  for (int i = 0; i < 40; ++i) bad.push_back(unplayableGame("g" + std::to_string(i)));
  bad.push_back(knightGame("g40"));  // beyond the attempt limit of the first skip
  auto archive = open(bad);
  // Naming a show also keeps the order unshuffled. In a random order g40 could come up early, and
  // a player would be made.
  EXPECT_FALSE(LTRPlayer::initWithArchive(archive, quickSettings({{"show", "all"}}), false));
}

TEST_F(PlayerOrder, StrangeSettingsNeverStopTheShow) {
  auto archive = open(knightGames(3));
  const double inf = std::numeric_limits<double>::infinity();
  // Settings that are no dictionary, values of the wrong kind, and numbers that are infinite, NaN
  // or far out of range.
  const std::vector<Dictionary> settings = {
      nullptr,
      Dictionary::array(),
      "all",
      {{"show", {{"key", "all"}}},
       {"shuffle", Dictionary::array({1})},
       {"hold", "12"},
       {"camera", "Orbit"}},
      {{"show", "custom"}, {"custom", {{"ids", {1, 2}}}}},
      {{"hold", inf}, {"camera", -inf}, {"shuffle", inf}, {"draw", std::nan("")}},
      {{"hold", 1e308}, {"camera", 1e300}, {"shape", -7}, {"style", 99}},
      {{"camera", 18446744073709551615ull}, {"hold", -0.0}},
  };
  for (const auto& s : settings) {
    SCOPED_TRACE(s.dump());
    auto player = LTRPlayer::initWithArchive(archive, s, false);
    if (!player) {
      // The one entry allowed to give no player is the imported show, whose identifiers are
      // numbers and match nothing.
      EXPECT_EQ(ltr::stringMember(s, "show") ? *ltr::stringMember(s, "show") : "", "custom");
      continue;
    }
    // quickSettings is not used here, so a missing hold gives the default of 12. The unusable
    // ones, "12" as text, infinity, 1e308 and -0.0, must end there too.
    EXPECT_EQ(player->hold(), 12);
    // 100 ticks of 0.12 s put 12 s on the clock before the skip.
    for (int i = 0; i < 100; ++i) player->advance(0.12);
    player->skip();
    (void)player->currentFrame();
    EXPECT_LT(player->index(), player->count());
  }
}

}  // namespace
}  // namespace ltr::test
