/*
 * Feeds short PGN texts to a Packer through a PgnReader and checks what it keeps, skips, logs and
 * writes into its records. The Packed helper does the whole run in its constructor, so a test only
 * looks at the finished packer and its log, or decodes one record back into its JSON. Other tests
 * call the functions for event lines, time controls and identifiers directly, with tables of
 * inputs and expected results. The limits are checked from both sides where it matters, such as
 * 4096 plies packed and 4097 refused.
 */
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <unordered_set>

#include "base/dictionary.hpp"
#include "identifier.hpp"
#include "packer.hpp"

using namespace ltr::pack;

namespace {

struct Packed {
  // Declared before the packer, which is constructed with a reference to it; members are
  // initialised in this order.
  std::ostringstream log;
  Packer packer{log};

  explicit Packed(std::string_view text, std::string file = "games.pgn",
                  bool keepDuplicates = false) {
    packer.beginFile(std::move(file), {"My source", "https://example.org/games", "CC0"});
    packer.keepDuplicates(keepDuplicates);
    PgnReader reader(packer);
    reader.feed(text);
    reader.finish();
  }

  // Decodes record i, which runs from the end of the record before it, or from 0, to ends()[i]. It
  // holds a little-endian count n, n words of four bytes, then JSON up to the end, padding
  // included. With n = 2 the JSON starts 4 + 8 = 12 bytes in.
  ltr::Dictionary info(std::size_t i) const {
    std::uint64_t start = i == 0 ? 0 : packer.ends()[i - 1];
    const auto& r = packer.records();
    std::uint32_t n = r[start] | r[start + 1] << 8 | r[start + 2] << 16 | r[start + 3] << 24;
    std::string_view text(reinterpret_cast<const char*>(r.data()) + start + 4 + 4 * n,
                          packer.ends()[i] - start - 4 - 4 * n);
    return *ltr::parseJSON(text);
  }
};

// Knights go out and back, so the position repeats every four plies and the moves stay legal at
// any length, with no need for a real long game.
std::string manyPlies(int plies) {
  std::string s;
  const char* cycle[4] = {"Nf3", "Nf6", "Ng1", "Ng8"};
  for (int i = 0; i < plies; ++i) s += std::string(cycle[i % 4]) + " ";
  return s + "*\n\n";
}

}  // namespace

TEST(Packer, SkipsWhatCannotBePackedAndSaysWhere) {
  struct Case {
    const char* what;
    std::string text;
    SkipReason reason;
    const char* message;
  };
  const Case cases[] = {
      {"set-up position", "[FEN \"8/8/8/8/8/8/8/K6k w - - 0 1\"]\n\n1. Kb2 *\n",
       SkipReason::NonStandardStart, "games.pgn:1: game skipped: non-standard start position\n"},
      {"SetUp without FEN", "[SetUp \"1\"]\n1. e4 *\n", SkipReason::NonStandardStart,
       "games.pgn:1: game skipped: non-standard start position\n"},
      {"variant", "[Variant \"Chess960\"]\n1. e4 *\n", SkipReason::Variant,
       "games.pgn:1: game skipped: variant \"Chess960\"\n"},
      {"illegal move", "[Event \"x\"]\n\n1. e4 e5\n2. Ke3 *\n", SkipReason::IllegalMove,
       "games.pgn:4: game skipped: illegal move \"Ke3\" at ply 3\n"},
      {"ambiguous move", "1. Nf3 e5 2. Nc3 e4 3. Nd4 d5 4. Nb5 *\n", SkipReason::AmbiguousMove,
       "games.pgn:1: game skipped: ambiguous move \"Nb5\" at ply 7\n"},
      {"no moves", "[Event \"x\"]\n\n1-0\n", SkipReason::NoMoves,
       "games.pgn:1: game skipped: no moves\n"},
      {"too long", manyPlies(4097), SkipReason::TooLong,
       "games.pgn:1: game skipped: more than 4096 plies\n"},
  };
  for (const auto& c : cases) {
    Packed p(c.text);
    EXPECT_EQ(p.packer.packed(), 0u) << c.what;
    EXPECT_EQ(p.packer.skipped()[static_cast<std::size_t>(c.reason)], 1u) << c.what;
    EXPECT_EQ(p.log.str(), c.message) << c.what;
  }
}

