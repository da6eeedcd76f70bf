/*
 * Builds small archives, many of them word by word, and checks which ones LTRArchive opens, what
 * it says when it refuses and which records decode into games. The fixture puts an empty show
 * catalogue beside the bytes under test, so that Games.ltr alone decides the outcome. Faults are
 * expected at two levels: one in the header or offset table keeps the whole archive shut, while
 * one inside a record costs only that game, for which gameAt returns null.
 */
#include "collection/archive.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/collection_writer.hpp"
#include "support/games.hpp"

namespace fs = std::filesystem;
using ltr::Bytes;
using ltr::Dictionary;
using namespace ltr::test;

namespace {

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// "LTR1" followed by `words`.
Bytes header(const std::vector<std::uint32_t>& words) {
  return concat({Bytes{'L', 'T', 'R', '1'}, encodeWords(words)});
}

// Information text whose compact JSON is exactly a multiple of 4 bytes long.
std::string alignedInfoText() {
  // Each added x makes the JSON one byte longer, so the loop ends after three turns at most. The
  // result fills a record with no padding after the text.
  std::string id = "g";
  while (gameInfo(id).dump().size() % 4 != 0) id += "x";
  return gameInfo(id).dump();
}

}  // namespace

class Archive : public ::testing::Test {
 protected:
  fs::path dir = freshFolder("archive");
  void TearDown() override { fs::remove_all(dir); }

  // Writes `games` as Games.ltr beside an empty show catalogue, then opens.
  std::shared_ptr<LTRArchive> openBytes(const Bytes& games) {
    writeBytes(dir / "Games.ltr", games);
    writeJSON(dir / "Shows.json", {{"shows", Dictionary::array()}});
    return LTRArchive::initWithDirectory(dir);
  }
};

TEST_F(Archive, ChecksHeaderAndOffsetTable) {
  // The smallest record allowed: a ply count of 1, one ply and four bytes of text. The table below
  // also refuses a record of 8 bytes.
  const Bytes record12 = encodeWords({1, 0, 0});
  // After the magic come the game count N and N + 1 offsets, so the first record must start at 12
  // + 4N and the last offset must equal the file length. For one game of 12 bytes that gives 16
  // and 28. With N = 0x40000000, 4N is 2^32; in 32 bits the sum wraps to 12, which is just what
  // that row gives as its first offset.
  struct Case {
    const char* what;
    Bytes bytes;
    bool opens;
  } cases[] = {
      {"15 bytes", concat({header({1, 16}), Bytes(3, 0)}), false},
      {"16 bytes leave a record of 0 bytes", header({1, 16, 16}), false},
      {"smallest archive", concat({header({1, 16, 28}), record12}), true},
      {"wrong magic", concat({Bytes{'L', 'T', 'R', '2'}, encodeWords({1, 16, 28}), record12}),
       false},
      {"no games", concat({header({0, 12}), Bytes(4, 0)}), false},
      {"N = 2^32 - 1 in a short file", concat({header({0xFFFFFFFF, 16, 28}), record12}), false},
      {"N whose table length wraps in 32 bits", concat({header({0x40000000, 12, 28}), record12}),
       false},
      {"two games", concat({header({2, 20, 32, 44}), record12, record12}), true},
      {"gap after the table", concat({header({2, 24, 36, 48, 0}), record12, record12}), false},
      {"last offset short of the length", concat({header({1, 16, 28}), record12, Bytes(4, 0)}),
       false},
      {"last offset past the length", concat({header({1, 16, 32}), record12}), false},
      {"offset not a multiple of 4", concat({header({2, 20, 30, 44}), record12, record12}), false},
      {"two equal offsets", concat({header({3, 24, 36, 36, 48}), record12, record12}), false},
      {"offsets going back", concat({header({3, 24, 48, 36, 60}), record12, record12, record12}),
       false},
      {"record of 8 bytes", concat({header({2, 20, 28, 40}), encodeWords({1, 0}), record12}),
       false},
  };
  for (const auto& c : cases) {
    auto archive = openBytes(c.bytes);
    EXPECT_EQ(archive != nullptr, c.opens) << c.what;
  }
}

TEST_F(Archive, SmallestArchiveOpensWithoutPlayableGame) {
  // The offsets are sound, so the archive opens, but the text part of the record holds no
  // information object and the game cannot be decoded.
  auto archive = openBytes(concat({header({1, 16, 28}), encodeWords({1, 0, 0x20202020})}));
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->count(), 1u);
  EXPECT_EQ(archive->directory(), dir);
  EXPECT_FALSE(archive->gameAt(0));
}

