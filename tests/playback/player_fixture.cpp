/*
 * Builds the games, shows and careers for the player's tests and reads back which game is on
 * screen. The builders give plain records; PlayerTest::open writes them into a fresh folder and
 * opens it, and TearDown deletes the folders that open collected. Identifiers join the two ends:
 * knightGames names a game "g" plus its position, and gameIndex turns that name back into the
 * number.
 */
#include "player_fixture.hpp"

#include "artwork/path.hpp"
#include "support/games.hpp"

namespace ltr::test {

TestGame unplayableGame(const std::string& id) {
  // e4-e5 by the e-pawn, which still stands on e2.
  return {{MoveWord::make(28, 36, 12, 0).bits}, gameInfo(id)};
}

TestGame knightGame(const std::string& id, std::size_t plies) {
  return {knightShuffle(plies), gameInfo(id)};
}

std::vector<TestGame> knightGames(std::size_t n, std::size_t plies) {
  std::vector<TestGame> games;
  for (std::size_t i = 0; i < n; ++i) games.push_back(knightGame("g" + std::to_string(i), plies));
  return games;
}

Dictionary careerEntry(const std::string& key, const Dictionary& games) {
  return {{"key", key},
          {"name", key},
          {"fide", ""},
          {"games", games},
          {"aliases", Dictionary::array({key})}};
}

Dictionary showEntry(const std::string& key, const Dictionary& games) {
  return {{"key", key}, {"name", "Show " + key}, {"games", games}};
}

Dictionary quickSettings(Dictionary extra) {
  Dictionary s = {{"draw", 4}, {"hold", 3}};
  // Entries of extra replace the defaults, so a test can still pass its own draw or hold.
  for (auto& [k, v] : extra.items()) s[k] = v;
  return s;
}

std::uint64_t gameIndex(const LTRArtwork& artwork) {
  const std::string* id = stringMember(artwork.game()->info(), "id");
  // A bare "g" must stop here, because std::stoull throws on the empty rest.
  if (!id || id->size() < 2 || (*id)[0] != 'g') {
    ADD_FAILURE() << "unexpected game id";
    return UINT64_MAX;
  }
  return std::stoull(id->substr(1));
}

std::uint64_t shownIndex(const LTRPlayer& player) {
  if (!player.current()) {
    ADD_FAILURE() << "player without a current artwork";
    return UINT64_MAX;
  }
  return gameIndex(*player.current());
}

void PlayerTest::TearDown() {
  // With an error code remove_all does not throw, so one stubborn folder does not keep the others.
  std::error_code ignored;
  for (const auto& f : folders_) std::filesystem::remove_all(f, ignored);
}

std::shared_ptr<LTRArchive> PlayerTest::open(const std::vector<TestGame>& games,
                                             const Dictionary& shows, const Dictionary& careers) {
  auto dir = freshFolder("player");
  folders_.push_back(dir);
  writeCollection(dir, games, shows, careers);
  auto archive = LTRArchive::initWithDirectory(dir);
  EXPECT_TRUE(archive) << "the test collection did not open";
  return archive;
}

}  // namespace ltr::test
