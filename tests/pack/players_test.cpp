/*
 * Checks how player names are compared and how a list of games becomes one career per player.
 * Small GameFacts values go into buildCareers, and the careers that come back refer to games by
 * their position in that input, so the order of each list matters. The name tests exercise the
 * helpers alone; the later ones look careers up by key and compare names, aliases, FIDE ids and
 * game order.
 */
#include <gtest/gtest.h>

#include "players.hpp"

using namespace ltr::pack;

namespace {

GameFacts game(std::string white, std::string black, std::string date, std::string whiteFide = "",
               std::string blackFide = "") {
  GameFacts g;
  g.white = std::move(white), g.black = std::move(black), g.date = std::move(date);
  g.whiteFide = std::move(whiteFide), g.blackFide = std::move(blackFide);
  return g;
}

// Returns a pointer into `all`, so the dictionary must outlive its use; nullptr means that no
// career has the key.
const ltr::Dictionary* career(const ltr::Dictionary& all, const std::string& key) {
  for (const auto& c : all)
    if (c["key"] == key) return &c;
  return nullptr;
}

}  // namespace

TEST(Players, NamesUnifyAcrossOrderCaseAndAccents) {
  EXPECT_EQ(nameTokens("Anderssen, Adolf"), nameTokens("adolf ANDERSSEN"));
  EXPECT_EQ(nameTokens("Réti, Richard"), nameTokens("Richard Reti"));
  EXPECT_EQ(nameTokens("von Bardeleben, Curt"), nameTokens("Curt von Bardeleben"));
  EXPECT_NE(nameTokens("Lasker, Emanuel"), nameTokens("Lasker, Edward"));
  for (const char* none : {"", "?", "-", "NN", "N.N.", "N. N."})
    EXPECT_TRUE(nameTokens(none).empty()) << none;

  EXPECT_EQ(otherOrder("Anderssen, Adolf"), "Adolf Anderssen");
  EXPECT_EQ(otherOrder("Adolf  Anderssen"), "Anderssen, Adolf");
  // A single word has no other order, so the answer is empty rather than the same word again.
  EXPECT_EQ(otherOrder("Brodie"), "");

  EXPECT_TRUE(nameMatches("Morphy, Paul", "paul morphy"));
  EXPECT_TRUE(nameMatches("Morphy, Paul", "Morphy"));
  EXPECT_FALSE(nameMatches("Lasker, Edward", "Emanuel Lasker"));
  EXPECT_FALSE(nameMatches("Morphy, Paul", ""));
}

TEST(Players, OneCareerPerPlayerWithGamesOldestFirst) {
  std::vector<GameFacts> games = {
      game("Morphy, Paul", "Anderssen, Adolf", "1858.12.27"),
      game("Paul Morphy", "Löwenthal, Johann", "1858.??.??"),
      game("Anderssen, Adolf", "Kieseritzky, Lionel", "1851.06.21"),
      game("MORPHY, Paul", "?", "1857.??.??"),
      game("Morphy, Paul", "Anderssen, Adolf", "1858.12.27"),  // same date: input order
      game("Unknown", "Anderssen, Adolf", "????.??.??"),
  };
  auto all = buildCareers(games, {{"Paul Morphy", {"Paul Charles Morphy"}}});
  // Sorted by surname; the placeholders make no career.
  std::vector<std::string> keys;
  for (const auto& c : all) keys.push_back(c["key"]);
  EXPECT_EQ(keys, (std::vector<std::string>{"career/adolf-anderssen", "career/lionel-kieseritzky",
                                            "career/johann-lowenthal", "career/paul-morphy"}));

  const auto* morphy = career(all, "career/paul-morphy");
  ASSERT_TRUE(morphy);
  EXPECT_EQ((*morphy)["name"], "Morphy, Paul");  // the form written most often
  EXPECT_EQ((*morphy)["fide"], "");
  // Game 3 is from 1857; game 1, known only as 1858, comes before the full 1858 dates; games 0 and
  // 4 share a date and keep their input order.
  EXPECT_EQ((*morphy)["games"], ltr::Dictionary({3, 1, 0, 4}));
  // "Paul MORPHY" stands in no game: it is the other order of "MORPHY, Paul". The alias passed in
  // comes last.
  EXPECT_EQ((*morphy)["aliases"], ltr::Dictionary({"Morphy, Paul", "Paul Morphy", "MORPHY, Paul",
                                                   "Paul MORPHY", "Paul Charles Morphy"}));
  // An unknown year sorts last.
  EXPECT_EQ((*career(all, "career/adolf-anderssen"))["games"], ltr::Dictionary({2, 0, 4, 5}));
}

TEST(Players, FideIdsJoinNamesAndSplitNamesakes) {
  std::vector<GameFacts> games = {
      game("Smith, John", "Doe, Jane", "2001.01.01", "100", "200"),
      game("J. Smith", "Doe, Jane", "2002.01.01", "100", ""),
      game("Smith, John", "Doe, Jane", "2003.01.01", "300", "200"),
  };
  auto all = buildCareers(games, {});
  // Id 100 joins "J. Smith" to the first John Smith, while id 300 parts the second from him; with
  // Jane Doe that makes three.
  ASSERT_EQ(all.size(), 3u);
  auto* first = career(all, "career/john-smith");
  auto* namesake = career(all, "career/john-smith-2");
  ASSERT_TRUE(first && namesake);
  EXPECT_EQ((*first)["fide"], "100");
  EXPECT_EQ((*first)["games"], ltr::Dictionary({0, 1}));
  EXPECT_EQ((*namesake)["fide"], "300");
  // Game 1 gives her no id, yet it joins her career through the name.
  EXPECT_EQ((*career(all, "career/jane-doe"))["games"], ltr::Dictionary({0, 1, 2}));
}

TEST(Players, NoPlayersNoCareers) {
  EXPECT_TRUE(buildCareers(std::vector{game("?", "?", "")}, {}).empty());
}
