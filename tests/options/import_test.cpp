/*
 * Works the import panel through stored settings, raw show data, files and its file dialog, then
 * checks the menu, status line, selection and settings it hands back. The fixture fills the menu
 * first; open then selects the stored show and builds the panel, which keeps its own row at the
 * end of that same menu. Every call of the panel's callback lands in `applied`, so an empty
 * `applied` means that no import was handed over.
 */
#include "options/import.hpp"

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include <QComboBox>
#include <QFileDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "collection/archive.hpp"
#include "fixture.hpp"
#include "options/controls.hpp"
#include "support/collection_writer.hpp"

using ltr::Dictionary;
using namespace ltr::test;
namespace fs = std::filesystem;

namespace {

const QString Invalid = "Invalid show. Choose a Lumitrace export up to 3 MB.";
const QString NoGames = "No games from this show are available in this collection.";

// The order of the members matters: the archive is written before the panel needs it, and the
// panel, declared last, is destroyed before the window it was given. The menu belongs to the
// window, which deletes it.
class Import : public TempFolder {
 protected:
  std::shared_ptr<LTRArchive> archive = writeAndOpen(dir / "Data");
  QWidget window;
  QComboBox* menu = new QComboBox(&window);
  std::vector<Dictionary> applied;
  std::unique_ptr<LTRImport> panel;

  void SetUp() override {
    ASSERT_TRUE(archive);
    for (const auto& c : ltr::options::collectionChoices(archive->count(), archive->shows()))
      ltr::options::addChoice(menu, c);
  }

  LTRImport* open(const Dictionary& settings) {
    // A show that is not in the menu falls back to row 0, the entire collection. That happens for
    // "custom", whose row does not exist until the panel has been built.
    menu->setCurrentIndex(std::max(0, ltr::options::findValue(menu, settings["show"])));
    panel = std::make_unique<LTRImport>(
        archive, menu, settings, [this](const Dictionary& show) { applied.push_back(show); },
        &window);
    // The tests look at the menu and the status right after open, so the games must have been
    // counted by then.
    panel->finishCounting();
    return panel.get();
  }

  QStringList menuTitles() const {
    QStringList titles;
    for (int i = 0; i < menu->count(); ++i) titles << menu->itemText(i);
    return titles;
  }

  fs::path writeShow(const std::string& file, const Dictionary& show) {
    writeBytes(dir / file, bytesOf(show));
    return dir / file;
  }
};

// Twenty identifiers, of which the first twelve are in the collection. This is where "12 of 20" in
// the status and the 12 in the menu title come from.
Dictionary night() {
  return {{"name", "Night"}, {"ids", showIDs(20, 12)}};
}

}  // namespace

TEST_F(Import, StoredImportIsOfferedWithTheGamesTheCollectionHolds) {
  // The import is offered in both rounds but is the current row just in the first. SetUp appends
  // to the menu, so the rows of the round before are cleared first.
  for (const char* show : {"custom", "all"}) {
    SCOPED_TRACE(show);
    menu->clear();
    SetUp();
    LTRImport* p = open(settingsWith({{"show", show}, {"custom", night()}}));
    EXPECT_EQ(menuTitles().back(), "Imported · Night · 12");
    EXPECT_EQ(menu->itemData(menu->count() - 1), "custom");
    EXPECT_EQ(menu->currentIndex(), std::string(show) == "custom" ? menu->count() - 1 : 0);
    EXPECT_EQ(p->statusText(), "12 of 20 games available · Night");
    EXPECT_EQ(p->statusToolTip(), p->statusText());
    EXPECT_TRUE(p->removeButton()->isEnabled());
    EXPECT_EQ(p->selection(), night());
    // Showing an import that was already stored is no change, so nothing is handed back.
    EXPECT_TRUE(applied.empty());
  }
}

TEST_F(Import, StoredImportWithoutGamesHereIsNotOffered) {
  Dictionary none = {{"name", "Elsewhere"}, {"ids", showIDs(5, 0)}};
  LTRImport* p = open(settingsWith({{"show", "custom"}, {"custom", none}}));
  // The three rows are the entire collection and the fixture's two shows; there is no row for the
  // import.
  EXPECT_EQ(menu->count(), 3);
  EXPECT_EQ(menu->currentIndex(), 0);
  EXPECT_FALSE(p->selection());
  EXPECT_EQ(p->statusText(), NoGames);
  EXPECT_FALSE(p->removeButton()->isEnabled());
}

TEST_F(Import, FirstTextWithoutAStoredImport) {
  // Either nothing is stored, or something whose name is a number and not text. Both are treated
  // as no import at all and give the same first text.
  for (Dictionary custom : {Dictionary(nullptr), Dictionary{{"name", 3}, {"ids", {"g1"}}}}) {
    Dictionary settings = settingsWith({{"show", "custom"}});
    if (!custom.is_null()) settings["custom"] = custom;
    LTRImport* p = open(settings);
    EXPECT_EQ(p->statusText(), "Choose a .ltrshow.json file made with lumitrace-pack show.");
    EXPECT_TRUE(p->statusToolTip().isEmpty());
    EXPECT_FALSE(p->selection());
    EXPECT_EQ(menu->count(), 3);
  }
}

