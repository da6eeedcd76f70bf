/*
 * Pins down the texts and values that the options dialog offers and the settings it saves. Most
 * tests call plain functions on values built in place and share no state. The credits test alone
 * needs files: it writes a collection, keeps one archive open and changes SOURCES.md underneath
 * it, so its expectations hold only if the text is looked up at each call.
 */
#include "options/choices.hpp"

#include <gtest/gtest.h>

#include "collection/archive.hpp"
#include "support/collection_writer.hpp"

using ltr::Dictionary;
using namespace ltr::options;

TEST(Choices, CollectionListsEverythingThenEachShowInCatalogueOrder) {
  auto none = collectionChoices(7, {});
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0].title, "Entire collection · 7");
  EXPECT_EQ(none[0].value, "all");

  // Bravo stands before Alpha to show that the rows are not sorted by name. The shows hold 2 + 1 =
  // 3 games, yet the first row would still say 7, since the total is passed in and not added up.
  std::vector<Dictionary> shows = {{{"key", "b"}, {"name", "Bravo"}, {"games", {4, 5}}},
                                   {{"key", "a"}, {"name", "Alpha"}, {"games", {1}}}};
  auto items = collectionChoices(7, shows);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[1].title, "Bravo · 2");
  EXPECT_EQ(items[1].value, "b");
  EXPECT_EQ(items[2].title, "Alpha · 1");
}

TEST(Choices, MenusComeFromTheSettingsTable) {
  auto hold = menuChoices(settingFor("hold").items);
  ASSERT_EQ(hold.size(), 7u);
  EXPECT_EQ(hold[0].title, "12 seconds");
  EXPECT_EQ(hold[0].value, 12);
  // Comparing with 12 would also succeed for 12.0, so the type is checked separately.
  EXPECT_TRUE(hold[0].value.is_number_integer());
  EXPECT_EQ(settingFor("shape").row, "Geometry");
  EXPECT_EQ(settingFor("style").row, "Light");
}

TEST(Choices, ValuesMatchByStringOrByNumber) {
  std::vector<Dictionary> numbers = {0, 1, 12, 30};
  std::vector<Dictionary> strings = {"all", "openings", "12"};
  // Each value is looked up in both lists, and the expected results are positions, not values: the
  // number 12 is at position 2 of `numbers`, and the string "12" is at position 2 of `strings`.
  // 12.5 finds nothing, so numbers are not rounded to fit.
  struct Case {
    Dictionary wanted;
    std::optional<std::size_t> inNumbers, inStrings;
  } cases[] = {
      {12, 2, std::nullopt},
      {12.0, 2, std::nullopt},
      {true, 1, std::nullopt},  // a boolean counts as a number
      {false, 0, std::nullopt},
      {"12", std::nullopt, 2},  // a string never equals a number
      {12.5, std::nullopt, std::nullopt},
      {-1, std::nullopt, std::nullopt},
      {nullptr, std::nullopt, std::nullopt},
      {Dictionary::array({12}), std::nullopt, std::nullopt},
      {"Openings", std::nullopt, std::nullopt},  // case matters
  };
  for (const Case& c : cases) {
    EXPECT_EQ(indexOfValue(numbers, c.wanted), c.inNumbers) << c.wanted.dump();
    EXPECT_EQ(indexOfValue(strings, c.wanted), c.inStrings) << c.wanted.dump();
  }
}

TEST(Choices, SavedSettingsHaveTheirKeysInOrderAndIntegerFlags) {
  // The fields are filled by position. The numbers all differ, so two fields swapped in the output
  // would show in the text compared below.
  SheetState state{"openings", 2, 16, 30, 3, 4, false, true, std::nullopt};
  Dictionary saved = savedSettings(state);
  EXPECT_EQ(saved.dump(),
            R"({"show":"openings","camera":2,"draw":16,"hold":30,"style":3,"shape":4,)"
            R"("captions":0,"shuffle":1})");
  EXPECT_TRUE(saved["captions"].is_number_integer());

  state.custom = Dictionary{{"name", "Night"}, {"ids", {"a"}}};
  saved = savedSettings(state);
  // An import is written after all other keys, and the key is left out altogether when there is
  // none, as in the first text above.
  EXPECT_EQ(saved.back(), *state.custom);
  EXPECT_EQ(std::prev(saved.end()).key(), "custom");
}