TEST(Packer, PacksWhatIsStandardAndGoesOnAfterASkip) {
  Packed p(
      "[Variant \"Standard\"]\n[FEN \"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\"]\n"
      "1. e4 *\n\n1. e5 *\n\n" +
      manyPlies(4096));
  // A Variant tag of "Standard" and a FEN of the usual start are no reason to skip. The second
  // game is refused, as no pawn reaches e5 in one move, and the third has exactly the most plies
  // allowed.
  EXPECT_EQ(p.packer.packed(), 2u);
  EXPECT_EQ(p.packer.skipped()[static_cast<std::size_t>(SkipReason::IllegalMove)], 1u);
  // Records are padded to whole words.
  for (auto end : p.packer.ends()) EXPECT_EQ(end % 4, 0u);
  // The last end is the size of the buffer, so the skipped game left no bytes behind.
  EXPECT_EQ(p.packer.records().size(), p.packer.ends().back());
}

TEST(Packer, WritesTheInformationOfAGame) {
  Packed p(
      "[Event \"Casual game\"]\n[Site \"London\"]\n[Date \"1851.06.21\"]\n"
      "[White \"Anderssen,  Adolf\"]\n[Black \"Kieseritzky, Lionel\"]\n\n1. e4 e5 1-0\n");
  auto info = p.info(0);
  // The double space inside the White tag is reduced to one.
  EXPECT_EQ(info["players"], "Anderssen, Adolf \u2013 Kieseritzky, Lionel");
  EXPECT_EQ(info["event"], "Casual game, London 1851");
  EXPECT_EQ(info["source"], "My source");
  EXPECT_EQ(info["url"], "https://example.org/games");
  EXPECT_EQ(info["license"], "CC0");
  EXPECT_EQ(info["date"], "1851.06.21");
  EXPECT_EQ(info["id"], p.packer.games()[0].id);

  // A FIDE ID of "0" or one that is not a number counts as none, so that such players are not
  // taken for one person.
  Packed fide(
      "[WhiteFideId \"1503014\"]\n[BlackFideId \"0\"]\n1. e4 *\n\n[WhiteFideId \"n/a\"]\n1. d4 *");
  EXPECT_EQ(fide.packer.games()[0].whiteFide, "1503014");
  EXPECT_EQ(fide.packer.games()[0].blackFide, "");
  EXPECT_EQ(fide.packer.games()[1].whiteFide, "");
}

TEST(Packer, EventLineAddsSiteAndYearOnlyWhenMissing) {
  struct Case {
    const char *event, *site, *date, *line;
  };
  // Missing is judged loosely: "Hastings ENG" counts as present in "Hastings 1895", and 1896 in
  // "1895/96". Tags of "?" are left out, and with nothing known the line is empty.
  const Case cases[] = {
      {"London 1851", "London", "1851.??.??", "London 1851"},
      {"Casual game", "Paris", "1858.??.??", "Casual game, Paris 1858"},
      {"World Championship 1886", "St. Louis USA", "1886.03.29",
       "World Championship 1886, St. Louis USA"},
      {"Hastings 1895", "Hastings ENG", "1895.08.17", "Hastings 1895"},
      {"?", "Vienna", "1910.??.??", "Vienna 1910"},
      {"?", "?", "????.??.??", ""},
      {"Blitz", "", "2024.01.01", "Blitz 2024"},
      {"St Petersburg 1895/96", "St Petersburg", "1896.01.04", "St Petersburg 1895/96"},
  };
  for (const auto& c : cases) EXPECT_EQ(eventLine(c.event, c.site, c.date), c.line) << c.event;
}

