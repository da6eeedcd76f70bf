/*
 * Writes a Careers.json for each case and checks when LTRCareers opens it, and then what its two
 * lookups return. Opening is all or nothing: one faulty entry or a repeated key refuses the whole
 * index. Lookup by key is exact, while text search folds the query into tokens and returns the
 * matching rows in file order. The last test goes through LTRArchive, which opens the index on
 * request and keeps it once that has succeeded.
 */
#include "collection/careers.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "collection/archive.hpp"
#include "support/collection_writer.hpp"
#include "support/games.hpp"

namespace fs = std::filesystem;
using ltr::Dictionary;
using namespace ltr::test;

namespace {

// Builds an entry that is valid as long as the collection has at least three games, since it lists
// game 2. `aliases` must not be empty, because its first element becomes the name.
Dictionary career(const std::string& key, const std::string& fide,
                  const std::vector<std::string>& aliases) {
  Dictionary names = Dictionary::array();
  for (const auto& a : aliases) names.push_back(a);
  return {{"key", key},
          {"name", aliases.front()},
          {"fide", fide},
          {"games", {0, 2}},
          {"aliases", names}};
}

}  // namespace

class Careers : public ::testing::Test {
 protected:
  // The game count given when opening, so the indices 0 to 2 are valid.
  static constexpr std::uint64_t kGames = 3;
  fs::path dir = freshFolder("careers");
  void TearDown() override { fs::remove_all(dir); }

  // Overwrites the file of the previous call, which lets one test go through many indexes in the
  // same folder.
  std::shared_ptr<LTRCareers> open(const Dictionary& careers) {
    writeJSON(dir / "Careers.json", careers);
    return LTRCareers::initWithDirectory(dir, kGames);
  }
};

TEST_F(Careers, OpensOnlyWithoutDefects) {
  using Change = std::function<void(Dictionary&)>;
  // Each change is made to a fresh valid entry, so a row tests one defect at a time.
  struct Case {
    const char* what;
    Change change;
    bool opens;
  } cases[] = {
      {"valid", [](Dictionary&) {}, true},
      {"extra key", [](Dictionary& e) { e["born"] = 1900; }, true},
      {"empty fide", [](Dictionary& e) { e["fide"] = ""; }, true},
      {"games with a real", [](Dictionary& e) { e["games"] = {2.5}; }, true},
      {"key without prefix", [](Dictionary& e) { e["key"] = "x"; }, false},
      {"key with capital prefix", [](Dictionary& e) { e["key"] = "Career/x"; }, false},
      {"key a number", [](Dictionary& e) { e["key"] = 7; }, false},
      {"name missing", [](Dictionary& e) { e.erase("name"); }, false},
      {"fide missing", [](Dictionary& e) { e.erase("fide"); }, false},
      {"fide a number", [](Dictionary& e) { e["fide"] = 9990001; }, false},
      {"aliases empty", [](Dictionary& e) { e["aliases"] = Dictionary::array(); }, false},
      {"aliases a string", [](Dictionary& e) { e["aliases"] = "Dortsen"; }, false},
      {"alias a number",
       [](Dictionary& e) {
         e["aliases"] = {"Dortsen", 1};
       },
       false},
      {"games empty", [](Dictionary& e) { e["games"] = Dictionary::array(); }, false},
      {"games holding the game count",
       [](Dictionary& e) {
         // The count itself is one past the last valid index, 2.
         e["games"] = {0, kGames};
       },
       false},
      {"games negative", [](Dictionary& e) { e["games"] = {-1}; }, false},
      {"games a boolean", [](Dictionary& e) { e["games"] = {true}; }, false},
      {"games a string", [](Dictionary& e) { e["games"] = {"0"}; }, false},
      {"not an object", [](Dictionary& e) { e = "career/x"; }, false},
  };
  for (const auto& c : cases) {
    Dictionary entry = career("career/x", "9990001", {"Dortsen, Émile"});
    c.change(entry);
    // The changed entry comes second, so a defect behind a good entry counts too.
    EXPECT_EQ(open({career("career/a", "", {"A"}), entry}) != nullptr, c.opens) << c.what;
  }
  // Both entries are valid alone; only the shared key refuses them. An index with no entries does
  // not open either.
  EXPECT_FALSE(open({career("career/x", "", {"A"}), career("career/x", "", {"B"})}));
  EXPECT_FALSE(open(Dictionary::array()));
  EXPECT_FALSE(open(Dictionary::object()));
  writeText(dir / "Careers.json", "[{\"key\": \"career/x\"");
  EXPECT_FALSE(LTRCareers::initWithDirectory(dir, kGames));
  fs::remove(dir / "Careers.json");
  EXPECT_FALSE(LTRCareers::initWithDirectory(dir, kGames));
}

