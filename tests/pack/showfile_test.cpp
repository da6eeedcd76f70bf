// lumitrace-pack show on collections made elsewhere: games are named as the
// saver's import finds them, and one unreadable record spoils nothing else.
#include <gtest/gtest.h>

#include <fstream>

#include "settings/show.hpp"
#include "showfile.hpp"
#include "support/collection_writer.hpp"
#include "support/games.hpp"

using namespace ltr::pack;
using ltr::Dictionary;

namespace {

Dictionary info(const std::string& id, const std::string& white) {
  Dictionary d = ltr::test::gameInfo(id);
  d["white"] = white, d["black"] = "Staunton, Howard", d["date"] = "1851.??.??";
  return d;
}

std::optional<Dictionary> readBack(const std::string& text) {
  return LTRReadShow(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace

TEST(ShowFile, NamesGamesByTheKeyTableAndListsUnreadableOnes) {
  const auto dir = ltr::test::freshFolder("showfile");
  // Record ids differ from the key table's; the middle record is not JSON.
  std::vector<ltr::Bytes> records = {
      ltr::test::encodeRecord(ltr::test::knightShuffle(2),
                              info("info-a", "Anderssen, Adolf").dump()),
      ltr::test::encodeRecord(ltr::test::knightShuffle(2), "{\"id\": broken"),
      ltr::test::encodeRecord(ltr::test::knightShuffle(2), info("info-c", "Morphy, Paul").dump())};
  ltr::test::writeBytes(dir / "Games.ltr", ltr::test::encodeArchive(records));
  ltr::test::writeText(dir / "Shows.json", R"({"shows": []})");
  ltr::test::writeText(dir / "GameKeys.json", R"(["key-a", "key-b", "key-c"])");

  ShowFileRequest r;
  r.data = dir, r.name = "All";
  std::string error;
  std::vector<std::string> notes;
  auto text = makeShowFile(r, error, &notes);
  ASSERT_TRUE(text) << error;
  EXPECT_EQ((*readBack(*text))["custom"]["ids"], Dictionary({"key-a", "key-b", "key-c"}));
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0], "game 1 (\"key-b\") cannot be read; only its identifier can pick it");

  GameFilter players;
  players.players = {"Morphy"};
  r.filter = players;
  text = makeShowFile(r, error);
  ASSERT_TRUE(text) << error;
  EXPECT_EQ((*readBack(*text))["custom"]["ids"], Dictionary({"key-c"}));

  GameFilter ids;
  ids.ids = {"key-b", "key-a"};
  r.filter = ids;
  text = makeShowFile(r, error);
  ASSERT_TRUE(text) << error;
  EXPECT_EQ((*readBack(*text))["custom"]["ids"], Dictionary({"key-b", "key-a"}));
  ids.ids = {"info-a"};
  r.filter = ids;
  EXPECT_FALSE(makeShowFile(r, error));

  // A key table that does not fit the games is named as the fault.
  ltr::test::writeText(dir / "GameKeys.json", R"(["key-a", "key-b"])");
  r.filter = {};
  EXPECT_FALSE(makeShowFile(r, error));
  EXPECT_EQ(error,
            (dir / "GameKeys.json").string() + " does not give one identifier for each game");
  std::filesystem::remove_all(dir);
}

// The aliases of a Careers.json count at any size the saver reads one for the
// collection's games (about 1 KiB a game: 307 MB at 1,000,000 careers), not
// past it.
TEST(ShowFile, CareerAliasesOfABigCareersFile) {
  const auto dir = ltr::test::freshFolder("bigcareers");
  {
    std::ofstream out(dir / "Careers.json", std::ios::binary);
    out << R"([{"name": "Anderssen, Adolf", "aliases": ["Der Altmeister", 1]},)";
    const std::string spaces(1u << 20, ' ');
    for (int i = 0; i < 257; ++i) out << spaces;
    out << R"({"name": "Morphy, Paul", "aliases": ["Paul Charles Morphy"], "name": 7}])";
  }
  const AliasMap expected = {{"Anderssen, Adolf", {"Der Altmeister"}}};
  EXPECT_EQ(careerAliases(dir, 300000), expected);
  EXPECT_TRUE(careerAliases(dir, 200000).empty());  // more than the saver reads for 200,000
  // Asked for some players, only the careers that one of them may be.
  const std::vector<std::string> altmeister = {"altmeister"}, staunton = {"Staunton"};
  EXPECT_EQ(careerAliases(dir, 300000, &altmeister), expected);
  EXPECT_TRUE(careerAliases(dir, 300000, &staunton).empty());
  std::filesystem::remove(dir / "Careers.json");
}