TEST(Identifier, ComesFromTheSourceOrADigest) {
  // The arguments are tried in order. The first must be a valid identifier, which "has space" is
  // not; the others must be addresses with a path, whose last part is taken without its query or
  // closing slash. 97 characters are one too many.
  EXPECT_EQ(sourceIdentifier("immortal-1851", "", ""), "immortal-1851");
  EXPECT_EQ(sourceIdentifier("", "https://games.example/AbCd1234?x=1", ""), "AbCd1234");
  EXPECT_EQ(sourceIdentifier("has space", "London", "https://club.example/games/123/"), "123");
  EXPECT_EQ(sourceIdentifier("", "https://example.org", ""), "");
  EXPECT_EQ(sourceIdentifier(std::string(97, 'a'), "", ""), "");

  std::uint32_t moves[] = {0x02026546};
  auto d = digestIdentifier("Anderssen, Adolf", "Kieseritzky, Lionel", "1851.??.??", moves);
  EXPECT_EQ(d.size(), 12u);
  EXPECT_TRUE(isIdentifier(d));
  // Case and accents of the names do not change it; the moves and date do.
  EXPECT_EQ(digestIdentifier("ANDERSSEN, Adolf", "Kieseritzky, Lionel", "1851.??.??", moves), d);
  EXPECT_NE(digestIdentifier("Anderssen, Adolf", "Kieseritzky, Lionel", "1852.??.??", moves), d);
  // The extra move is the word 0, so the number of moves has to count in the digest and not only
  // their nonzero values.
  std::uint32_t other[] = {0x02026546, 0};
  EXPECT_NE(digestIdentifier("Anderssen, Adolf", "Kieseritzky, Lionel", "1851.??.??", other), d);
}

TEST(Identifier, RepeatsGetASuffixInInputOrder) {
  // The two games of c4 are one game twice, which only --keep-duplicates keeps.
  Packed p("[GameId \"g1\"]\n1. e4 *\n\n[GameId \"g1\"]\n1. d4 *\n\n1. c4 *\n\n1. c4 *\n",
           "games.pgn", true);
  const auto& g = p.packer.games();
  ASSERT_EQ(g.size(), 4u);
  EXPECT_EQ(g[0].id, "g1");
  EXPECT_EQ(g[1].id, "g1-2");
  // Neither game of c4 has an identifier of its own, so both get the same digest, and the second
  // takes the suffix.
  EXPECT_EQ(g[3].id, std::string(g[2].id) + "-2");
  // The same input gives the same identifiers.
  Packed again("[GameId \"g1\"]\n1. e4 *\n\n[GameId \"g1\"]\n1. d4 *\n\n1. c4 *\n\n1. c4 *\n",
               "games.pgn", true);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(again.packer.games()[i].id, g[i].id);

  std::set<std::string, std::less<>> held;
  Identifiers ids;
  // Identifiers asks the callback whether an identifier is held, so each result must be stored
  // before the next claim. The set's std::less<> lets it look up a string_view directly.
  auto claim = [&](std::string base) {
    return *held.insert(ids.claim(base, [&](std::string_view id) { return held.count(id); })).first;
  };
  claim(std::string(96, 'x'));
  // 96 characters is the limit, so the base gives up its last two to make room for "-2".
  EXPECT_EQ(claim(std::string(96, 'x')), std::string(94, 'x') + "-2");
  // A suffix that another game already holds is passed over.
  claim("a-3");
  EXPECT_EQ(claim("a"), "a");
  EXPECT_EQ(claim("a"), "a-2");
  EXPECT_EQ(claim("a"), "a-4");
}

TEST(Identifier, ManyRepeatsCostLinearTime) {
  // 40,000 copies of one game once took minutes: each copy tried every
  // suffix from 2 up.
  std::unordered_set<std::string> held;
  Identifiers ids;
  auto taken = [&](std::string_view id) { return held.count(std::string(id)) > 0; };
  for (int i = 0; i < 40000; ++i) held.insert(ids.claim("same", taken));
  // The first claim got "same" and the 40,000th "same-40000", so the next number is 40001.
  EXPECT_EQ(ids.claim("same", taken), "same-40001");
  // Counting lookups instead of time gives the same answer on any machine. Trying each suffix from
  // 2 up would take about 800 million.
  EXPECT_LT(ids.lookups(), 3u * 40001);
}

