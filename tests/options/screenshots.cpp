// Renders the options dialog, the career picker and the import panel into
// PNG files for the README: screenshots <folder>. Run it under a real X
// server (xvfb-run, QT_QPA_PLATFORM=xcb) so that fonts and style are the
// desktop's.
#include <filesystem>
#include <iostream>

#include <QApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QTest>

#include "base/files.hpp"
#include "collection/archive.hpp"
#include "options/options.hpp"
#include "options/picker.hpp"
#include "settings/table.hpp"

namespace fs = std::filesystem;
using ltr::Dictionary;

namespace {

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
  auto archive = LTRArchive::initWithDirectory(LUMITRACE_DATA_DIR);  // the shipped games
  if (!archive) return 1;
  LTROptions::setReduceMotionProvider([] { return false; });

  std::unique_ptr<LTROptions> sheet(
      LTROptions::initWithArchive(archive, ltr::defaultSettings(), nullptr));
  sheet->show();
  if (!QTest::qWaitForWindowExposed(sheet.get())) return 1;
  bool ok = grab(sheet.get(), out / "options.png");

  sheet->finishReading();  // the picker's list, not its "Reading the players…"
  sheet->findPlayer();
  QTest::keyClicks(sheet->picker()->search(), "an");
  ok = grab(sheet.get(), out / "options-picker.png") && ok;
  sheet->picker()->back();

  // Some of the shipped games and a few that another collection holds.
  auto bytes = ltr::readFile(fs::path(LUMITRACE_DATA_DIR) / "GameKeys.json");
  auto keys = bytes ? ltr::parseJSON(*bytes) : std::nullopt;
  Dictionary ids = Dictionary::array();
  for (std::size_t i = 0; keys && i < keys->size(); i += 2) ids.push_back((*keys)[i]);
  for (int i = 0; i < 6; ++i) ids.push_back("elsewhere-" + std::to_string(i));
  Dictionary file = {
      {"format", "lumitrace"}, {"version", 1}, {"name", "Attacking games"}, {"ids", ids}};
  std::string text = file.dump();
  sheet->loadShowData(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  ok = grab(sheet.get(), out / "options-import.png") && ok;

  sheet.reset();
  return ok ? 0 : 1;
}
