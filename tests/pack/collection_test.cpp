// Real game files packed and read back with the saver's own readers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "artwork/path.hpp"
#include "base/files.hpp"
#include "cli.hpp"
#include "collection/archive.hpp"
#include "collection/careers.hpp"
#include "output.hpp"
#include "packer.hpp"
#include "pgn.hpp"
#include "pipeline.hpp"
#include "san.hpp"
#include "spill.hpp"
#include "support/collection_writer.hpp"

namespace fs = std::filesystem;

namespace {

const fs::path Shared = fs::path(LUMITRACE_SHARED_DIR) / "data" / "pgn";
const fs::path Source = LUMITRACE_SOURCE_DIR;

struct Run {
  int status;
  std::string out, err;
};

Run pack(std::vector<std::string> args) {
  std::ostringstream out, err;
  int status = ltr::pack::runPack(args, out, err);
  return {status, out.str(), err.str()};
}

// Every game opens and builds its trails in `shapes` geometries.
void expectPlayable(LTRArchive& archive, unsigned shapes) {
  for (std::uint64_t i = 0; i < archive.count(); ++i) {
    auto game = archive.gameAt(i);
    ASSERT_TRUE(game) << "game " << i;
    for (unsigned shape = 0; shape < shapes; ++shape) {
      LTRPath path = LTRMakePath(game->moves().data(), game->plies(), shape, 12.0f);
      EXPECT_GT(path.count, 0u) << "game " << i << " shape " << shape;
      std::free(path.segments);
    }
  }
}

// Every file of a folder by name, with its bytes.
std::map<std::string, std::string> files(const fs::path& dir) {
  std::map<std::string, std::string> contents;
  for (const auto& e : fs::directory_iterator(dir)) {
    auto b = ltr::readFile(e.path());
    contents[e.path().filename()] = std::string(b->begin(), b->end());
  }
  return contents;
}

// Careers list existing games, oldest first.
void expectCareersInOrder(LTRArchive& archive) {
  auto careers = archive.careers();
  ASSERT_TRUE(careers);
  for (std::size_t row = 0; row < careers->count(); ++row) {
    const ltr::Dictionary& c = careers->entry(row);
    std::string previous;
    for (const auto& g : c["games"]) {
      std::string date = archive.gameAt(g.get<std::uint64_t>())->info()["date"];
      std::string year = date.substr(0, 4);
      if (year.find('?') == std::string::npos) {
        EXPECT_LE(previous, year) << c["key"];
        previous = year;
      }
    }
  }
}

}  // namespace

