// What the catalogue readers refuse besides bad values: NUL bytes (which the
// JSON library took for the end of the text), files beyond the size any
// collection of their games writes, and members given twice read as a
// parsed document reads them (the last value counts).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collection/archive.hpp"
#include "collection/careers.hpp"
#include "support/collection_writer.hpp"
#include "support/games.hpp"

namespace fs = std::filesystem;
using ltr::Bytes;
using ltr::Dictionary;
using namespace ltr::test;
using namespace std::string_literals;

namespace {

// Lists games 0 and 1, which fit the three-game collection that SetUp writes.
constexpr const char* kShows = R"({"shows": [{"key": "s", "name": "S", "games": [0, 1]}]})";
// One key per game in game order, so keysFound, asking for "c" and "a", should find two games.
constexpr const char* kKeys = R"(["a", "b", "c"])";
constexpr const char* kCareers =
    R"([{"key": "career/x", "name": "X", "fide": "", "games": [0], "aliases": ["X"]}])";

// The valid text, then NUL padding, then NUL and garbage after it.
std::vector<std::string> spoiled(const std::string& valid) {
  // The s suffix makes std::string literals that carry their length. As plain C strings they would
  // end at the first NUL, and the valid text would go out unspoiled.
  return {valid + "\0\0\0\0"s, valid + "\0"s + "garbage", valid + "  \0"s + "]}"};
}

}  // namespace

// Writes a valid three-game collection with shows and careers into a folder for each test. A test
// then overwrites one catalogue and asks showsOpen, keysFound or careersOpen whether the readers
// still take it. Each helper opens the folder anew, so it sees what is on disk at that moment.
class Streaming : public ::testing::Test {
 protected:
  fs::path dir = freshFolder("streaming");
  void SetUp() override {
    // Three games is the number the rest relies on: careers are opened with 3, and the byte limits
    // are computed for 3.
    writeCollection(dir, {{knightShuffle(2), gameInfo("a")},
                          {knightShuffle(2), gameInfo("b")},
                          {knightShuffle(2), gameInfo("c")}});
    writeText(dir / "Shows.json", kShows);
    writeText(dir / "Careers.json", kCareers);
  }
  void TearDown() override { fs::remove_all(dir); }

  bool showsOpen() { return LTRArchive::initWithDirectory(dir) != nullptr; }
  // Gives 0 both when the archive does not open and when it opens but knows neither key.
  // Shows.json must therefore be valid before a 0 can be put down to GameKeys.json.
  std::size_t keysFound() {
    auto archive = LTRArchive::initWithDirectory(dir);
    return archive ? archive->indicesForIDs(Dictionary::array({"c", "a"})).size() : 0;
  }
  // The 3 is the game count that a career's indices are held against: 2 is the last that passes, 3
  // is refused.
  bool careersOpen() { return LTRCareers::initWithDirectory(dir, 3) != nullptr; }
};

TEST_F(Streaming, ANulByteSpoilsEveryCatalogue) {
  // The untouched files have to open first, or the refusals below would prove nothing.
  ASSERT_TRUE(showsOpen());
  ASSERT_EQ(keysFound(), 2u);
  ASSERT_TRUE(careersOpen());
  for (const auto& text : spoiled(kShows)) {
    writeText(dir / "Shows.json", text);
    EXPECT_FALSE(showsOpen()) << testing::PrintToString(text);
  }
  // keysFound opens the archive, which a spoiled Shows.json prevents, so the good text goes back
  // before the keys are tried.
  writeText(dir / "Shows.json", kShows);
  for (const auto& text : spoiled(kKeys)) {
    writeText(dir / "GameKeys.json", text);
    EXPECT_EQ(keysFound(), 0u) << testing::PrintToString(text);
  }
  for (const auto& text : spoiled(kCareers)) {
    writeText(dir / "Careers.json", text);
    EXPECT_FALSE(careersOpen()) << testing::PrintToString(text);
  }
}

TEST_F(Streaming, ARecordPaddedWithNulsGivesNoGame) {
  // Padding is JSON white space only; the same record padded with spaces plays.
  std::vector<Bytes> records;
  for (char pad : {' ', '\0'}) {
    Bytes record = encodeRecord(knightShuffle(2), gameInfo(pad ? "spaces" : "nuls").dump());
    // The padding is added after encoding, at the very end of the record, while the garbage below
    // goes into the JSON text before encoding.
    record.insert(record.end(), 8, static_cast<std::uint8_t>(pad));
    records.push_back(record);
  }
  Bytes garbage = encodeRecord(knightShuffle(2), gameInfo("garbage").dump() + "\0{\"x\""s);
  records.push_back(garbage);
  writeBytes(dir / "Games.ltr", encodeArchive(records));
  // A bad record costs only its own game: the archive must still open, and game 0 must still play.
  auto archive = LTRArchive::initWithDirectory(dir);
  ASSERT_TRUE(archive);
  EXPECT_TRUE(archive->gameAt(0));
  EXPECT_FALSE(archive->gameAt(1));
  EXPECT_FALSE(archive->gameAt(2));
}

