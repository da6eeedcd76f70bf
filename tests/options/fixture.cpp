/*
 * Makes the data for the dialog's tests and works its widgets with real key and mouse events.
 * Shows and careers refer to games by their position in the list, whereas show files name them by
 * identifier. The "g" names given in writeAndOpen and in showIDs must therefore stay the same.
 */
#include "fixture.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QTest>

#include "collection/archive.hpp"
#include "settings/table.hpp"
#include "support/collection_writer.hpp"
#include "support/games.hpp"

namespace ltr::test {

namespace {

// The name is listed among its own aliases, next to the second spelling.
Dictionary career(const std::string& id, const std::string& name, const std::string& alias,
                  const std::string& fide, Dictionary games) {
  return {{"key", "career/" + id},
          {"name", name},
          {"fide", fide},
          {"games", std::move(games)},
          {"aliases", {name, alias}}};
}

}  // namespace

std::shared_ptr<LTRArchive> writeAndOpen(const std::filesystem::path& dir, bool withShows) {
  std::vector<TestGame> games;
  for (int i = 0; i < 16; ++i)
    games.push_back(
        {knightShuffle(4 + static_cast<std::size_t>(i)), gameInfo("g" + std::to_string(i))});
  Dictionary shows = Dictionary::array();
  if (withShows) {
    shows.push_back({{"key", "openings"}, {"name", "Openings"}, {"games", {0, 1, 2}}});
    shows.push_back({{"key", "endings"}, {"name", "Endings"}, {"games", {3, 4}}});
  }
  Dictionary careers = {career("alpha", "Anna Alpha", "Alpha, Anna", "1234567", {0, 1}),
                        career("beta", "Boris Beta", "Beta, Boris", "", {2, 3, 4}),
                        career("gamma", "Gerda Gamma", "Gamma, G.", "7654321", {5})};
  writeCollection(dir, games, shows, careers);
  return LTRArchive::initWithDirectory(dir);
}

Dictionary showIDs(std::size_t count, std::size_t known) {
  Dictionary ids = Dictionary::array();
  // For example, showIDs(3, 2) gives g0, g1 and missing2. `known` may be at most 16, the number of
  // games that writeAndOpen writes.
  for (std::size_t i = 0; i < count; ++i)
    ids.push_back(i < known ? "g" + std::to_string(i) : "missing" + std::to_string(i));
  return ids;
}

Dictionary showFile(const std::string& name, const Dictionary& ids, bool presentation,
                    bool shuffle) {
  Dictionary file = {{"format", "lumitrace"}, {"version", 1}, {"name", name}, {"ids", ids}};
  if (presentation)
    file["presentation"] = {{"hold", 30},         {"duration", 60},   {"captions", true},
                            {"shuffle", shuffle}, {"minimal", false}, {"vary", false},
                            {"camera", "Orbit"}};
  return file;
}

Bytes bytesOf(const Dictionary& json) {
  std::string text = json.dump();
  return Bytes(text.begin(), text.end());
}

Dictionary settingsWith(const Dictionary& changes) {
  Dictionary settings = defaultSettings();
  // Replaces whole top-level values: an object is not merged with the default, and a key without a
  // default, such as "custom", is added.
  for (const auto& [key, value] : changes.items()) settings[key] = value;
  return settings;
}

// A key press that moves nothing ends the loop, which would otherwise run forever for an index the
// menu does not have. The ASSERT leaves just this function, so the caller goes on.
void chooseByHand(QComboBox* menu, int index) {
  while (menu->currentIndex() != index) {
    int before = menu->currentIndex();
    QTest::keyClick(menu, before < index ? Qt::Key_Down : Qt::Key_Up);
    ASSERT_NE(menu->currentIndex(), before) << "the menu does not take the keys";
  }
}

void clickCheck(QCheckBox* box) {
  // Half the height in from the left edge lies on the box itself. The middle of a wide widget may
  // be past its label, where a click does nothing.
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->height() / 2, box->height() / 2));
}

}  // namespace ltr::test