TEST(Packer, OnlineExportsGiveTheGamesAddressAndTimeControl) {
  Packed p(
      "[Event \"Rated Blitz game\"]\n[Site \"https://games.example/AbCd1234\"]\n"
      "[Date \"2024.03.01\"]\n[TimeControl \"180+2\"]\n[Variant \"Standard\"]\n1. e4 *\n\n"
      "[Event \"Club Online\"]\n[Site \"Club.example\"]\n[Date \"2024.03.02\"]\n"
      "[Link \"https://club.example/games/99\"]\n[TimeControl \"600\"]\n1. d4 *\n\n"
      "[Event \"Club\"]\n[Site \"Leeds\"]\n[Date \"2024.03.03\"]\n[TimeControl \"40/7200\"]\n1. c4 "
      "*\n");
  ASSERT_EQ(p.packer.packed(), 3u) << p.log.str();
  EXPECT_EQ(p.info(0)["url"], "https://games.example/AbCd1234");
  // A site that is an address is not added to the event line, only the year is.
  EXPECT_EQ(p.info(0)["event"], "Rated Blitz game 2024");
  EXPECT_EQ(p.info(0)["id"], "AbCd1234");
  EXPECT_EQ(p.packer.games()[0].timeControl, "3+2");
  EXPECT_EQ(p.info(1)["url"], "https://club.example/games/99");
  // Here the site is a bare host name, and the Link tag gives the address; the site stays out of
  // the line all the same.
  EXPECT_EQ(p.info(1)["event"], "Club Online 2024");
  EXPECT_EQ(p.packer.games()[1].timeControl, "10+0");
  // Over the board the file's address stays, and the time control plays no part.
  EXPECT_EQ(p.info(2)["url"], "https://example.org/games");
  EXPECT_EQ(p.packer.games()[2].timeControl, "");

  // The base time is in seconds and shown in minutes: 90 becomes 1½, while 20 stays in seconds.
  // One move per 259,200 seconds is 259,200 / 86,400 = 3 days. The function returns "40/7200"
  // unchanged; leaving it out for the Leeds game above is the packer's doing.
  const std::pair<const char*, const char*> names[] = {
      {"180+2", "3+2"}, {"30+0", "\u00BD+0"},          {"90+1", "1\u00BD+1"},
      {"20", "20s+0"},  {"1/259200", "3 days a move"}, {"1/86400", "1 day a move"},
      {"-", ""},        {"40/7200", "40/7200"}};
  for (const auto& [tag, name] : names) EXPECT_EQ(timeControlName(tag), name) << tag;
}

TEST(Packer, DuplicatesAreKeptOnceUnlessAsked) {
  // The same players in either name order and any case, the same date and moves.
  const std::string text =
      "[White \"Anderssen, Adolf\"]\n[Black \"Dufresne, Jean\"]\n[Date \"1852\"]\n1. e4 e5 *\n\n"
      "[White \"adolf anderssen\"]\n[Black \"Jean Dufresne\"]\n[Date \"1852.??.??\"]\n1. e4 e5 "
      "1-0\n\n"
      "[White \"Anderssen, Adolf\"]\n[Black \"Dufresne, Jean\"]\n[Date \"1853\"]\n1. e4 e5 *\n\n"
      "[White \"Anderssen, Adolf\"]\n[Black \"Dufresne, Jean\"]\n[Date \"1852\"]\n1. e4 c5 *\n\n"
      "[White \"Dufresne, Jean\"]\n[Black \"Anderssen, Adolf\"]\n[Date \"1852\"]\n1. e4 e5 *\n";
  Packed once(text);
  // Only the second game goes, although its result tag differs from the first. Another date,
  // another move or swapped colours each make a new game.
  EXPECT_EQ(once.packer.packed(), 4u);
  EXPECT_EQ(once.packer.duplicates(), 1u);
  // Duplicates are counted but not logged, unlike skipped games.
  EXPECT_EQ(once.log.str(), "");
  Packed kept(text, "games.pgn", true);
  EXPECT_EQ(kept.packer.packed(), 5u);
  EXPECT_EQ(kept.packer.duplicates(), 0u);

  // Online, a game is the one at its address: one download twice is one game,
  // two games of the same moves at two addresses are two.
  auto online = [](const char* site) {
    return "[White \"A\"]\n[Black \"B\"]\n[Date \"2024.01.01\"]\n[Site \"" + std::string(site) +
           "\"]\n1. e4 e5 *\n\n";
  };
  Packed server(online("https://games.example/a1") + online("https://games.example/a1") +
                online("https://games.example/b2"));
  // All three games agree in players, date and moves, so the address alone tells a1 from b2.
  EXPECT_EQ(server.packer.packed(), 2u);
  EXPECT_EQ(server.packer.duplicates(), 1u);
}