TEST_F(Import, ASecondImportReplacesTheSelectedFirst) {
  LTRImport* p = open(settingsWith({{"show", "custom"}, {"custom", night()}}));
  // Qt sends activated when a user picks a row, not when setCurrentIndex is called. The single
  // signal expected below thus belongs to the old import's removal, and the step to the new row 3
  // must send none.
  QSignalSpy chosen(menu, &QComboBox::activated);
  Dictionary file = showFile("Day", showIDs(3, 2), true);

  ASSERT_TRUE(p->loadShowData(bytesOf(file)));
  ASSERT_EQ(chosen.count(), 1);  // the entire collection, chosen as if by hand
  EXPECT_EQ(chosen.front().front().toInt(), 0);
  EXPECT_EQ(menuTitles(), (QStringList{"Entire collection · 16", "Openings · 3", "Endings · 2",
                                       "Imported · Day · 2"}));
  EXPECT_EQ(menu->currentIndex(), 3);
  EXPECT_EQ(p->statusText(), "2 of 3 games available · Day");
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0]["custom"]["name"], "Day");
  // The fixture's file says "Orbit", but the settings handed back hold the camera as a number.
  EXPECT_EQ(applied[0]["camera"], 1);
  EXPECT_EQ(p->selection(), applied[0]["custom"]);
}

TEST_F(Import, RemovingAnUnselectedImportLeavesTheMenuSelectionAlone) {
  LTRImport* p = open(settingsWith({{"show", "endings"}, {"custom", night()}}));
  QSignalSpy chosen(menu, &QComboBox::activated);
  QTest::mouseClick(p->removeButton(), Qt::LeftButton);
  // The removed row was not the current one, so no other row has to be chosen and nobody is told
  // of a choice.
  EXPECT_EQ(chosen.count(), 0);
  EXPECT_EQ(menu->currentData(), "endings");
  EXPECT_EQ(menu->count(), 3);
  EXPECT_FALSE(p->selection());
  EXPECT_FALSE(p->removeButton()->isEnabled());
  EXPECT_EQ(p->statusText(), "Save to remove the imported show. Your file stays on disk.");
  EXPECT_TRUE(p->statusToolTip().isEmpty());
}

TEST_F(Import, AShowWithoutGamesHereKeepsTheImportInForce) {
  LTRImport* p = open(settingsWith({{"show", "custom"}, {"custom", night()}}));
  // The data is a valid show, but none of its four games are here. The refusal changes the status
  // line alone; the menu, the selection and the settings stay with the first import.
  EXPECT_FALSE(p->loadShowData(bytesOf(showFile("Elsewhere", showIDs(4, 0), true))));
  EXPECT_EQ(p->statusText(), NoGames);
  EXPECT_EQ(p->statusToolTip(), "12 of 20 games available · Night");  // left as it was
  EXPECT_EQ(p->selection(), night());
  EXPECT_EQ(menuTitles().back(), "Imported · Night · 12");
  EXPECT_EQ(menu->currentIndex(), 3);
  EXPECT_TRUE(applied.empty());
}

TEST_F(Import, FilesThatAreNotShowsGiveTheInvalidStatus) {
  // A valid show padded with white space to a given length.
  auto padded = [&](const std::string& name, std::size_t length) {
    ltr::Bytes bytes = bytesOf(showFile("Padded", showIDs(2, 2), false));
    // White space after the value is still valid JSON, so a padded file can be refused for its
    // length and nothing else.
    bytes.resize(length, ' ');
    writeBytes(dir / name, bytes);
    return dir / name;
  };
  fs::path fifo = dir / "fifo.json";
  // Opening a pipe for reading normally waits until somebody opens it for writing, and nobody does
  // here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(dir / "folder.json");
  writeText(dir / "empty.json", "");
  writeText(dir / "prose.json", "not a show");
  // The device reports no size and never ends, so neither asking for its length first nor reading
  // to its end would do.
  fs::create_symlink("/dev/zero", dir / "zero.json");
  fs::create_symlink(fifo, dir / "to-fifo.json");
  fs::create_symlink(dir / "missing.json", dir / "dangling.json");

  const fs::path bad[] = {padded("huge.json", 4 * 1024 * 1024),
                          padded("over.json", 3 * 1024 * 1024 + 1),
                          fifo,  // must not block
                          dir / "folder.json",
                          dir / "empty.json",
                          dir / "prose.json",
                          dir / "missing.json",
                          "/dev/zero",
                          dir / "zero.json",  // symbolic links are followed, then refused
                          dir / "to-fifo.json",
                          dir / "dangling.json"};
  // An import is in force from the start, so that each refusal can be seen to leave it selected.
  LTRImport* p = open(settingsWith({{"show", "custom"}, {"custom", night()}}));
  for (const fs::path& file : bad) {
    SCOPED_TRACE(file.string());
    EXPECT_FALSE(p->importFile(file));
    EXPECT_EQ(p->statusText(), Invalid);
    EXPECT_TRUE(p->statusToolTip().isEmpty());
    EXPECT_EQ(p->selection(), night());
    EXPECT_EQ(menu->currentIndex(), 3);
  }
  EXPECT_TRUE(applied.empty());

  // Exactly 3145728 bytes, one less than over.json with the same show in it: the limit itself is
  // still allowed.
  EXPECT_TRUE(p->importFile(padded("limit.json", 3 * 1024 * 1024)));  // the largest allowed
  EXPECT_EQ(menuTitles().back(), "Imported · Padded · 2");
}