TEST_F(Streaming, CataloguesAboveTheirLimitAreRefusedUnread) {
  // White space fills each file to its limit for three games, then one byte more.
  auto padded = [](std::string text, std::uint64_t size) {
    // The size must be at least the text's length, because resize would otherwise cut the JSON
    // short.
    text.resize(size, ' ');
    return text;
  };
  // The limit itself is still allowed. The two files differ by one trailing space, so only the
  // size can explain the refusal.
  writeText(dir / "Shows.json", padded(kShows, ltr::showsByteLimit(3)));
  EXPECT_TRUE(showsOpen());
  writeText(dir / "Shows.json", padded(kShows, ltr::showsByteLimit(3) + 1));
  EXPECT_FALSE(showsOpen());
  writeText(dir / "Shows.json", kShows);

  writeText(dir / "GameKeys.json", padded(kKeys, ltr::keysByteLimit(3)));
  EXPECT_EQ(keysFound(), 2u);
  writeText(dir / "GameKeys.json", padded(kKeys, ltr::keysByteLimit(3) + 1));
  EXPECT_EQ(keysFound(), 0u);

  // GameKeys.json is still one byte too long here, yet the careers must open: they do not depend
  // on the keys.
  writeText(dir / "Careers.json", padded(kCareers, ltr::careersByteLimit(3)));
  EXPECT_TRUE(careersOpen());
  writeText(dir / "Careers.json", padded(kCareers, ltr::careersByteLimit(3) + 1));
  EXPECT_FALSE(careersOpen());
  // A collection of ten million games keeps room for its catalogues.
  EXPECT_GE(ltr::keysByteLimit(10000000), 10000000ull * 100);
  // 10,000,000 games at 400 bytes make 4,000,000,000, more than a signed 32-bit int holds, hence
  // the ull.
  EXPECT_GE(ltr::careersByteLimit(10000000), 10000000ull * 400);
}

TEST_F(Streaming, RepeatedMembersCountWithTheirLastValue) {
  // Which value counted shows in whether the entry opens. Games [7] then [0] opens because 0 is
  // below 3, and the reverse order is refused. Fractions are cut towards zero, so 0.9 counts as 0
  // and 2.99 as 2, but -0.1 is refused although cutting it would give 0. An empty alias list is
  // refused too, unless a later one replaces it.
  struct Case {
    std::string entry;  // one career, streamed past member by member
    bool opens;
  } cases[] = {
      {R"("key": "career/x", "name": "X", "fide": "", "games": [7], "games": [0], "aliases": ["X"])",
       true},
      {R"("key": "career/x", "name": "X", "fide": "", "games": [0], "games": [7], "aliases": ["X"])",
       false},
      {R"("key": "career/x", "key": 5, "name": "X", "fide": "", "games": [0], "aliases": ["X"])",
       false},
      {R"("key": 5, "key": "career/x", "name": "X", "fide": "", "games": [0], "aliases": ["X"])",
       true},
      {R"("key": "career/x", "name": "X", "fide": 1, "fide": "1", "games": [0], "aliases": [])",
       false},
      {R"("key": "career/x", "name": "X", "fide": "1", "games": [0], "aliases": [], "aliases": ["Y"])",
       true},
      {R"("key": "career/x", "name": "X", "fide": "", "games": [-0, 0.9, 2.99], "aliases": ["X"])",
       true},
      {R"("key": "career/x", "name": "X", "fide": "", "games": [-0.1], "aliases": ["X"])", false},
      {R"("key": "career/x", "name": "X", "fide": "", "games": [-1], "aliases": ["X"])", false},
      {R"("key": "career/x", "name": "X", "fide": "", "games": [false], "aliases": ["X"])", false},
      {R"("key": "career/x", "name": "X", "fide": "", "games": [0], "aliases": ["X", 1])", false},
      {R"("key": "career/\u0078", "name": "X", "fide": "", "games": [0], "aliases": ["X"],
          "more": {"deep": [[[{}]]]})",
       true},
  };
  for (const auto& c : cases) {
    writeText(dir / "Careers.json", "[{" + c.entry + "}]");
    auto careers = LTRCareers::initWithDirectory(dir, 3);
    EXPECT_EQ(careers != nullptr, c.opens) << c.entry;
    if (!careers) continue;
    // The entry is handed out as its document holds it.
    const Dictionary* found = careers->careerForKey("career/x");
    ASSERT_TRUE(found) << c.entry;
    // Comparing with the parsed text also covers what the checks pass over: the unknown member
    // "more" must be kept, and 2.99 must not have become 2.
    EXPECT_EQ(*found, *ltr::parseJSON(std::string_view("{" + c.entry + "}"))) << c.entry;
  }
  // The search takes the last aliases.
  writeText(dir / "Careers.json",
            R"([{"key": "career/x", "name": "X", "fide": "7", "games": [0], "aliases": ["Old"],
                 "aliases": ["New Name"]}])");
  auto careers = LTRCareers::initWithDirectory(dir, 3);
  ASSERT_TRUE(careers);
  // Both words must be found in the same career, "new" in the last alias without regard to case
  // and "7" in the fide member. The result holds positions in the careers, here 0.
  EXPECT_EQ(careers->matching("new 7"), std::vector<std::size_t>{0});
  EXPECT_TRUE(careers->matching("old").empty());
}