TEST_F(Archive, DoesNotOpenWithoutDirectoryOrGamesAndSaysWhy) {
  // Asks twice, because the problem argument is optional and leaving it out must not change the
  // refusal.
  auto why = [](const fs::path& folder) {
    std::string problem;
    EXPECT_FALSE(LTRArchive::initWithDirectory(folder, &problem));
    EXPECT_FALSE(LTRArchive::initWithDirectory(folder));
    return problem;
  };
  EXPECT_EQ(why(dir / "missing"), "no such folder");
  writeJSON(dir / "Shows.json", {{"shows", Dictionary::array()}});
  EXPECT_EQ(why(dir), "it holds no Games.ltr");
  // From here each step repairs the fault before it and meets the next one, so the order of the
  // steps matters.
  fs::create_directory(dir / "Games.ltr");
  EXPECT_EQ(why(dir), "Games.ltr cannot be read");  // not a regular file
  fs::remove(dir / "Games.ltr");
  writeBytes(dir / "Games.ltr", {});
  EXPECT_EQ(why(dir), "Games.ltr is not a game archive (bad header or offset table)");
  writeCollection(dir / "file-not-folder", {{knightShuffle(2), gameInfo("a")}});
  EXPECT_EQ(why(dir / "file-not-folder" / "Games.ltr"), "not a folder");
  writeText(dir / "file-not-folder" / "Shows.json", "{\"shows\": 3}");
  EXPECT_EQ(why(dir / "file-not-folder"), "Shows.json is not a valid show catalogue");
  // Larger than a catalogue of one game could be: said so, and not read.
  std::string padded = "{\"shows\": []}";
  // Trailing spaces keep the JSON valid, so only the length can be the reason for refusal. The
  // limit for one game is 1048832 bytes, and this text is one byte longer.
  padded.resize(ltr::showsByteLimit(1) + 1, ' ');
  writeText(dir / "file-not-folder" / "Shows.json", padded);
  EXPECT_EQ(why(dir / "file-not-folder"),
            "Shows.json is 1048833 bytes, more than a collection of 1 game writes (at most "
            "1048832)");
  fs::remove(dir / "file-not-folder" / "Shows.json");
  EXPECT_EQ(why(dir / "file-not-folder"), "it holds no Shows.json");
}

TEST_F(Archive, DecodesGamesOnRequest) {
  const auto moves = shortOpening();
  Dictionary info = gameInfo("ruy");
  writeCollection(dir, {{knightShuffle(3), gameInfo("a")}, {moves, info}});
  auto archive = LTRArchive::initWithDirectory(dir);
  ASSERT_TRUE(archive);
  ASSERT_EQ(archive->count(), 2u);

  auto game = archive->gameAt(1);
  ASSERT_TRUE(game);
  EXPECT_EQ(game->info(), info);
  EXPECT_EQ(game->plies(), moves.size());
  EXPECT_EQ(Bytes(game->moves().begin(), game->moves().end()), encodeWords(moves));

  // Each request decodes afresh: equal games, never the same object.
  auto again = archive->gameAt(1);
  ASSERT_TRUE(again);
  // `game` is still held here, so its address cannot have been used again for the second object.
  EXPECT_NE(again.get(), game.get());
  EXPECT_EQ(again->info(), game->info());

  EXPECT_EQ(archive->gameAt(0)->plies(), 3u);
  EXPECT_FALSE(archive->gameAt(2));
  // Adding one to this index would wrap to 0, so it also catches a range check that adds before
  // comparing.
  EXPECT_FALSE(archive->gameAt(UINT64_MAX));
}

TEST_F(Archive, RejectsBadRecordsAlone) {
  const std::string good = gameInfo("a").dump();
  Dictionary seven = gameInfo("b");
  seven["opening"] = "Ruy Lopez";
  Dictionary urlNumber = gameInfo("c");
  urlNumber["url"] = 7;
  Dictionary idNull = gameInfo("d");
  idNull["id"] = nullptr;
  Dictionary noLicense = gameInfo("e");
  noLicense.erase("license");

  // A record is a ply count, that many 4-byte plies and then the text. A count of 2 in 12 bytes
  // uses all of them (4 + 8) and leaves no text, and a count of 5 needs 24 bytes where the record
  // has 16. The count 0xFFFFFFFF would make 4 + 4N wrap to 0 in 32 bits.
  struct Case {
    const char* what;
    Bytes record;
    bool decodes;
  } cases[] = {
      {"valid", encodeRecord(knightShuffle(2), good), true},
      {"seventh key", encodeRecord(knightShuffle(2), seven.dump()), true},
      {"no plies", encodeRecord({}, good), false},
      {"4096 plies", encodeRecord(knightShuffle(4096), good), true},
      {"4097 plies", encodeRecord(knightShuffle(4097), good), false},
      {"huge ply count", encodeWords({0xFFFFFFFF, 0, 0}), false},
      {"no byte left for the text", encodeWords({2, 0, 0}), false},
      {"plies running past the record", encodeWords({5, 0, 0, 0x20207B7D}), false},
      {"text exactly filling the record", encodeRecord(knightShuffle(1), alignedInfoText()), true},
      {"text padded with all JSON white space", encodeRecord(knightShuffle(1), good + "\n\t\r "),
       true},
      {"text is an array", encodeRecord(knightShuffle(1), "[" + good + "]"), false},
      {"url is a number", encodeRecord(knightShuffle(1), urlNumber.dump()), false},
      {"id is null", encodeRecord(knightShuffle(1), idNull.dump()), false},
      {"license missing", encodeRecord(knightShuffle(1), noLicense.dump()), false},
      {"trailing garbage", encodeRecord(knightShuffle(1), good + " x"), false},
      {"broken JSON", encodeRecord(knightShuffle(1), good.substr(0, good.size() - 1)), false},
      {"invalid UTF-8", encodeRecord(knightShuffle(1), "{\"id\": \"\xC3\"}"), false},
  };
  std::vector<Bytes> records;
  for (const auto& c : cases) records.push_back(c.record);
  // All records share one archive, so a bad one must neither stop it from opening nor harm its
  // neighbours. Game i is case i; the checks after the loop use positions 1 and 3, so new rows
  // belong after those.
  auto archive = openBytes(encodeArchive(records));
  ASSERT_TRUE(archive);
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(archive->gameAt(i) != nullptr, cases[i].decodes) << cases[i].what;

  auto withSeven = archive->gameAt(1);
  ASSERT_TRUE(withSeven);
  EXPECT_EQ(withSeven->info(), seven);
  EXPECT_EQ(archive->gameAt(3)->plies(), 4096u);
}