TEST(Choices, StatusLinesAndCells) {
  EXPECT_EQ(pickerStatus(0), "No players found. Try a surname or FIDE ID.");
  EXPECT_EQ(pickerStatus(1), "1 player · Games play oldest first");
  EXPECT_EQ(pickerStatus(1234), "1234 players · Games play oldest first");
  // The games found come first, then the games listed. The menu title below carries just the games
  // found.
  EXPECT_EQ(importStatus(12, 20, "Night"), "12 of 20 games available · Night");
  EXPECT_EQ(importTitle("Night", 12), "Imported · Night · 12");

  Dictionary career = {{"key", "career/x"}, {"name", "Zoë"}, {"fide", ""}, {"games", {1, 2, 3}}};
  EXPECT_EQ(careerTitle(career), "Player · Zoë · 3");
  EXPECT_EQ(careerFide(career), "—");
  EXPECT_EQ(careerGames(career), "3");
  career["fide"] = "9990001";
  EXPECT_EQ(careerFide(career), "9990001");
}

TEST(Choices, CreditsQuoteTheSourcesOfTheCollectionInUse) {
  const std::filesystem::path dir = ltr::test::freshFolder("credits");
  // A game with the given source and license; the credits are made from these two fields.
  auto record = [](const std::string& id, const std::string& source, const std::string& license) {
    Dictionary info = ltr::test::gameInfo(id);
    info["source"] = source;
    info["license"] = license;
    return ltr::test::TestGame{{0x0c06}, info};  // any one ply
  };
  // The second source differs from the first by a double space. White space is folded before
  // sources are compared, so the two count as one.
  ltr::test::writeCollection(
      dir, {record("a", "Club archive", "CC0"), record("b", "Club  archive", "CC0"),
            record("c", "Town league", "Public domain")});
  auto archive = LTRArchive::initWithDirectory(dir);
  ASSERT_TRUE(archive);
  // Without SOURCES.md: every distinct source, then every distinct license.
  EXPECT_EQ(collectionSources(archive.get()), "Club archive; Town league. CC0; Public domain");
  // creditsLine ends the sources with a full stop of its own here, because they do not bring one.
  EXPECT_EQ(creditsLine(collectionSources(archive.get())),
            "Personal use · Club archive; Town league. CC0; Public domain. "
            "Source terms are included in the bundle.");

  // With one: its first paragraph below the heading, on one line.
  ltr::test::writeText(dir / "SOURCES.md",
                       "# Where these games come from\n\n  Games of the  town league,\n"
                       "1990 to 2000; CC0.\n\nMore that is not quoted.\n");
  EXPECT_EQ(collectionSources(archive.get()), "Games of the town league, 1990 to 2000; CC0.");

  // Long texts are cut at a word, whatever they are made of.
  std::string words;
  // About 1790 bytes in all. Š and ý take two bytes each in UTF-8, so a cut at a fixed byte could
  // fall inside a character.
  for (int i = 0; i < 100; ++i) words += "Šachový klub " + std::to_string(i) + " ";
  ltr::test::writeText(dir / "SOURCES.md", words);
  std::string cut = collectionSources(archive.get());
  // The limit counts bytes and does not include the ellipsis, which adds three.
  EXPECT_LE(cut.size(), SourcesLimit + std::string("…").size());
  EXPECT_TRUE(cut.ends_with("…")) << cut;
  // What stands before the ellipsis must be the beginning of the text, unchanged.
  EXPECT_EQ(words.find(cut.substr(0, cut.size() - std::string("…").size())), 0u);
  // After an ellipsis no full stop is added, unlike after the plain list above.
  EXPECT_TRUE(creditsLine(cut).ends_with("… Source terms are included in the bundle."));

  EXPECT_EQ(collectionSources(nullptr), "");
  EXPECT_EQ(creditsLine(""), "Personal use · Source terms are included in the bundle.");
  std::filesystem::remove_all(dir);
}