TEST_F(Import, AFileThatGrowsWhileReadIsTakenWholeOrRefused) {
  // A valid show that another program keeps writing to, past the limit.
  fs::path growing = writeShow("growing.json", showFile("Growing", showIDs(2, 2), false));
  std::atomic<bool> stop = false;
  // Appends spaces in pieces of 64 KiB, so the file stays a valid show while it grows. The first
  // 64 pieces, 4 MiB, are written even if the reader has already finished, which the last check
  // relies on; 256 pieces, 16 MiB, are the most.
  std::thread writer([&] {
    std::FILE* f = std::fopen(growing.c_str(), "ab");
    const std::string spaces(64 * 1024, ' ');
    // Past the 3 MiB limit whatever the reader does, then on while it reads.
    for (int i = 0; i < 256 && (i < 64 || !stop); ++i) {  // 4 to 16 MiB
      std::fwrite(spaces.data(), 1, spaces.size(), f);
      // Hands each piece to the system at once, so that the reader meets a file that is really
      // changing.
      std::fflush(f);
    }
    std::fclose(f);
  });
  LTRImport* p = open(settingsWith({{"show", "custom"}, {"custom", night()}}));
  int taken = 0;
  // How many attempts come before the limit is passed depends on timing, so either result is
  // accepted. What must hold is that a file taken gives the whole show and a file refused gives
  // the invalid status.
  for (int i = 0; i < 20; ++i) {
    if (p->importFile(growing)) {
      ++taken;  // read before it passed the limit: the show as it was
      EXPECT_EQ(menuTitles().back(), "Imported · Growing · 2");
    } else {
      EXPECT_EQ(p->statusText(), Invalid);
    }
  }
  // Set before the join, so that the writer stops soon after its first 4 MiB. The join comes
  // before the last attempt, so the file no longer changes then.
  stop = true;
  writer.join();
  EXPECT_FALSE(p->importFile(growing));  // now past the limit for good
  EXPECT_EQ(p->statusText(), Invalid);
  // The callback ran once for each file taken and not at all for those refused.
  EXPECT_EQ(static_cast<int>(applied.size()), taken);
}

TEST_F(Import, TheFileDialogAsksForJSONAndImportsWhatIsChosen) {
  window.resize(492, 565);
  window.show();
  LTRImport* p = open(settingsWith({}));
  fs::path file = writeShow("day.ltrshow.json", showFile("Day", showIDs(3, 3), false));

  // Clicks the button and returns the dialog found under the window, or null. ASSERT cannot be
  // used in a function that returns a value, so the callers check the pointer themselves.
  auto dialogOf = [&] {
    QTest::mouseClick(p->importButton(), Qt::LeftButton);
    auto* dialog = window.findChild<QFileDialog*>();
    if (dialog) {
      EXPECT_TRUE(dialog->isVisible());
      EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
      EXPECT_EQ(dialog->nameFilters(), QStringList{"JSON files (*.json)"});
      EXPECT_EQ(dialog->labelText(QFileDialog::Accept), "Import");
      EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    }
    return dialog;
  };

  QFileDialog* dialog = dialogOf();
  ASSERT_TRUE(dialog);
  // A file is selected before Escape is pressed, so this shows that cancelling imports nothing
  // even when a choice has been made.
  dialog->selectFile(QString::fromStdString(file.string()));
  QTest::keyClick(dialog, Qt::Key_Escape);
  // Carries out deletions that were put off until the event loop runs. A closed dialog still
  // waiting for its deletion could otherwise be found again by the next dialogOf.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(p->selection());
  EXPECT_EQ(menu->count(), 3);

  dialog = dialogOf();
  ASSERT_TRUE(dialog);
  dialog->selectFile(QString::fromStdString(file.string()));
  QPushButton* accept = nullptr;
  // The button is found by its text, the label that dialogOf has just checked.
  for (auto* b : dialog->findChildren<QPushButton*>())
    if (b->text() == "Import") accept = b;
  ASSERT_TRUE(accept);
  QTest::mouseClick(accept, Qt::LeftButton);
  // The file is read and its games looked up away from the window's thread:
  // nothing has changed when the click returns, and the event loop brings it.
  EXPECT_TRUE(applied.empty());
  EXPECT_FALSE(p->selection());
  // Waits up to 500 x 10 ms = 5 seconds while events are handled, and stops as soon as the
  // callback has run.
  for (int i = 0; i < 500 && applied.empty(); ++i) QTest::qWait(10);
  EXPECT_EQ(menuTitles().back(), "Imported · Day · 3");
  EXPECT_EQ(menu->currentIndex(), 3);
  ASSERT_EQ(applied.size(), 1u);
}
