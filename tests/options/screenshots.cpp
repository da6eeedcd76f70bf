// Renders the options dialog, the career picker and the import panel into
// PNG files for the README: screenshots <folder>. Run it under a real X
// server (xvfb-run, QT_QPA_PLATFORM=xcb) so that fonts and style are the
// desktop's.
#include <filesystem>
#include <iostream>

#include <QApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTest>

#include "collection/archive.hpp"
#include "options/import.hpp"
#include "options/options.hpp"
#include "options/picker.hpp"
#include "settings/table.hpp"
#include "support/collection_writer.hpp"
#include "support/games.hpp"

namespace fs = std::filesystem;
using ltr::Dictionary;

namespace {

Dictionary career(const std::string& key, const std::string& name, const std::string& alias,
                  int first, int count) {
  Dictionary games = Dictionary::array();
  for (int i = 0; i < count; ++i) games.push_back(first + i);
  return {{"key", "career/" + key},
          {"name", name},
          {"fide", ""},
          {"games", games},
          {"aliases", {name, alias}}};
}

// A collection shaped like the shipped one: historical games, a few shows
// and the careers of their players.
std::shared_ptr<LTRArchive> demoCollection(const fs::path& dir) {
  std::vector<ltr::test::TestGame> games;
  for (int i = 0; i < 355; ++i)
    games.push_back({ltr::test::shortOpening(), ltr::test::gameInfo("c" + std::to_string(i))});
  Dictionary shows = Dictionary::array();
  auto show = [&](const char* key, const char* name, int first, int count) {
    Dictionary list = Dictionary::array();
    for (int i = 0; i < count; ++i) list.push_back(first + i);
    shows.push_back({{"key", key}, {"name", name}, {"games", list}});
  };
  show("london-1851", "London 1851", 0, 38);
  show("st-petersburg-1895", "St Petersburg 1895/96", 40, 35);
  show("world-championship-1927", "World Championship 1927", 80, 34);
  show("new-york-1924", "New York 1924", 120, 24);
  Dictionary careers = {
      career("capablanca", "José Raúl Capablanca", "Capablanca, Jose Raul", 0, 98),
      career("lasker", "Emanuel Lasker", "Lasker, Emanuel", 100, 91),
      career("steinitz", "William Steinitz", "Steinitz, William", 200, 60),
      career("alekhine", "Alexander Alekhine", "Alekhine, Alexander", 140, 58),
      career("marshall", "Frank James Marshall", "Marshall, Frank James", 60, 55),
      career("chigorin", "Mikhail Chigorin", "Chigorin, Mikhail", 260, 47),
      career("anderssen", "Adolf Anderssen", "Anderssen, Adolf", 300, 33),
      career("tarrasch", "Siegbert Tarrasch", "Tarrasch, Siegbert", 220, 30),
      career("morphy", "Paul Morphy", "Morphy, Paul", 320, 24),
      career("zukertort", "Johannes Hermann Zukertort", "Zukertort, J. H.", 330, 21),
  };
  ltr::test::writeCollection(dir, games, shows, careers);
  return LTRArchive::initWithDirectory(dir);
}

bool grab(QWidget* widget, const fs::path& file) {
  QApplication::processEvents();
  bool ok = widget->grab().save(QString::fromStdString(file.string()), "PNG", 0);  // smallest
  std::cout << (ok ? "wrote " : "could not write ") << file.string() << "\n";
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::cerr << "usage: screenshots <folder>\n";
    return 2;
  }
  fs::path out = argv[1];
  fs::path data = ltr::test::freshFolder("screenshots");
  auto archive = demoCollection(data / "Data");
  if (!archive) return 1;
  LTROptions::setReduceMotionProvider([] { return false; });

  std::unique_ptr<LTROptions> sheet(
      LTROptions::initWithArchive(archive, ltr::defaultSettings(), nullptr));
  sheet->show();
  if (!QTest::qWaitForWindowExposed(sheet.get())) return 1;
  bool ok = grab(sheet.get(), out / "options.png");

  sheet->findPlayer();
  QTest::keyClicks(sheet->picker()->search(), "an");
  ok = grab(sheet.get(), out / "options-picker.png") && ok;
  sheet->picker()->back();

  Dictionary ids = Dictionary::array();
  for (int i = 0; i < 40; ++i) ids.push_back("c" + std::to_string(80 + i * 2));
  for (int i = 0; i < 6; ++i) ids.push_back("elsewhere" + std::to_string(i));
  Dictionary file = {
      {"format", "lumitrace"}, {"version", 1}, {"name", "Rook endings"}, {"ids", ids}};
  std::string text = file.dump();
  sheet->loadShowData(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  ok = grab(sheet.get(), out / "options-import.png") && ok;

  sheet.reset();
  fs::remove_all(data);
  return ok ? 0 : 1;
}