// Entries written as the packer writes them (no white space, no escape) are
// read straight from the bytes; these are each a byte or two from that form,
// and open exactly when their document holds.
TEST_F(Streaming, EntriesNearThePackedFormOpenAsTheirDocuments) {
  // Has a key of its own, since two entries with the same key are refused, and can so stand before
  // or after the tested entry.
  const std::string good = R"({"key":"career/y","name":"Y","fide":"","games":[1],"aliases":["Y"]})";
  auto entry = [](const std::string& games, const std::string& name = "X") {
    // The name goes into both the name and the second alias, so a bad byte is met in each place.
    return R"({"key":"career/x","name":")" + name + R"(","fide":"7","games":[)" + games +
           R"(],"aliases":["X","Zoë )" + name + R"("]})";
  };
  // Numbers follow JSON's grammar before their range is checked: "01" is refused though 1 would
  // fit, and 18446744073709551616 is 2^64, one more than 64 bits hold. Of the byte sequences, C3
  // alone or before 28 is incomplete UTF-8, C0 80 is an overlong form, ED A0 80 is a surrogate and
  // F4 90 80 80 lies beyond U+10FFFF. A raw tab is a control character, which a JSON string may
  // hold only escaped.
  struct Case {
    std::string text;  // the whole file
    bool opens;
  } cases[] = {
      {"[" + entry("0,2") + "]", true},
      {"[" + good + "," + entry("0,2") + "]", true},
      {"[" + entry("0,2") + "," + good + "]", true},
      {"[ " + entry("0") + " ,\n" + good + " ]", true},
      {"[" + entry("3") + "]", false},
      {"[" + entry("2,3") + "]", false},
      {"[" + entry("01") + "]", false},
      {"[" + entry("00") + "]", false},
      {"[" + entry("-0") + "]", true},
      {"[" + entry("2.0,1e0") + "]", true},
      {"[" + entry("18446744073709551616") + "]", false},
      {"[" + entry("0000000000000000002") + "]", false},
      {"[" + entry("0,") + "]", false},
      {"[" + entry("0 ") + "]", true},
      {"[" + entry("0", "\\u00e9") + "]", true},
      {"[" + entry("0", "\xC3\xA9\xE2\x80\x93\xF0\x9F\x98\x80") + "]", true},
      {"[" + entry("0", "\xC3") + "]", false},
      {"[" + entry("0", "\xC0\x80") + "]", false},
      {"[" + entry("0", "\xC3\x28") + "]", false},
      {"[" + entry("0", "\xED\xA0\x80") + "]", false},
      {"[" + entry("0", "\xF4\x90\x80\x80") + "]", false},
      {"[" + entry("0", "\x7F\t") + "]", false},
      {"[" + entry("0") + ",]", false},
      {"[" + entry("0") + good + "]", false},
      {"[" + entry("0") + "," + entry("1") + "]", false},  // the same key twice
      {"[" + entry("0") + "}", false},
      {"[" + entry("0"), false},
      {R"([{"key":"career\/x","name":"X","fide":"","games":[0],"aliases":["X"]}])", true},
      {R"([{"key":"careers","name":"X","fide":"","games":[0],"aliases":["X"]}])", false},
      {R"([{"key":"career/x","fide":"","name":"X","games":[0],"aliases":["X"]}])", true},
      {R"([{"key":"career/x","name":"X","fide":"","games":[],"aliases":["X"]}])", false},
      {R"([{"key":"career/x","name":"X","fide":"","games":[0],"aliases":[]}])", false},
      {R"([{"key":"career/x","name":"X","fide":"","games":[0],"aliases":["X",]}])", false},
      {R"([{"key":"career/x","name":"X","fide":"","games":[0],"aliases":["X"],"x":1}])", true},
      {R"([{"key":"career/x","name":"X","fide":"","games":[0],"aliases":["X"]])", false},
  };
  for (const auto& c : cases) {
    writeText(dir / "Careers.json", c.text);
    auto careers = LTRCareers::initWithDirectory(dir, 3);
    EXPECT_EQ(careers != nullptr, c.opens) << c.text;
    if (!careers) continue;
    const Dictionary* found = careers->careerForKey("career/x");
    ASSERT_TRUE(found) << c.text;
    const auto document = *ltr::parseJSON(c.text);
    // Finds career/x in a file of one or two entries. With the good entry first it is at 1,
    // otherwise at 0, and the size is checked first so that a one-entry array is not indexed at 1.
    EXPECT_EQ(*found, document[document.size() > 1 && document[1]["key"] == "career/x" ? 1 : 0])
        << c.text;
    EXPECT_EQ(careers->count(), document.size()) << c.text;
  }
}
