/*
 * Checks how games are picked and grouped into shows, how a manifest is read, and how a show file
 * is written. The same six games serve most tests: some pass them straight to buildShows, others
 * first write them to disk as a collection and open that. Expected results are mostly positions in
 * that list, so adding or moving a game changes them. Tests that write a folder remove it at their
 * end, and show files are read back through LTRReadShow rather than compared as text.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "manifest.hpp"
#include "output.hpp"
#include "settings/show.hpp"
#include "showfile.hpp"
#include "support/collection_writer.hpp"
#include "support/games.hpp"

using namespace ltr::pack;

namespace {

GameFacts game(std::string id, std::string event, std::string white, std::string black, int year) {
  GameFacts g;
  g.id = std::move(id), g.event = std::move(event), g.white = std::move(white);
  g.black = std::move(black), g.year = year;
  g.date = std::to_string(year) + ".??.??";
  return g;
}

// Positions 0 to 5 stand for "a" to "f" in the expectations below. Anderssen plays in 0, 1 and 4,
// Staunton in 0 and 2. The last game has no event, no known player and year 0.
const std::vector<GameFacts> Games = {
    game("a", "London 1851", "Anderssen, Adolf", "Staunton, Howard", 1851),
    game("b", "Casual game, London 1851", "Anderssen, Adolf", "Kieseritzky, Lionel", 1851),
    game("c", "London 1851", "Staunton, Howard", "Williams, Elijah", 1851),
    game("d", "Casual game, Paris 1858", "Morphy, Paul", "Allies", 1858),
    game("e", "London 1851", "Szen, Jozsef", "Anderssen, Adolf", 1851),
    game("f", "", "?", "?", 0),
};

// The parsed JSON is dereferenced unchecked, so `json` must be well-formed; `error` reports only
// faults in the manifest's content.
std::optional<Manifest> parse(const char* json, std::string& error) {
  return parseManifest(*ltr::parseJSON(std::string_view(json)), error);
}

// An empty list sets no condition, so filter({"London"}) picks by event alone.
GameFilter filter(std::vector<std::string> events, std::vector<std::string> players = {},
                  std::vector<std::string> ids = {}) {
  GameFilter f;
  f.events = std::move(events), f.players = std::move(players), f.ids = std::move(ids);
  return f;
}

// The games of Games as a collection of their own.
std::filesystem::path writeGames() {
  const auto dir = ltr::test::freshFolder("picked");
  std::vector<ltr::Bytes> records;
  ltr::Dictionary keys = ltr::Dictionary::array();
  for (const auto& g : Games) {
    ltr::Dictionary info = ltr::test::gameInfo(g.id);
    info["event"] = g.event, info["white"] = g.white, info["black"] = g.black;
    info["date"] = g.date;
    // The record and its key are added in the same pass, so the key at position i always names
    // game i.
    records.push_back(ltr::test::encodeRecord(ltr::test::knightShuffle(2), info.dump()));
    keys.push_back(g.id);
  }
  ltr::test::writeBytes(dir / "Games.ltr", ltr::test::encodeArchive(records));
  ltr::test::writeText(dir / "Shows.json", R"({"shows": []})");
  ltr::test::writeText(dir / "GameKeys.json", keys.dump());
  return dir;
}

// What `f` picks of those games, as list and show take them.
std::vector<std::uint64_t> pick(const std::filesystem::path& dir, const GameFilter& f,
                                std::vector<std::string>* missing = nullptr) {
  std::string error;
  auto games = GameStream::open(dir, f, error);
  // ASSERT_TRUE works only in functions that return void, so this one reports the failure, skips
  // the selection and returns an empty list.
  EXPECT_TRUE(games) << error;
  std::vector<std::uint64_t> out;
  if (games)
    games->select(
        nullptr, [&](std::uint64_t i, const GameFacts&) { out.push_back(i); }, missing, nullptr);
  return out;
}

}  // namespace

TEST(Shows, FiltersPickIdsFirstThenMatchesInOrder) {
  const auto dir = writeGames();
  // An event filter matches part of the name: game 1, "Casual game, London 1851", is picked too.
  EXPECT_EQ(pick(dir, filter({"London 1851"})), (std::vector<std::uint64_t>{0, 1, 2, 4}));
  EXPECT_EQ(pick(dir, filter({"casual"})), (std::vector<std::uint64_t>{1, 3}));
  EXPECT_EQ(pick(dir, filter({}, {"adolf anderssen"})), (std::vector<std::uint64_t>{0, 1, 4}));
  // Events and players must both match, which drops Staunton's absence in games 1 and 4; within
  // one list, as with Morphy and Szen below, any entry is enough.
  EXPECT_EQ(pick(dir, filter({"London"}, {"Staunton"})), (std::vector<std::uint64_t>{0, 2}));
  GameFilter years;
  years.years = std::pair{1855, 1860};
  EXPECT_EQ(pick(dir, years), (std::vector<std::uint64_t>{3}));
  EXPECT_EQ(pick(dir, filter({}, {"Morphy", "Szen"})), (std::vector<std::uint64_t>{3, 4}));
  std::vector<std::string> missing;
  // Ids come first, in the order asked: "d" and "b" give 3 and 1, and the second "d" adds nothing.
  // Anderssen's games follow in collection order, without game 1, which is already there. "zz"
  // names no game and lands in `missing`.
  EXPECT_EQ(pick(dir, filter({}, {"Anderssen"}, {"d", "zz", "b", "d"}), &missing),
            (std::vector<std::uint64_t>{3, 1, 0, 4}));
  EXPECT_EQ(missing, std::vector<std::string>{"zz"});
  std::filesystem::remove_all(dir);
}

TEST(Shows, WithoutManifestEveryEventOfThreeGames) {
  std::ostringstream log;
  auto shows = buildShows(Games, nullptr, log);
  // Grouping takes the whole event name, unlike a filter: games 0, 2 and 4 share "London 1851",
  // while the casual London game stands alone and falls short of three.
  ASSERT_EQ(shows.size(), 1u);
  EXPECT_EQ(shows[0]["key"], "event/london-1851");
  EXPECT_EQ(shows[0]["name"], "London 1851");
  EXPECT_EQ(shows[0]["games"], ltr::Dictionary({0, 2, 4}));
}

TEST(Shows, OnlineGamesGroupByEventAndTimeControl) {
  std::vector<GameFacts> games;
  for (const char* tc : {"3+0", "3+0", "1+0", "3+0", "1+0", "1+0", "10+5"}) {
    games.push_back(game("x", "Rated Blitz game 2024", "A", "B", 2024));
    games.back().timeControl = tc;
  }
  std::ostringstream log;
  auto shows = buildShows(games, nullptr, log);
  // 3+0 and 1+0 have three games each and become shows; 10+5 has one and does not. The key turns
  // the plus sign into a hyphen, while the name keeps it.
  ASSERT_EQ(shows.size(), 2u);
  EXPECT_EQ(shows[0]["key"], "event/rated-blitz-game-2024-3-0");
  EXPECT_EQ(shows[0]["name"], "Rated Blitz game 2024, 3+0");
  EXPECT_EQ(shows[0]["games"], ltr::Dictionary({0, 1, 3}));
  EXPECT_EQ(shows[1]["name"], "Rated Blitz game 2024, 1+0");
}

TEST(Shows, ManifestAliasesCountInPlayerFilters) {
  std::string error;
  auto m = parse(R"({"aliases": {"Anderssen, Adolf": ["Adolph Anderßen"]},
                     "shows": [{"key": "a", "name": "A", "player": "Anderßen"},
                               {"key": "s", "name": "S", "player": "Adolph"}]})",
                 error);
  ASSERT_TRUE(m) << error;
  std::ostringstream log;
  auto shows = buildShows(Games, &*m, log);
  ASSERT_EQ(shows.size(), 2u) << log.str();
  EXPECT_EQ(shows[0]["games"], ltr::Dictionary({0, 1, 4}));
  // No game is written with "Adolph", so these three can only come through the alias.
  EXPECT_EQ(shows[1]["games"], ltr::Dictionary({0, 1, 4}));
}

TEST(Shows, ManifestShowsThatPickNothingAreLeftOut) {
  std::string error;
  // Parsing accepts the unknown id, because a manifest is read without the games; only buildShows
  // can tell that "nope" is not among them.
  auto m = parse(R"({"shows": [{"key": "x", "name": "X", "ids": ["nope"]},
                               {"key": "m", "name": "Morphy", "player": "Morphy"}]})",
                 error);
  ASSERT_TRUE(m) << error;
  std::ostringstream log;
  auto shows = buildShows(Games, &*m, log);
  // An empty show is a matter for the log, not a failure, so the next show still comes out and
  // takes position 0.
  ASSERT_EQ(shows.size(), 1u);
  EXPECT_EQ(shows[0]["key"], "m");
  EXPECT_EQ(log.str(),
            "manifest: show \"x\": no game has the id \"nope\"\n"
            "manifest: show \"x\" picks no game; left out\n");
}

TEST(Shows, ManifestReadsEveryMember) {
  std::string error;
  auto m = parse(R"({"source": "S", "license": "L", "files": {"a.pgn": {"url": "U"}},
                     "aliases": {"Morphy, Paul": ["Paul Charles Morphy"], "Szen": "Szén"},
                     "shows": [{"key": "k", "name": "N", "events": ["E"], "years": [1850, 1860]},
                               {"key": "y", "name": "Y", "years": 1851}]})",
                 error);
  ASSERT_TRUE(m) << error;
  EXPECT_EQ(m->defaults.source, "S");
  EXPECT_EQ(m->defaults.license, "L");
  // A member that is left out stays unset, which keeps it apart from one given as an empty string.
  EXPECT_FALSE(m->defaults.url);
  EXPECT_EQ(m->files["a.pgn"].url, "U");
  // A single alias may be written as a plain string; it becomes a list of one.
  EXPECT_EQ(m->aliases["Szen"], std::vector<std::string>{"Szén"});
  ASSERT_EQ(m->shows->size(), 2u);
  EXPECT_EQ((*m->shows)[0].filter.years, (std::pair{1850, 1860}));
  // A single year becomes a range that starts and ends with it.
  EXPECT_EQ((*m->shows)[1].filter.years, (std::pair{1851, 1851}));
}

TEST(Shows, ManifestErrorsSayWhatAndWhere) {
  struct Case {
    const char *json, *error;
  };
  // The messages are compared in full, with the position of the show counted from 0. The "year"
  // row also picks no games, yet the unknown member is what gets reported, so that check has to
  // come first.
  const Case cases[] = {
      {"[]", "must be a JSON object"},
      {R"({"show": []})",
       "unknown member \"show\" (a manifest has source, url, license, files, aliases, shows)"},
      {R"({"source": 5})", "\"source\" must be a string"},
      {R"({"shows": {}})", "\"shows\" must be an array"},
      {R"({"shows": [{"name": "N", "ids": ["a"]}]})", "shows[0]: needs a \"key\" and a \"name\""},
      {R"({"shows": [{"key": "all", "name": "N", "ids": ["a"]}]})",
       "shows[0]: key \"all\" is reserved (\"all\", \"custom\", \"career/...\")"},
      {R"({"shows": [{"key": "career/x", "name": "N", "ids": ["a"]}]})",
       "shows[0]: key \"career/x\" is reserved (\"all\", \"custom\", \"career/...\")"},
      {R"({"shows": [{"key": "k", "name": "N"}]})",
       "shows[0]: picks no games: give events, players, years or ids"},
      {R"({"shows": [{"key": "k", "name": "N", "year": 1851}]})",
       "shows[0]: unknown member \"year\" (a show has key, name, events, players, years, ids)"},
      {R"({"shows": [{"key": "k", "name": "N", "years": [1900, 1800]}]})",
       "shows[0]: \"years\" must be a year or [first, last] with first <= last"},
      {R"({"shows": [{"key": "k", "name": "N", "ids": [1]}]})",
       "shows[0]: \"ids\" must hold strings only"},
      {R"({"shows": [{"key": "k", "name": "N", "ids": ["a"]}, {"key": "k", "name": "M", "ids": ["b"]}]})",
       "shows[1]: key \"k\" repeats"},
      {R"({"files": {"a.pgn": {"licence": "x"}}})", "files \"a.pgn\": unknown member \"licence\""},
  };
  for (const auto& c : cases) {
    // A new string for each case, so that no message can carry over from the one before.
    std::string error;
    EXPECT_FALSE(parse(c.json, error)) << c.json;
    EXPECT_EQ(error, c.error) << c.json;
  }
}

TEST(ShowFile, NamesThatTheReaderRejectsAreRefused) {
  // A false result means that the name has no problem; spaces around it are no reason to refuse
  // it.
  EXPECT_FALSE(showNameProblem("  Morphy in Paris  "));
  EXPECT_FALSE(showNameProblem(std::string(80, 'x')));
  EXPECT_FALSE(showNameProblem("Zo\xC3\xAB's games"));
  EXPECT_EQ(showNameProblem(std::string(81, 'x')), "the name is longer than 80 characters");
  std::string faces;  // beyond the BMP: two UTF-16 code units each
  // Forty faces make 80 code units and just fit, although they take 160 bytes; one more makes 82.
  // Counting bytes or whole characters would give a different limit.
  for (int i = 0; i < 40; ++i) faces += "\xF0\x9F\x98\x80";
  EXPECT_FALSE(showNameProblem(faces));
  EXPECT_EQ(showNameProblem(faces + "\xF0\x9F\x98\x80"), "the name is longer than 80 characters");
  // The bytes are U+2003, an em space, so blank means more than the ASCII space.
  EXPECT_EQ(showNameProblem("  \xE2\x80\x83 "), "the name is empty");
  EXPECT_EQ(showNameProblem("a\tb"), "the name holds a control or format character");
  // U+200B, a zero-width space, counts as a format character and not as a blank.
  EXPECT_EQ(showNameProblem("a\xE2\x80\x8B"), "the name holds a control or format character");
  EXPECT_EQ(showNameProblem("caf\xE9"), "the name is not UTF-8 text");
  Presentation p;
  EXPECT_FALSE(presentationProblem(p));
  p.hold = 13;
  EXPECT_EQ(presentationProblem(p), "the hold time must be 3, 6, 12, 30, 60, 120 or 300 seconds");
  // The hold time goes back to a valid value so that the camera is the only fault; its name must
  // match in case too.
  p.hold = 12, p.camera = "orbit";
  EXPECT_EQ(presentationProblem(p), "the camera must be Cinematic, Orbit or Still");
}

TEST(ShowFile, WritesWhatTheShowReaderAccepts) {
  // The collection lies one level down, so that its parent is an existing folder without a
  // collection, as the last check needs.
  auto dir = ltr::test::freshFolder("showfile") / "Data";
  ltr::Bytes records;
  std::vector<std::uint64_t> ends;
  ltr::Dictionary keys = ltr::Dictionary::array();
  for (const auto& g : Games) {
    ltr::Dictionary info = {{"id", g.id},       {"players", g.white + " \u2013 " + g.black},
                            {"event", g.event}, {"source", "s"},
                            {"url", ""},        {"license", ""},
                            {"white", g.white}, {"black", g.black},
                            {"date", g.date}};
    auto record = ltr::test::encodeRecord({0x02026546}, info.dump());
    records.insert(records.end(), record.begin(), record.end());
    // Each entry is the offset just past its record in the joined bytes, so a record starts where
    // the one before it ends. The size must be taken after the insert.
    ends.push_back(records.size());
    keys.push_back(g.id);
  }
  std::string error;
  ASSERT_TRUE(publishCollection({records, ends, keys, ltr::Dictionary::array(), {}}, dir, error))
      << error;

  ShowFileRequest r;
  r.data = dir, r.name = "Anderssen", r.filter = filter({}, {"Anderssen"});
  auto text = makeShowFile(r, error);
  ASSERT_TRUE(text) << error;
  auto read =
      LTRReadShow(std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()));
  ASSERT_TRUE(read);
  EXPECT_EQ((*read)["custom"]["ids"], ltr::Dictionary({"a", "b", "e"}));
  // Without a presentation the file leaves the member out instead of writing a default.
  EXPECT_FALSE(read->contains("camera"));

  r.presentation = Presentation{};
  r.presentation->hold = 30, r.presentation->camera = "Still";
  r.filter = {};  // every game
  text = makeShowFile(r, error);
  ASSERT_TRUE(text) << error;
  read = LTRReadShow(std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()));
  ASSERT_TRUE(read);
  EXPECT_EQ((*read)["custom"]["ids"].size(), Games.size());
  // The camera is stored as a number: "Still" is 2, its place in Cinematic, Orbit, Still counted
  // from 0.
  EXPECT_EQ((*read)["camera"], 2);
  EXPECT_EQ((*read)["hold"], 30);

  r.filter = filter({}, {"Capablanca"});
  EXPECT_FALSE(makeShowFile(r, error));
  EXPECT_EQ(error, "no game of " + dir.string() + " matches");
  // One unknown id refuses the whole file, although "a" exists; in a manifest the same mistake is
  // only logged.
  r.filter = filter({}, {}, {"a", "zz"});
  EXPECT_FALSE(makeShowFile(r, error));
  EXPECT_EQ(error, "no game of " + dir.string() + " has the id \"zz\"");
  r.data = dir.parent_path();
  EXPECT_FALSE(makeShowFile(r, error));
  EXPECT_EQ(error, dir.parent_path().string() + " is not a data directory that opens");
  std::filesystem::remove_all(dir.parent_path());
}
