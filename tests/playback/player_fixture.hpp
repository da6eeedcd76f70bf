#pragma once
// Small real collections for the player's tests: games g0 ... g(n-1) of
// knight moves, optionally bad games, shows and careers, opened as an archive.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "collection/archive.hpp"
#include "playback/player.hpp"
#include "support/collection_writer.hpp"

namespace ltr::test {

// A game whose first ply moves a piece from an empty square: the archive
// yields it, but no artwork can be made of it.
TestGame unplayableGame(const std::string& id);
// A playable game of `plies` knight moves with the identifier `id`.
TestGame knightGame(const std::string& id, std::size_t plies = 24);
std::vector<TestGame> knightGames(std::size_t n, std::size_t plies = 24);

// A career entry that passes the index's checks.
Dictionary careerEntry(const std::string& key, const Dictionary& games);
Dictionary showEntry(const std::string& key, const Dictionary& games);

// Settings that fix the draw time (4 s) and the hold (3 s) so clocks are exact.
Dictionary quickSettings(Dictionary extra = Dictionary::object());

// The archive index of the game `player` shows, read from its "g<i>" identifier.
std::uint64_t shownIndex(const LTRPlayer& player);
std::uint64_t gameIndex(const LTRArtwork& artwork);

class PlayerTest : public ::testing::Test {
 protected:
  void TearDown() override;

  // Writes the collection into a fresh folder and opens it; fails the test when
  // the archive does not open.
  std::shared_ptr<LTRArchive> open(const std::vector<TestGame>& games,
                                   const Dictionary& shows = Dictionary::array(),
                                   const Dictionary& careers = nullptr);

 private:
  std::vector<std::filesystem::path> folders_;
};

}  // namespace ltr::test
