/*
 * Checks the two JSON files that go with an archive: the show catalogue, which is read and
 * validated when the archive opens, and the table of game identifiers, which is read on every
 * lookup. A fault in Shows.json keeps the archive from opening at all, whereas a fault in
 * GameKeys.json only makes indicesForIDs return nothing. The position of an identifier in the
 * table is the index of its game, which is why the tests care about order and repeats.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collection/archive.hpp"
#include "support/collection_writer.hpp"
#include "support/games.hpp"

namespace fs = std::filesystem;
using ltr::Dictionary;
using namespace ltr::test;

class Catalogue : public ::testing::Test {
 protected:
  fs::path dir = freshFolder("catalogue");
  void TearDown() override { fs::remove_all(dir); }

  // A collection of games with the identifiers `ids`.
  void writeGames(const std::vector<std::string>& ids,
                  const Dictionary& shows = Dictionary::array()) {
    // The games are alike but for their identifier, and game i gets ids[i], so expected indices
    // can be read off the list.
    std::vector<TestGame> games;
    for (const auto& id : ids) games.push_back({knightShuffle(2), gameInfo(id)});
    writeCollection(dir, games, shows);
  }
};

TEST_F(Catalogue, OpensOnlyWithValidShows) {
  // With three games the valid indices are 0 to 2. A real counts by its integer part, so 2.5
  // passes as 2 and 3.5 fails as 3, but -0.5 is refused although cutting it off would give 0.
  // Repeated indices are allowed, an empty list is not, and one bad show refuses the whole
  // catalogue.
  struct Case {
    const char* text;
    bool opens;
  } cases[] = {
      {R"({"shows": []})", true},
      {R"({"version": 2, "shows": []} )", true},
      {R"({"shows": {}})", false},
      {R"({})", false},
      {R"([])", false},
      {R"({"shows": [)", false},
      {R"({"shows": [1]})", false},
      {R"({"shows": [{"key": "a", "name": "A", "games": [0, 2, 1]}]})", true},
      {R"({"shows": [{"key": "a", "name": "A", "games": [2, 2]}]})", true},
      {R"({"shows": [{"key": "a", "name": "A", "games": []}]})", false},
      {R"({"shows": [{"key": "a", "name": "A", "games": [0, 3]}]})", false},
      {R"({"shows": [{"key": "a", "name": "A", "games": [-1]}]})", false},
      {R"({"shows": [{"key": "a", "name": "A", "games": [-0.5]}]})", false},
      {R"({"shows": [{"key": "a", "name": "A", "games": [2.5]}]})", true},  // integer value 2
      {R"({"shows": [{"key": "a", "name": "A", "games": [3.5]}]})", false},
      {R"({"shows": [{"key": "a", "name": "A", "games": [1e300]}]})", false},
      {R"({"shows": [{"key": "a", "name": "A", "games": [18446744073709551615]}]})", false},
      {R"({"shows": [{"key": "a", "name": "A", "games": [true]}]})", false},
      {R"({"shows": [{"key": "a", "name": "A", "games": ["1"]}]})", false},
      {R"({"shows": [{"key": "a", "name": "A", "games": [null]}]})", false},
      {R"({"shows": [{"key": "a", "name": "A", "games": {"0": 0}}]})", false},
      {R"({"shows": [{"key": "a", "name": "A"}]})", false},
      {R"({"shows": [{"key": 1, "name": "A", "games": [0]}]})", false},
      {R"({"shows": [{"name": "A", "games": [0]}]})", false},
      {R"({"shows": [{"key": "a", "name": null, "games": [0]}]})", false},
      {R"({"shows": [{"key": "a", "games": [0]}]})", false},
      {R"({"shows": [{"key": "a", "name": "A", "games": [0]}, {"key": "b", "name": "B", "games": [9]}]})",
       false},
  };
  writeGames({"a", "b", "c"});
  for (const auto& c : cases) {
    // Only the catalogue changes between cases; the games written above stay.
    writeText(dir / "Shows.json", c.text);
    EXPECT_EQ(LTRArchive::initWithDirectory(dir) != nullptr, c.opens) << c.text;
  }
  fs::remove(dir / "Shows.json");
  EXPECT_FALSE(LTRArchive::initWithDirectory(dir));
}

TEST_F(Catalogue, KeepsEntriesWholeAndInOrder) {
  Dictionary shows = Dictionary::parse(R"([
    {"key": "b", "name": "Second", "games": [1], "note": "kept", "z": [1, 2]},
    {"key": "a", "name": "First", "games": [0, 1]},
    {"key": "a", "name": "Duplicate key", "games": [1]}
  ])");
  writeGames({"x", "y"}, shows);
  auto archive = LTRArchive::initWithDirectory(dir);
  ASSERT_TRUE(archive);
  ASSERT_EQ(archive->shows().size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(archive->shows()[i], shows[i]);
  // Sorted by name, this object would begin with "games".
  EXPECT_EQ(archive->shows()[0].begin().key(), "key");  // key order is kept
}

TEST_F(Catalogue, ResolvesIdentifiers) {
  writeGames({"a", "b", "c"});
  auto archive = LTRArchive::initWithDirectory(dir);
  ASSERT_TRUE(archive);
  using Indices = std::vector<std::uint64_t>;
  // Results follow the order of the request and keep its repeats, and an unknown identifier is
  // left out. A value that is not a string voids the whole request, so {"a", 5} gives nothing
  // rather than game 0, and so does anything but an array.
  struct Case {
    Dictionary ids;
    Indices expected;
  } cases[] = {
      {{"b", "x", "a"}, {1, 0}},
      {{"c"}, {2}},
      {{"a", "a"}, {0, 0}},
      {{"x"}, {}},
      {{"a", 5}, {}},
      {{"a", nullptr}, {}},
      {Dictionary::array(), {}},
      {"a", {}},
      {{{"a", 1}}, {}},
      {nullptr, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(archive->indicesForIDs(c.ids), c.expected) << c.ids;

  // 100000 identifiers are the most one request may hold. One more gives an empty result, not the
  // first 100000.
  Dictionary many = Dictionary::array();
  for (int i = 0; i < 100000; ++i) many.push_back("b");
  EXPECT_EQ(archive->indicesForIDs(many), Indices(100000, 1));
  many.push_back("b");
  EXPECT_EQ(archive->indicesForIDs(many), Indices{});
}

TEST_F(Catalogue, ReadsKeyTableOnEveryCall) {
  writeGames({"a", "b", "c"});
  auto archive = LTRArchive::initWithDirectory(dir);
  ASSERT_TRUE(archive);
  const Dictionary ids = {"a", "c"};
  using Indices = std::vector<std::uint64_t>;
  struct Case {
    const char* keys;
    Indices expected;
  } cases[] = {
      {R"(["a", "b", "a"])", {2}},  // the later position wins
      {R"(["c", "b", "a"])", {2, 0}},
      {R"(["a", "b"])", {}},
      {R"(["a", "b", "c", "d"])", {}},
      {R"(["a", 1, "c"])", {}},
      {R"({"a": 0})", {}},
      {R"(["a", "b", "c")", {}},
      // Without white space or escapes, and each a byte or two away from that.
      {R"(["a","b","c"])", {0, 2}},
      {R"(["a","b","\u0063"])", {0, 2}},
      {R"(["\u0061","b","a"])", {2}},
      {R"(["a","\u0061","b"])", {1}},
      {R"(["a","b","c",])", {}},
      {R"(["a","b","c"]])", {}},
      {R"(["a","b""c"])", {}},
      {R"(["a","b",{}])", {}},
      {"[\"a\",\"b\",\"c\t\"]", {}},
      {"[\"a\",\"b\",\"c\xC3\"]", {}},
      {"[\"a\",\"b\",\"\xC3\xA9\"]", {0}},
  };
  for (const auto& c : cases) {
    // The archive stays open while the file changes under it, so a table remembered from an
    // earlier case would give wrong indices here.
    writeText(dir / "GameKeys.json", c.keys);
    EXPECT_EQ(archive->indicesForIDs(ids), c.expected) << c.keys;
  }
  fs::remove(dir / "GameKeys.json");
  EXPECT_EQ(archive->indicesForIDs(ids), Indices{});
}

// A large table is looked up in batches: the order of a later equal
// identifier still decides, across batches and around escaped ones.
TEST_F(Catalogue, TheLastOfEqualIdentifiersWinsInALargeTable) {
  std::vector<std::string> names;
  for (int i = 0; i < 1000; ++i) names.push_back("g" + std::to_string(i));
  writeGames(names);
  auto archive = LTRArchive::initWithDirectory(dir);
  ASSERT_TRUE(archive);
  std::string keys = "[";
  for (int i = 0; i < 1000; ++i) {
    // Puts repeats at four places and keeps the length at 1000. "g5" comes back at 700, "g9" at
    // 300 in escaped form and at 900 plainly, and "g1" at 950 in escaped form.
    const std::string id = i == 700   ? "g5"
                           : i == 300 ? "g\\u0039"
                           : i == 900 ? "g9"
                           : i == 950 ? "g\\u0031"
                                      : names[i];
    keys += (i ? ",\"" : "\"") + id + "\"";
  }
  // Replaces the table only after the archive has been opened.
  writeText(dir / "GameKeys.json", keys + "]");
  using Indices = std::vector<std::uint64_t>;
  // Six identifiers give five indices: position 700 now says "g5", so "g700" is nowhere in the
  // table and is skipped.
  EXPECT_EQ(archive->indicesForIDs({"g5", "g9", "g700", "g999", "g0", "g1"}),
            (Indices{700, 900, 999, 0, 950}));
}