TEST(Collection, SharedClassicsPackWithoutASkipAndReadBack) {
  auto dir = ltr::test::freshFolder("classics") / "Data";
  auto run = pack({"--out", dir.string(), (Shared / "classics.pgn").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("packed 355 games"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("skipped 0 games"), std::string::npos) << run.out;

  auto archive = LTRArchive::initWithDirectory(dir);
  ASSERT_TRUE(archive);
  ASSERT_EQ(archive->count(), 355u);
  expectPlayable(*archive, 4);
  expectCareersInOrder(*archive);

  // The player unification: one Anderssen, found in either name order.
  auto careers = archive->careers();
  EXPECT_EQ(careers->matching("Adolf Anderssen").size(), 1u);
  EXPECT_EQ(careers->matching("anderssen, adolf").size(), 1u);
  const auto* lasker = careers->careerForKey("career/emanuel-lasker");
  ASSERT_TRUE(lasker);
  EXPECT_EQ((*lasker)["games"].size(), 100u);

  // One show per event of three games or more.
  EXPECT_EQ(archive->shows().size(), 16u);
  EXPECT_EQ(archive->shows()[0]["name"], "London 1851");

  ltr::Dictionary ids = ltr::Dictionary::array();
  for (std::uint64_t i = 0; i < archive->count(); ++i)
    ids.push_back(archive->gameAt(i)->info()["id"]);
  auto indices = archive->indicesForIDs(ids);
  ASSERT_EQ(indices.size(), 355u);
  for (std::uint64_t i = 0; i < 355; ++i) EXPECT_EQ(indices[i], i);
  fs::remove_all(dir.parent_path());
}

TEST(Collection, PiecesReadAsTheWholeText) {
  // Lines that look like tags inside comments and variations, each a place
  // where a cut could fall: the pieces must give what one reader gives.
  const std::string text =
      "[Event \"A\"]\n\n1. e4 {open comment\n[Event \"B\"]\n1. d4 d5 *\n\n"
      "[Event \"C\"]\n1. c4 {a comment\n[not a tag] still it\n} e5 *\n"
      "[Event \"D\"]\n1. f4 (1. g4\n[Site \"x\"]\n1. Nf3 Nf6 2. Qxf7 *\n"
      "1. e4 e5 *\n[Event \"E\"]\n;line comment\n1. b4 *\n% escape\n[White \"W\"]\n1. a4 *\n";
  auto read = [&](std::size_t size) {
    std::ostringstream log;
    ltr::pack::Packer packer(log);
    packer.keepDuplicates(true);
    packer.beginFile("t.pgn", {"t.pgn", "", "unknown"});
    ltr::pack::GameSplitter splitter(size, 1 << 20,
                                     [&](std::string piece, std::size_t line, bool, bool atTag) {
                                       ltr::pack::PgnReader reader(packer, line);
                                       reader.feed(piece);
                                       atTag ? reader.finishBeforeTag() : reader.finish();
                                     });
    for (char c : text) splitter.feed(std::string_view(&c, 1));  // in the smallest chunks
    splitter.finish();
    std::string ids;
    for (std::size_t i = 0; i < packer.packed(); ++i)
      ids += std::string(packer.games().id(i)) + " ";
    return log.str() + ids + std::string(packer.records().begin(), packer.records().end());
  };
  std::ostringstream log;
  ltr::pack::Packer whole(log);
  whole.keepDuplicates(true);
  whole.beginFile("t.pgn", {"t.pgn", "", "unknown"});
  ltr::pack::PgnReader reader(whole);
  reader.feed(text);
  reader.finish();
  std::string ids;
  for (std::size_t i = 0; i < whole.packed(); ++i) ids += std::string(whole.games().id(i)) + " ";
  const std::string expected =
      log.str() + ids + std::string(whole.records().begin(), whole.records().end());
  EXPECT_NE(log.str().find("is not closed before this tag"), std::string::npos) << log.str();
  for (std::size_t size : {1, 40, 100, 1 << 20}) EXPECT_EQ(read(size), expected) << size;
}

TEST(Collection, SameOutputWhateverTheNumberOfThreads) {
  // Over a megabyte, so that the file is read in several pieces: the
  // classics six times over (every identifier repeats), with broken games.
  auto bytes = ltr::readFile(Shared / "classics.pgn");
  ASSERT_TRUE(bytes);
  std::string classics(bytes->begin(), bytes->end()), text;
  for (int copy = 0; copy < 6; ++copy)
    text += classics + "\n[Event \"Broken " + std::to_string(copy) +
            "\"]\n1. e4 Ke7 2. Qh5 Kd9 *\n" +
            "{a comment\nover lines} 1. d4 d5 2. c4 {\n[not a tag]} e6 *\n\n";
  auto root = ltr::test::freshFolder("threads");
  ltr::test::writeText(root / "big.pgn", text);

  // What one reader going through the whole text reports.
  std::ostringstream whole;
  ltr::pack::Packer packer(whole);
  packer.keepDuplicates(true);
  packer.beginFile((root / "big.pgn").string(), {"big.pgn", "", "unknown"});
  ltr::pack::PgnReader reader(packer);
  reader.feed(text);
  reader.finish();

  std::map<std::string, std::string> first;
  for (const char* threads : {"1", "2", "7"}) {
    auto dir = root / ("Data" + std::string(threads));
    auto run = pack({"--threads", threads, "--keep-duplicates", "--out", dir.string(),
                     (root / "big.pgn").string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, whole.str()) << threads << " threads";
    EXPECT_NE(run.out.find("packed " + std::to_string(packer.packed()) + " games"),
              std::string::npos)
        << run.out;
    auto contents = files(dir);
    EXPECT_EQ(contents.size(), 4u);
    if (first.empty())
      first = contents;
    else
      EXPECT_TRUE(contents == first) << threads << " threads";
  }
  ASSERT_EQ(packer.packed(), 6 * 355u + 6);
  // The records are those of the one reader too.
  auto archive = first["Games.ltr"];
  EXPECT_TRUE(archive.substr(archive.size() - packer.records().size()) ==
              std::string(packer.records().begin(), packer.records().end()));
  fs::remove_all(root);
}

// An archive that outgrows its 32-bit offsets is refused as soon as its
// records pass them, not after every later game has been read: the broken
// game at the end is never reached.
TEST(Collection, AnArchiveTooBigStopsThePackingAtOnce) {
  auto bytes = ltr::readFile(Shared / "random20k.pgn");
  ASSERT_TRUE(bytes);
  auto root = ltr::test::freshFolder("largest");
  ltr::test::writeText(root / "big.pgn", std::string(bytes->begin(), bytes->end()) +
                                             "\n[Event \"Last\"]\n1. e4 Ke7 *\n");
  auto packAll = [&](const char* threads) {
    return pack(
        {"--threads", threads, "--out", (root / "Data").string(), (root / "big.pgn").string()});
  };
  auto whole = packAll("8");
  ASSERT_EQ(whole.status, 0) << whole.err;
  ASSERT_NE(whole.err.find("game skipped"), std::string::npos) << whole.err;
  auto keys = ltr::readFile(root / "Data" / "GameKeys.json");

  ltr::pack::setLargestArchive(64 << 10);
  for (const char* threads : {"1", "4"}) {
    auto refused = packAll(threads);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err,
              "lumitrace-pack: the games do not fit in one archive (4 GiB); the old collection "
              "is left as it was\n")
        << threads << " threads";
  }
  ltr::pack::setLargestArchive(0);
  EXPECT_EQ(ltr::readFile(root / "Data" / "GameKeys.json"), keys);
  fs::remove_all(root);
}

TEST(Collection, SpilledToDiskTheCollectionIsTheSame) {
  // Games whose identifiers repeat and meet the suffixes given to others
  // ("g", "g-2" ...), duplicates, players known by FIDE ID under two
  // spellings, several events: packed with every structure in memory, then
  // with a budget so small that each spills to files and sorts in many runs.
  const char* Openings[] = {
      "1. e4 e5 2. Nf3 Nc6", "1. d4 d5 2. c4 e6",  "1. c4 e5",          "1. Nf3 d5 2. g3 g6",
      "1. e4 c5 2. Nf3 d6",  "1. d4 Nf6 2. c4 g6", "1. e4 e6 2. d4 d5", "1. b3 e5"};
  std::string text;
  std::vector<std::string> games;
  for (int k = 0; k < 900; ++k) {
    if (k % 7 == 6) {
      games.push_back(games[k - 5]);  // a duplicate
    } else {
      std::string g = "[Event \"Club " + std::to_string(k % 5) + "\"]\n[Date \"19" +
                      std::to_string(10 + k % 83) + ".??.??\"]\n";
      // Long names alike in their first bytes, two players of one name.
      std::string alike = "[White \"Vandermeulen, Konstantinopolskaya ";
      g += k % 11 == 0   ? "[White \"Dortsen, Emile\"]\n[WhiteFideId \"9990001\"]\n"
           : k % 11 == 1 ? "[White \"E. Dortsen\"]\n[WhiteFideId \"9990001\"]\n"
           : k % 11 == 2 ? alike + std::to_string(k % 4) + "\"]\n"
           : k % 11 == 3
               ? alike + "1\"]\n[WhiteFideId \"999000" + std::to_string(2 + k % 2) + "\"]\n"
               : "[White \"Player " + std::to_string(k % 37) + "\"]\n";
      g += "[Black \"Other " + std::to_string(k % 23) + ", A.\"]\n";
      if (k % 3 == 0) g += "[GameId \"g\"]\n";
      if (k % 3 == 1) g += "[GameId \"g-" + std::to_string(k % 13) + "\"]\n";
      games.push_back(g + "\n" + Openings[k % 8] + " " + std::to_string(k % 2 ? 3 : 2) +
                      (k % 2 ? ". a3" : ". h3") + " *\n\n");
    }
    text += games.back();
  }
  auto root = ltr::test::freshFolder("spill");
  ltr::test::writeText(root / "games.pgn", text);
  ltr::test::writeText(root / "shows.json", R"({"shows": [
      {"key": "picked", "name": "Picked", "ids": ["g-5", "g", "nope"], "events": "club 2"},
      {"key": "dortsen", "name": "Dortsen", "players": "emile dortsen"},
      {"key": "none", "name": "None", "years": 2000}]})");
  for (const std::vector<std::string>& options : {std::vector<std::string>{},
                                                  {"--keep-duplicates"},
                                                  {"--manifest", (root / "shows.json").string()}}) {
    std::map<std::string, std::string> first;
    std::string log;
    for (std::size_t budget : {0, 600}) {
      for (const char* threads : {"1", "7"}) {
        ltr::pack::setDefaultSpillBudget(budget);
        auto dir = root / "Data";
        std::vector<std::string> args = {"--threads", threads, "--out", dir.string()};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back((root / "games.pgn").string());
        auto run = pack(args);
        ltr::pack::setDefaultSpillBudget(0);
        ASSERT_EQ(run.status, 0) << run.err;
        auto contents = files(dir);
        EXPECT_EQ(contents.size(), 4u);
        if (first.empty()) {
          first = contents, log = run.out + run.err;
          continue;
        }
        EXPECT_EQ(run.out + run.err, log) << budget << " " << threads;
        for (const auto& [name, bytes] : first)
          EXPECT_TRUE(contents[name] == bytes) << name << ", budget " << budget << ", " << threads;
      }
    }
    // What the files say holds too: suffixes, duplicates, the merged career.
    const std::string& keys = first["GameKeys.json"];
    // "g-3" came as a suffix of "g" before the game that asked for it.
    EXPECT_NE(keys.find(R"("g","g-1")"), std::string::npos) << keys.substr(0, 200);
    EXPECT_NE(keys.find(R"("g-3-2")"), std::string::npos) << keys.substr(0, 200);
    bool keep = !options.empty() && options[0] == "--keep-duplicates";
    EXPECT_EQ(log.find("128 duplicates (same players") != std::string::npos, !keep) << log;
    if (options.size() == 2) {
      EXPECT_NE(log.find("no game has the id \"nope\""), std::string::npos) << log;
      EXPECT_NE(log.find("show \"none\" picks no game"), std::string::npos) << log;
    }
    auto careers = ltr::parseJSON(first["Careers.json"]);
    ASSERT_TRUE(careers);
    int dortsen = 0;
    for (const auto& c : *careers)
      if (c["fide"] == "9990001") {
        ++dortsen;
        EXPECT_EQ(c["aliases"].size(), 4u) << c.dump();
      }
    EXPECT_EQ(dortsen, 1);
    // Ordered by whole names, the two of one name as met.
    std::vector<std::string> alike;
    for (const auto& c : *careers)
      if (c["name"].get<std::string>().rfind("Vandermeulen", 0) == 0)
        alike.push_back(c["name"].get<std::string>().substr(34) + " " +
                        c["fide"].get<std::string>());
    EXPECT_EQ(alike, (std::vector<std::string>{"0 ", "1 9990003", "1 9990002", "2 ", "3 "}));
  }
  fs::remove_all(root);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool Sanitized = true;
#elif defined(__has_feature)
constexpr bool Sanitized = __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
constexpr bool Sanitized = false;
#endif

TEST(Collection, SharedRandomGamesPackWithoutASkip) {
  auto dir = ltr::test::freshFolder("random") / "Data";
  fs::path input = Shared / "random20k.pgn";
  std::size_t games = 20000;
  if (Sanitized) {
    // Ten times slower here: the first 2,000 games stand for the file.
    auto bytes = ltr::readFile(input);
    ASSERT_TRUE(bytes);
    std::string text(bytes->begin(), bytes->end());
    std::size_t cut = 0;
    for (games = 0; games < 2000; ++games) cut = text.find("\n[Event ", cut + 1);
    input = dir.parent_path() / "first.pgn";
    ltr::test::writeText(input, text.substr(0, cut + 1));
  }
  auto run = pack({"--out", dir.string(), input.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("packed " + std::to_string(games) + " games"), std::string::npos)
      << run.out;
  // The packer itself opened every game and built its trails before the
  // directory took its place; here the archive only has to open whole.
  auto archive = LTRArchive::initWithDirectory(dir);
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->count(), games);
  ASSERT_TRUE(archive->careers());
  fs::remove_all(dir.parent_path());
}

namespace {

// Replays each shipped game and checks that it ends as its result says.
struct ResultCheck : ltr::pack::PgnSink {
  ltr::pack::Board board = ltr::pack::Board::start();
  std::string result, white, black, id;
  int lastMover = -1;
  std::vector<std::string> problems, ids;
  std::size_t games = 0;
  // The classics end as their sources have them, which includes games
  // given up after the loser's own move; the 40 of the project do not.
  bool loserMovesLast = false;

  void beginGame(std::size_t) override {
    board = ltr::pack::Board::start();
    result.clear(), id.clear(), lastMover = -1;
  }
  void tag(std::string_view n, std::string_view v) override {
    if (n == "Result") result = v;
    if (n == "White") white = v;
    if (n == "Black") black = v;
    if (n == "GameId") id = v;
  }
  void move(std::string_view text, std::size_t) override {
    auto r = ltr::pack::resolveSan(board, text);
    if (!r.move) return problems.push_back(white + " - " + black + ": " + std::string(text));
    lastMover = board.sideToMove();
    board.play(*r.move);
  }
  void warning(std::string_view message, std::size_t line) override {
    problems.push_back(id + ": line " + std::to_string(line) + ": " + std::string(message));
  }
  void endGame(std::string_view written, std::size_t) override {
    ++games;
    ids.push_back(id);
    std::string game = white + " - " + black;
    if (written != result) problems.push_back(game + ": result tag and move text differ");
    bool mate = board.checkmated();
    if (result == "1/2-1/2") {
      if (mate) problems.push_back(game + ": a draw that ends in mate");
    } else if (result == "1-0" || result == "0-1") {
      int winner = result == "1-0" ? 0 : 1;
      if (mate && lastMover != winner) problems.push_back(game + ": mated the wrong side");
      // Without mate the loser gave up after the winner's move.
      if (lastMover != winner && !loserMovesLast)
        problems.push_back(game + ": the loser moved last");
    } else {
      problems.push_back(game + ": no result");
    }
  }
};

}  // namespace

TEST(Collection, ShippedGamesEndInTheirResults) {
  std::vector<std::string> args = {"--out", "", "--manifest",
                                   (Source / "data" / "manifest.json").string()};
  ResultCheck check;
  std::set<std::string> files;
  for (const auto& entry : fs::directory_iterator(Source / "data" / "games"))
    if (entry.path().extension() == ".pgn") files.insert(entry.path().string());
  for (const auto& f : files) {
    check.loserMovesLast = fs::path(f).filename() == "classics.pgn";
    std::string error;
    ASSERT_TRUE(ltr::pack::readPgnFile(f, check, error)) << f << ": " << error;
    args.push_back(f);
  }
  EXPECT_EQ(check.problems, std::vector<std::string>{});
  // The 40 written for the project and the classics, each game once.
  EXPECT_EQ(check.games, 385u);

  auto dir = ltr::test::freshFolder("shipped") / "Data";
  args[1] = dir.string();
  auto run = pack(args);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");  // no skip, and every manifest show picks games
  EXPECT_EQ(run.out.find("duplicate"), std::string::npos) << run.out;
  auto archive = LTRArchive::initWithDirectory(dir);
  ASSERT_TRUE(archive);
  expectPlayable(*archive, 4);
  expectCareersInOrder(*archive);
  std::size_t regulars = 0;
  auto careers = archive->careers();
  for (std::size_t row = 0; row < careers->count(); ++row)
    regulars += careers->entry(row)["games"].size() >= 4;
  EXPECT_GE(regulars, 3u);
  // A player spelt one way in the 40 and another in the classics would have two careers.
  EXPECT_EQ(archive->careers()->matching("nimzowitsch").size(), 1u);
  EXPECT_EQ(archive->careers()->matching("bardeleben").size(), 1u);

  // The real events with four games or more, each a built-in show of all its games here.
  const std::pair<const char*, std::size_t> events[] = {
      {"london-1851", 38},
      {"new-york-1857", 18},
      {"morphy-anderssen-1858", 11},
      {"world-championship-1886", 20},
      {"world-championship-1892", 23},
      {"hastings-1895", 21},
      {"st-petersburg-1895", 35},
      {"world-championship-1907", 15},
      {"world-championship-1908", 16},
      {"capablanca-marshall-1909", 23},
      {"san-sebastian-1911", 14},
      {"st-petersburg-1914", 47},
      {"world-championship-1921", 14},
      {"new-york-1924", 26},
      {"world-championship-1927", 34},
  };
  std::map<std::string, std::size_t> shows;
  for (const auto& s : archive->shows()) shows[s["key"]] = s["games"].size();
  for (const auto& [key, games] : events) EXPECT_EQ(shows[key], games) << key;
  for (const char* themed : {"immortals", "casual", "matches", "romantic", "miniatures"})
    EXPECT_GT(shows[themed], 0u) << themed;
  // The shipped games carry their own readable identifiers, in file order.
  ASSERT_EQ(archive->count(), check.ids.size());
  for (std::uint64_t i = 0; i < archive->count(); ++i)
    EXPECT_EQ(archive->gameAt(i)->info()["id"], check.ids[i]) << "game " << i;
  fs::remove_all(dir.parent_path());
}