TEST_F(Careers, FindsCareersByExactKey) {
  Dictionary first = career("career/x", "1", {"X"});
  first["note"] = "kept whole";
  auto careers = open({first, career("career/y", "", {"Y"})});
  ASSERT_TRUE(careers);
  ASSERT_TRUE(careers->careerForKey("career/x"));
  EXPECT_EQ(*careers->careerForKey("career/x"), first);
  // Compares addresses: the lookup points at the entry the index holds, not at a copy.
  EXPECT_EQ(careers->careerForKey("career/y"), &careers->entry(1));
  // Near misses in case, a lone prefix, a trailing space and a missing prefix must all fail, for
  // keys are not folded as search text is.
  for (const char* key : {"Career/x", "career/X", "career/", "career/x ", "x", ""})
    EXPECT_FALSE(careers->careerForKey(key)) << key;
}

TEST_F(Careers, MatchesEveryTokenWithinOneAlias) {
  auto careers = open({
      career("career/dortsen", "9990001", {"Dortsen, Émile", "Émile Dortsen"}),
      career("career/zoe", "", {"Zoë Ångström-Lé"}),
      career("career/darcy", "29990001", {"D'Arcy-Vane, T."}),
      career("career/sokolov", "4100", {"Соколов, Пётр", "Sokolov, Pyotr"}),
      career("career/papa", "", {"Παπαδόπουλος, Ἀλέξης"}),
  });
  ASSERT_TRUE(careers);
  using Rows = std::vector<std::size_t>;
  // Every query token must occur somewhere inside one alias or in the fide number, so "mile ORTS"
  // finds row 0 and "999" also finds 29990001. A token cannot run across a word break or from name
  // to number, hence nothing for "dortsenemile" or "emile9990001". A query that folds to no tokens
  // restricts nothing and gives all rows. The byte \xFF splits "dortsen" into two tokens, which
  // both still occur in it.
  struct Case {
    std::string query;
    Rows rows;
  } cases[] = {
      {"", {0, 1, 2, 3, 4}},
      {"  ", {0, 1, 2, 3, 4}},
      {"-", {0, 1, 2, 3, 4}},
      {"\xFF\xFE", {0, 1, 2, 3, 4}},
      {"ÉMILE", {0}},
      {"emile dortsen", {0}},
      {"dortsen emile", {0}},
      {"DORTSEN", {0}},  // both aliases match, listed once
      {"dortsenemile", {}},
      {"dort", {0}},
      {"mile ORTS", {0}},
      {"9990001", {0, 2}},
      {"999", {0, 2}},
      {"dortsen 9990001", {0}},
      {"emile9990001", {}},
      {"dortsen zoe", {}},
      {"e", {0, 1, 2}},
      {"zoe le", {1}},
      {"Zoe\u0308 A\u030Angstro\u0308m", {1}},
      {"arcy, t.", {2}},
      {"ПЁТР", {3}},
      {"соколов 4100", {3}},
      {"pyotr", {3}},
      {"петр sokolov", {}},  // tokens from two different aliases
      {"αλέξης ΠΑΠΑΔΌΠΟΥΛΟΣ", {4}},
      {"dort\xFF"
       "sen",
       {0}},
      {"xyz", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(careers->matching(c.query), c.rows) << c.query;
  }
}

TEST_F(Careers, ArchiveOpensIndexOnFirstSuccess) {
  writeCollection(dir, {{knightShuffle(2), gameInfo("a")}, {knightShuffle(2), gameInfo("b")}});
  auto archive = LTRArchive::initWithDirectory(dir);
  ASSERT_TRUE(archive);
  // Asked twice, so that a failed attempt is seen to leave the archive usable for a later one.
  EXPECT_FALSE(archive->careers());
  EXPECT_FALSE(archive->careers());
  // Valid but for a game index beyond this archive's two games.
  writeJSON(dir / "Careers.json", Dictionary::array({career("career/x", "", {"X"})}));
  EXPECT_FALSE(archive->careers());

  Dictionary valid = career("career/x", "", {"X"});
  // Replaces the default games 0 and 2, as this archive ends at index 1.
  valid["games"] = {1};
  // array() is spelled out because a brace list around a single Dictionary may be taken as a copy
  // of it rather than as an array of one.
  writeJSON(dir / "Careers.json", Dictionary::array({valid}));
  auto careers = archive->careers();
  ASSERT_TRUE(careers);
  EXPECT_EQ(careers->count(), 1u);
  fs::remove(dir / "Careers.json");
  // The file is gone by now, so an equal pointer shows that nothing was opened again.
  EXPECT_EQ(archive->careers(), careers);  // kept once open
}
