#pragma once
// A small collection for the dialog's tests, show files, and ways to work the
// widgets as a user does.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/dictionary.hpp"
#include "base/files.hpp"
#include "support/collection_writer.hpp"

class LTRArchive;
class QCheckBox;
class QComboBox;

namespace ltr::test {

// 16 games "g0" ... "g15"; the shows "openings" (3 games) and "endings"
// (2 games) unless `withShows` is false; the careers
//   career/alpha  "Anna Alpha"   1234567  games 0, 1
//   career/beta   "Boris Beta"   (none)   games 2, 3, 4
//   career/gamma  "Gerda Gamma"  7654321  game 5
std::shared_ptr<LTRArchive> writeAndOpen(const std::filesystem::path& dir, bool withShows = true);

// `count` identifiers: the first `known` are games of the collection, the rest are not.
Dictionary showIDs(std::size_t count, std::size_t known);

// A valid show file; with a presentation: Orbit, hold 30, duration 60,
// captions on, shuffle `shuffle`, minimal off, vary off.
Dictionary showFile(const std::string& name, const Dictionary& ids, bool presentation,
                    bool shuffle = true);
Bytes bytesOf(const Dictionary& json);

// The defaults with `changes` written over them.
Dictionary settingsWith(const Dictionary& changes);

// Picks item `index` as a user does, with the arrow keys, so that the menu
// sends its action for every item it passes.
void chooseByHand(QComboBox* menu, int index);

// Clicks a checkbox on its box, where a click toggles it.
void clickCheck(QCheckBox* box);

// A fresh folder for each test, removed afterwards.
class TempFolder : public ::testing::Test {
 protected:
  std::filesystem::path dir = freshFolder("options");
  void TearDown() override { std::filesystem::remove_all(dir); }
};

}  // namespace ltr::test
