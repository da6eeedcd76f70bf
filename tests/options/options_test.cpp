/*
 * These tests drive the options dialog through its real widgets, looked up by object name, and
 * check what it shows and what it hands over on Save. Settings go in as a dictionary through
 * open(), become menu positions and check marks, and come back out through the callback into
 * `saved`. The dialog reads stored imports and careers on threads, so a test either lets open()
 * wait for them or runs without events to see the state before they arrive. The reduce-motion
 * provider is static, so the fixture sets it before a dialog is made and clears it afterwards.
 */
#include "options/options.hpp"

#include <cstdlib>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "collection/archive.hpp"
#include "collection/careers.hpp"
#include "fixture.hpp"
#include "options/choices.hpp"
#include "options/import.hpp"
#include "options/picker.hpp"
#include "settings/table.hpp"

using ltr::Dictionary;
using namespace ltr::test;

namespace {

class Options : public TempFolder {
 protected:
  // Written during construction, before SetUp runs, so a collection that fails to open shows as a
  // null pointer there.
  std::shared_ptr<LTRArchive> archive = writeAndOpen(dir / "Data");
  // One entry per Save, oldest first. open() does not clear it, so a test that opens several
  // dialogs counts up or reads back().
  std::vector<Dictionary> saved;
  std::unique_ptr<LTROptions> sheet;

  void SetUp() override {
    ASSERT_TRUE(archive);
    // Pinned to false so that the desktop running the tests cannot lock the camera menu. Tests
    // that want another answer must set it before open().
    LTROptions::setReduceMotionProvider([] { return false; });
  }
  void TearDown() override {
    // The dialog goes first, so it is never alive while the provider is cleared or the base class
    // tears down.
    sheet.reset();
    LTROptions::setReduceMotionProvider(nullptr);
    TempFolder::TearDown();
  }

  // `counted`: the stored import's count and career are taken before the sheet is returned.
  LTROptions* open(const Dictionary& settings, bool shown = true, bool counted = true) {
    // A lone reset(new) would build the new dialog while the old one still lives; emptying the
    // pointer first keeps the two from overlapping.
    sheet.reset();
    sheet.reset(LTROptions::initWithArchive(archive, settings,
                                            [this](const Dictionary& s) { saved.push_back(s); }));
    EXPECT_TRUE(sheet);
    if (sheet && counted) sheet->finishReading();
    if (shown) {
      sheet->show();
      sheet->activateWindow();
      // Keyboard tests depend on this: press() sends keys to the focus widget, and focus settles
      // only once the window is active. Waiting also processes events, which lets finished threads
      // deliver their results.
      EXPECT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
    }
    return sheet.get();
  }

  QComboBox* menu(const char* name) const { return sheet->findChild<QComboBox*>(name); }
  QCheckBox* box(const char* name) const { return sheet->findChild<QCheckBox*>(name); }
  QPushButton* button(const char* name) const { return sheet->findChild<QPushButton*>(name); }
  int index(const char* name) const { return menu(name)->currentIndex(); }
  // An import or a career is appended after the collection's own shows, so the last title tells
  // whether it arrived.
  QString lastTitle(const char* name) const {
    return menu(name)->itemText(menu(name)->count() - 1);
  }
  // The key must name a career in the test collection, because the lookup result is dereferenced
  // directly.
  const Dictionary& career(const char* key) const { return *archive->careers()->careerForKey(key); }
  // Aims at whatever has the focus rather than at a fixed widget, so the tests also prove who gets
  // Return and Escape: the picker while it is open, otherwise the dialog.
  void press(Qt::Key key) { QTest::keyClick(sheet->focusWidget(), key); }
};

}  // namespace

TEST_F(Options, LaysTheControlsOutOnTheirFrames) {
  open(settingsWith({}));
  EXPECT_EQ(sheet->windowTitle(), "Lumitrace");
  EXPECT_EQ(sheet->size(), QSize(492, 565));
  // Frames given from the bottom-left corner, as Qt places them.
  EXPECT_EQ(menu("show")->geometry(), QRect(144, 127, 320, 28));
  // Qt measures y from the top. In the 565 high dialog this menu's lower edge is 565 - 322 - 28 =
  // 215 above the bottom.
  EXPECT_EQ(menu("style")->geometry(), QRect(144, 322, 320, 28));
  EXPECT_EQ(box("shuffle")->geometry(), QRect(146, 366, 322, 23));
  EXPECT_EQ(box("captions")->geometry(), QRect(146, 396, 322, 23));
  EXPECT_EQ(sheet->importPanel()->geometry(), QRect(22, 55, 448, 65));
  // Relative to the import panel, not to the dialog: the panel starts at y 55, so the button sits
  // at 55 + 5 = 60, level with "findPlayer" below.
  EXPECT_EQ(button("import")->geometry(), QRect(0, 5, 148, 34));
  EXPECT_EQ(button("findPlayer")->geometry(), QRect(334, 60, 136, 34));
  EXPECT_EQ(button("cancel")->geometry(), QRect(262, 515, 100, 34));
  // Ends at 370 + 100 = 470, the same right edge as the panel (22 + 448) and "findPlayer" (334 +
  // 136), which leaves a margin of 22.
  EXPECT_EQ(button("save")->geometry(), QRect(370, 515, 100, 34));
  EXPECT_TRUE(button("save")->isDefault());

  auto* credits = sheet->findChild<QLabel*>("credits");
  EXPECT_TRUE(credits->text().startsWith("Personal use · "));
  EXPECT_TRUE(credits->text().endsWith(". Source terms are included in the bundle."));
}

TEST_F(Options, CreditsNameTheSourcesOfTheCollectionInUseAndFitTheirFrame) {
  open(settingsWith({}), false);
  QString credits = sheet->findChild<QLabel*>("credits")->text();
  EXPECT_TRUE(credits.contains("Source g0; Source g1")) << credits.toStdString();
  EXPECT_FALSE(credits.contains("1620")) << credits.toStdString();  // not the shipped games

  std::string longest;
  for (int i = 0; i < 60; ++i) longest += "Wide Words Of Source " + std::to_string(i) + " ";
  // The archive is already open and stays the same object; the next dialog must still show the new
  // text, so the credits cannot be kept from the first one.
  writeText(dir / "Data" / "SOURCES.md", longest);
  open(settingsWith({}));
  auto* label = sheet->findChild<QLabel*>("credits");
  EXPECT_TRUE(label->text().contains("Wide Words Of Source 0 ")) << label->text().toStdString();
  // heightForWidth gives the height the wrapped text needs at the label's width. Sixty phrases
  // have to be made to fit, while the check above insists that the beginning survives.
  EXPECT_LE(label->heightForWidth(label->width()), label->height());
}

TEST_F(Options, MenusHoldTheTableItemsUnderTheirRowTitles) {
  open(settingsWith({}));
  const std::pair<const char*, const char*> rows[] = {{"camera", "camera"},
                                                      {"draw", "draw"},
                                                      {"hold", "hold"},
                                                      {"shape", "shape"},
                                                      {"style", "style"}};
  for (auto [key, name] : rows) {
    const ltr::Setting& setting = ltr::options::settingFor(key);
    QComboBox* m = menu(name);
    // Stops the test here, since the lines below dereference the menu.
    ASSERT_TRUE(m) << key;
    EXPECT_EQ(m->accessibleName().toStdString(), setting.row);
    ASSERT_EQ(m->count(), static_cast<int>(setting.items.size()));
    for (int i = 0; i < m->count(); ++i) {
      EXPECT_EQ(m->itemText(i).toStdString(), setting.items[i].title);
      // Title and value must agree position by position: the user picks by title, while the
      // settings hold the value.
      EXPECT_EQ(m->itemData(i).toLongLong(), setting.items[i].value);
    }
  }
  QStringList titles;
  for (int i = 0; i < menu("show")->count(); ++i) titles << menu("show")->itemText(i);
  EXPECT_EQ(titles, (QStringList{"Entire collection · 16", "Openings · 3", "Endings · 2"}));
  EXPECT_EQ(menu("show")->accessibleName(), "Collection");
}

TEST_F(Options, TextsFitTheirFrames) {
  open(settingsWith({}));
  for (QWidget* w : sheet->findChildren<QWidget*>()) {
    auto* label = qobject_cast<QLabel*>(w);
    // A wrapping label may be narrower than its text, so its height is what counts; the one-line
    // widgets below are measured by width instead.
    if (label && label->wordWrap()) {
      EXPECT_LE(label->heightForWidth(label->width()), label->height())
          << label->text().toStdString();
    } else if (label || qobject_cast<QCheckBox*>(w) || qobject_cast<QPushButton*>(w)) {
      EXPECT_LE(w->sizeHint().width(), w->width()) << w->objectName().toStdString();
    }
  }
}

TEST_F(Options, StoredChoicesOpenOnTheirItemsOrOnTheFirst) {
  struct Case {
    const char* what;
    Dictionary stored;
    // Expected menu positions, not stored values: a stored draw of 300 is item 6, and a stored
    // hold of 30 is item 3.
    int show, camera, draw, hold, shape, style;
    bool shuffle, captions;
  } cases[] = {
      {"defaults", {}, 0, 0, 0, 0, 0, 0, true, false},
      {"values in the menus",
       {{"show", "endings"},
        {"camera", 1},
        {"draw", 300},
        {"hold", 3},
        {"shape", 4},
        {"style", 3},
        {"shuffle", false},
        {"captions", true}},
       2,
       1,
       6,
       1,
       4,
       3,
       false,
       true},
      {"hold 45 and draw 10", {{"hold", 45}, {"draw", 10}}, 0, 0, 0, 0, 0, 0, true, false},
      {"reals and booleans",
       {{"hold", 30.0}, {"camera", true}, {"shuffle", 0}, {"captions", 2}},
       0,
       1,
       0,
       3,
       0,
       0,
       false,
       true},
      {"wrong kinds",
       {{"show", 5},
        {"camera", "Orbit"},
        {"draw", "8"},
        {"hold", nullptr},
        {"shape", -1},
        {"style", 2.5},
        {"shuffle", "yes"},
        {"captions", Dictionary::array()}},
       0,
       0,
       0,
       0,
       0,
       0,
       false,
       false},
      {"a vanished show", {{"show", "middlegames"}}, 0, 0, 0, 0, 0, 0, true, false},
      {"a vanished career", {{"show", "career/nobody"}}, 0, 0, 0, 0, 0, 0, true, false},
      {"custom without an import", {{"show", "custom"}}, 0, 0, 0, 0, 0, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Reading widget state needs no visible window, so the loop skips showing one and waiting for
    // it.
    open(settingsWith(c.stored), false);
    // Still three items in every case: a show, career or import that cannot be found adds nothing
    // and the selection falls back to item 0.
    EXPECT_EQ(menu("show")->count(), 3);
    EXPECT_EQ(index("show"), c.show);
    EXPECT_EQ(index("camera"), c.camera);
    EXPECT_EQ(index("draw"), c.draw);
    EXPECT_EQ(index("hold"), c.hold);
    EXPECT_EQ(index("shape"), c.shape);
    EXPECT_EQ(index("style"), c.style);
    // A missing shuffle and a wrong one differ: the defaults give a checked box, whereas the
    // string "yes" gives an unchecked one.
    EXPECT_EQ(box("shuffle")->isChecked(), c.shuffle);
    EXPECT_EQ(box("captions")->isChecked(), c.captions);
  }
  // An array holds no keys to read, so shuffle ends up off here although it is on in the
  // "defaults" case.
  open(Dictionary::array(), false);  // not even a dictionary
  EXPECT_EQ(index("show"), 0);
  EXPECT_FALSE(box("shuffle")->isChecked());
}

TEST_F(Options, AStoredCareerGainsItsItemAndKeepsTheStoredShuffle) {
  for (bool shuffle : {true, false}) {
    open(settingsWith({{"show", "career/beta"}, {"shuffle", shuffle}}), false);
    EXPECT_EQ(menu("show")->count(), 4);
    EXPECT_EQ(lastTitle("show"), "Player · Boris Beta · 3");
    EXPECT_EQ(index("show"), 3);
    // Choosing a career by hand switches shuffle off. Restoring a stored one must not, which the
    // pass with true would reveal.
    EXPECT_EQ(box("shuffle")->isChecked(), shuffle);
    // The key of the career that was added to the menu, as opposed to the title shown for it.
    EXPECT_EQ(sheet->extraCareer(), "career/beta");
  }
}

TEST_F(Options, OnlyTheEntireCollectionShufflesWhenChosenByHand) {
  Dictionary night = {{"name", "Night"}, {"ids", showIDs(20, 12)}};
  open(settingsWith({{"custom", night}}));
  // The list is built with showIDs(20, 12) and the title says 12: it counts the games found in
  // this collection, not the length of the list.
  ASSERT_EQ(lastTitle("show"), "Imported · Night · 12");
  QCheckBox* shuffle = box("shuffle");
  ASSERT_TRUE(shuffle->isChecked());

  // Leaving the entire collection clears the box, and the click that follows proves that it is
  // only a preset the user may overrule.
  chooseByHand(menu("show"), 1);
  EXPECT_FALSE(shuffle->isChecked());
  clickCheck(shuffle);  // the user's own choice stands
  EXPECT_TRUE(shuffle->isChecked());
  chooseByHand(menu("show"), 3);  // the import
  EXPECT_FALSE(shuffle->isChecked());
  chooseByHand(menu("show"), 0);
  EXPECT_TRUE(shuffle->isChecked());
  // Starts from the entire collection with shuffle on, so the cleared box can only come from
  // selecting the career.
  sheet->selectCareer(&career("career/alpha"));
  EXPECT_FALSE(shuffle->isChecked());
}

TEST_F(Options, ACareerReplacesTheCareerBeforeIt) {
  open(settingsWith({{"show", "career/alpha"}}), false);
  ASSERT_EQ(lastTitle("show"), "Player · Anna Alpha · 2");
  sheet->selectCareer(&career("career/gamma"));
  // The count stays at 4 because the menu has one place for a career: Gerda takes over Anna's item
  // instead of adding a fifth.
  EXPECT_EQ(menu("show")->count(), 4);
  EXPECT_EQ(lastTitle("show"), "Player · Gerda Gamma · 1");
  EXPECT_EQ(index("show"), 3);

  // Moves the selection away first; otherwise selecting the same career again would have nothing
  // visible to change.
  chooseByHand(menu("show"), 1);
  sheet->selectCareer(&career("career/gamma"));  // the same again only selects it
  EXPECT_EQ(menu("show")->count(), 4);
  EXPECT_EQ(index("show"), 3);
  // Null is what the picker hands back when nobody was chosen, so it must leave the selection
  // alone.
  sheet->selectCareer(nullptr);
  EXPECT_EQ(index("show"), 3);
}

TEST_F(Options, BackFromThePickerLeavesEveryControlAsItWas) {
  open(settingsWith({}));
  chooseByHand(menu("show"), 2);
  chooseByHand(menu("hold"), 4);
  // Choosing a show just switched shuffle off, so this click turns it on. The order matters:
  // clicking first would be undone by the choice.
  clickCheck(box("shuffle"));
  clickCheck(box("captions"));

  QTest::mouseClick(button("findPlayer"), Qt::LeftButton);
  // Valid only while the picker is open. Using a career or going back makes sheet->picker() null,
  // so the test asks for it again later.
  LTRCareerPicker* picker = sheet->picker();
  ASSERT_TRUE(picker);
  EXPECT_TRUE(picker->isVisible());
  EXPECT_FALSE(button("save")->isVisible());
  // The picker covers the whole 492 by 565 dialog, which is why Save has to be hidden and give up
  // Return meanwhile.
  EXPECT_EQ(picker->geometry(), QRect(0, 0, 492, 565));
  EXPECT_EQ(sheet->focusWidget(), picker->search());
  QTest::keyClicks(picker->search(), "anna");

  press(Qt::Key_Return);  // the picker's Return: a single match, so it is used...
  EXPECT_FALSE(sheet->picker());
  EXPECT_EQ(lastTitle("show"), "Player · Anna Alpha · 2");
  EXPECT_TRUE(sheet->isVisible());  // ...and Save did not act
  EXPECT_TRUE(saved.empty());

  chooseByHand(menu("show"), 2);
  // Endings with shuffle on is a state that choosing the show again would destroy, so the
  // comparison with `before` catches a Back that reapplies the show.
  clickCheck(box("shuffle"));
  Dictionary before = sheet->currentSettings();
  QTest::mouseClick(button("findPlayer"), Qt::LeftButton);
  ASSERT_TRUE(sheet->picker());
  // The letter matches several players, so no row is selected by itself and Return has nothing to
  // use.
  QTest::keyClicks(sheet->picker()->search(), "a");
  press(Qt::Key_Return);  // nothing selected: neither Use Career nor Save
  ASSERT_TRUE(sheet->picker());
  press(Qt::Key_Escape);  // Back, not Cancel
  EXPECT_FALSE(sheet->picker());
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_EQ(sheet->currentSettings(), before);
  EXPECT_EQ(sheet->focusWidget(), menu("show"));
  EXPECT_TRUE(button("save")->isVisible());
  press(Qt::Key_Return);  // Return is Save's again
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0], before);
}

TEST_F(Options, ImportedShowsBringTheirPresentationWhenTheyHaveOne) {
  // Each menu value here differs from the one the second file carries, for example draw 8 against
  // 60, so the results show which source won.
  Dictionary stored = {{"camera", 2}, {"draw", 8},  {"hold", 6},
                       {"shape", 3},  {"style", 2}, {"captions", true}};
  open(settingsWith(stored));
  // This file has no presentation of its own, so only the show and its shuffle preset may change.
  ASSERT_TRUE(sheet->loadShowData(bytesOf(showFile("Bare", showIDs(3, 3), false))));
  EXPECT_EQ(lastTitle("show"), "Imported · Bare · 3");
  EXPECT_EQ(index("show"), 3);
  EXPECT_FALSE(box("shuffle")->isChecked());
  Dictionary now = sheet->currentSettings();
  for (const char* key : {"camera", "draw", "hold", "shape", "style"})
    EXPECT_EQ(now[key], stored[key]);
  // Stored as true but given back as 1: the check boxes are written as the numbers 0 and 1.
  EXPECT_EQ(now["captions"], 1);

  // Turns captions off, so that the 1 expected below must come from the file.
  clickCheck(box("captions"));
  ASSERT_TRUE(sheet->loadShowData(bytesOf(showFile("Dressed", showIDs(4, 4), true))));
  EXPECT_EQ(lastTitle("show"), "Imported · Dressed · 4");
  // The second import takes the place of the first, so the menu stays at four items.
  EXPECT_EQ(menu("show")->count(), 4);
  now = sheet->currentSettings();
  EXPECT_EQ(now["show"], "custom");
  EXPECT_EQ(now["camera"], 1);
  EXPECT_EQ(now["draw"], 60);
  EXPECT_EQ(now["hold"], 30);
  EXPECT_EQ(now["shape"], 1);
  EXPECT_EQ(now["style"], 1);
  EXPECT_EQ(now["captions"], 1);
  // The file's own shuffle wins over the preset that selecting an import would otherwise apply.
  EXPECT_EQ(now["shuffle"], 1);
  // Valid JSON that is not a show: it is refused, and the controls keep the values of the last
  // good import.
  EXPECT_FALSE(sheet->loadShowData(ltr::Bytes{'{', '}'}));
  EXPECT_EQ(sheet->currentSettings(), now);
}

TEST_F(Options, ReduceMotionHoldsTheCameraStill) {
  LTROptions::setReduceMotionProvider([] { return true; });
  // Camera 1 is stored on purpose: the dialog has to override it, not just start out on the still
  // camera.
  open(settingsWith({{"camera", 1}}));
  QComboBox* camera = menu("camera");
  EXPECT_EQ(camera->currentText(), "Still");
  EXPECT_FALSE(camera->isEnabled());
  EXPECT_EQ(camera->toolTip(), "Reduce Motion is enabled in your desktop settings.");
  ASSERT_TRUE(sheet->loadShowData(bytesOf(showFile("Orbiting", showIDs(2, 2), true))));
  EXPECT_EQ(camera->currentText(), "Still");
  EXPECT_EQ(index("hold"), 3);  // the other menus take the file's presentation
  QTest::mouseClick(button("save"), Qt::LeftButton);
  ASSERT_EQ(saved.size(), 1u);
  // Save writes what the locked menu shows, so the stored 1 becomes 2.
  EXPECT_EQ(saved[0]["camera"], 2);
}

TEST_F(Options, ReduceMotionDefaultsToTheEnvironment) {
  // Without a provider the dialog consults the environment variable set in the loop.
  LTROptions::setReduceMotionProvider(nullptr);
  for (const char* value : {"1", "0", ""}) {
    ::setenv("LUMITRACE_REDUCE_MOTION", value, 1);
    // A new dialog for each value, made after the variable is set. Only "1" locks the camera; "0"
    // and the empty string leave it free.
    open(settingsWith({}), false);
    EXPECT_EQ(menu("camera")->isEnabled(), std::string(value) != "1") << value;
  }
  ::unsetenv("LUMITRACE_REDUCE_MOTION");
}

TEST_F(Options, SaveHandsOverExactlyTheControlsInOrder) {
  open(settingsWith({{"show", "openings"},
                     {"camera", 1},
                     {"draw", 16},
                     {"hold", 3},
                     {"shape", 2},
                     {"style", 4},
                     {"shuffle", true},
                     {"captions", true}}));
  clickCheck(box("shuffle"));
  clickCheck(box("captions"));
  QTest::mouseClick(button("save"), Qt::LeftButton);
  ASSERT_EQ(saved.size(), 1u);
  // Compared as text because the order counts too: "style" comes before "shape" although the
  // settings above list them the other way round, so the order is the dialog's own.
  EXPECT_EQ(saved[0].dump(), R"({"show":"openings","camera":1,"draw":16,"hold":3,"style":4,)"
                             R"("shape":2,"captions":0,"shuffle":0})");
  EXPECT_EQ(sheet->result(), 1);
  EXPECT_FALSE(sheet->isVisible());
}

TEST_F(Options, AStoredImportIsCountedAwayFromTheWindowAndSavedAsStoredMeanwhile) {
  Dictionary night = {{"name", "Night"}, {"ids", showIDs(20, 12)}};
  // None of these three games is in the collection. Uncounted, it is saved like any other import;
  // once counted, it would be dropped.
  Dictionary gone = {{"name", "Gone"}, {"ids", showIDs(3, 0)}};
  // No events are processed before Save: the counts cannot have arrived.
  for (const Dictionary& custom : {night, gone}) {
    open(settingsWith({{"show", "custom"}, {"custom", custom}}), false, false);
    EXPECT_EQ(menu("show")->count(), 3);
    EXPECT_EQ(sheet->importPanel()->statusText(),
              "Choose a .ltrshow.json file made with lumitrace-pack show.");
    // Called directly because a simulated click would process events and might let the count in
    // first.
    sheet->accept();
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(saved.back()["show"], "custom");
    EXPECT_EQ(saved.back()["custom"], custom);
  }

  open(settingsWith({{"show", "custom"}, {"custom", night}}), false, false);
  // Waits at most 500 times 10 ms, about 5 seconds, and stops once the item is there. qWait runs
  // the event loop, without which the thread's result would not be delivered.
  for (int i = 0; i < 500 && menu("show")->count() < 4; ++i) QTest::qWait(10);
  EXPECT_EQ(lastTitle("show"), "Imported · Night · 12");
  EXPECT_EQ(index("show"), 3);
  EXPECT_TRUE(sheet->importPanel()->removeButton()->isEnabled());

  // A stored career not in the menu is read on a thread too; its shuffle stands.
  open(settingsWith({{"show", "career/beta"}, {"shuffle", false}}), false, false);
  EXPECT_EQ(menu("show")->count(), 3);
  sheet->accept();
  // The career's key is saved although its item never appeared, so a quick Save does not lose the
  // choice.
  EXPECT_EQ(saved.back()["show"], "career/beta");
  open(settingsWith({{"show", "career/beta"}, {"shuffle", false}}), false, false);
  for (int i = 0; i < 500 && menu("show")->count() < 4; ++i) QTest::qWait(10);
  EXPECT_EQ(lastTitle("show"), "Player · Boris Beta · 3");
  EXPECT_EQ(index("show"), 3);
  EXPECT_FALSE(box("shuffle")->isChecked());

  // Chosen away while counting: the item comes, the choice stands.
  open(settingsWith({{"show", "custom"}, {"custom", night}}), false, false);
  chooseByHand(menu("show"), 1);
  for (int i = 0; i < 500 && menu("show")->count() < 4; ++i) QTest::qWait(10);
  EXPECT_EQ(lastTitle("show"), "Imported · Night · 12");
  EXPECT_EQ(index("show"), 1);
  sheet->accept();
  EXPECT_EQ(saved.back()["show"], "openings");
  EXPECT_EQ(saved.back()["custom"], night);
}

TEST_F(Options, FindPlayerShowsThePickerAtOnceAndItsCareersWhenTheyAreRead) {
  // No events are processed before "Find Player…" (a click would process
  // them): the careers, opened on a thread since the sheet was made, cannot
  // have arrived.
  open(settingsWith({}), false, false);
  // Called directly, since the picker has to open before the careers have been delivered.
  sheet->findPlayer();
  LTRCareerPicker* picker = sheet->picker();
  ASSERT_TRUE(picker);
  EXPECT_TRUE(picker->awaitingCareers());
  EXPECT_EQ(picker->table()->model()->rowCount(), 0);
  EXPECT_EQ(picker->statusText(), "Reading the players…");
  picker->search()->setText("anna");  // typed meanwhile, matched on arrival
  EXPECT_FALSE(picker->useButton()->isEnabled());
  for (int i = 0; i < 500 && picker->awaitingCareers(); ++i) QTest::qWait(10);
  // One row rather than three: the text typed early is applied to the list when it arrives.
  EXPECT_EQ(picker->table()->model()->rowCount(), 1);
  EXPECT_EQ(picker->statusText(), "1 player · Games play oldest first");
  ASSERT_TRUE(picker->useButton()->isEnabled());
  QTest::mouseClick(picker->useButton(), Qt::LeftButton);
  EXPECT_EQ(lastTitle("show"), "Player · Anna Alpha · 2");

  // Back before they come; the next use lists them at once.
  open(settingsWith({}), false, false);
  sheet->findPlayer();
  ASSERT_TRUE(sheet->picker());
  // The picker closes while its careers are still being read. Their arrival must then do no harm
  // and still serve the next picker.
  sheet->picker()->back();
  EXPECT_FALSE(sheet->picker());
  sheet->finishReading();
  QTest::mouseClick(button("findPlayer"), Qt::LeftButton);
  ASSERT_TRUE(sheet->picker());
  EXPECT_FALSE(sheet->picker()->awaitingCareers());
  EXPECT_EQ(sheet->picker()->table()->model()->rowCount(), 3);
  EXPECT_EQ(sheet->picker()->statusText(), "3 players · Games play oldest first");
}

TEST_F(Options, SaveKeepsAnImportWhileAnotherShowPlaysAndDropsARemovedOne) {
  Dictionary night = {{"name", "Night"}, {"ids", showIDs(20, 12)}};
  open(settingsWith({{"show", "openings"}, {"custom", night}}));
  // With the focus on an ordinary control, Return triggers Save, the default button.
  press(Qt::Key_Return);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0]["show"], "openings");
  EXPECT_EQ(saved[0]["custom"], night);

  open(settingsWith({{"show", "custom"}, {"custom", night}}));
  QTest::mouseClick(sheet->importPanel()->removeButton(), Qt::LeftButton);
  // Removing the selected import falls back to the entire collection and brings its shuffle preset
  // with it.
  EXPECT_EQ(index("show"), 0);
  EXPECT_TRUE(box("shuffle")->isChecked());
  QTest::mouseClick(button("save"), Qt::LeftButton);
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[1]["show"], "all");
  EXPECT_FALSE(saved[1].contains("custom"));

  Dictionary gone = {{"name", "Gone"}, {"ids", showIDs(3, 0)}};
  // open() waits for the count here. It comes to 0, so Save writes "all" and drops the import,
  // unlike a Save made before the count is known.
  open(settingsWith({{"show", "custom"}, {"custom", gone}}));
  QTest::mouseClick(button("save"), Qt::LeftButton);
  ASSERT_EQ(saved.size(), 3u);
  EXPECT_EQ(saved[2]["show"], "all");
  EXPECT_FALSE(saved[2].contains("custom"));
}

TEST_F(Options, CancelAndEscapeSaveNothing) {
  open(settingsWith({}));
  // Gives Cancel a change to throw away.
  chooseByHand(menu("camera"), 2);
  QTest::mouseClick(button("cancel"), Qt::LeftButton);
  EXPECT_EQ(sheet->result(), 0);
  EXPECT_FALSE(sheet->isVisible());

  open(settingsWith({}));
  // A dialog that was never closed also reports 0, so without this the check below would pass even
  // if Escape did nothing.
  sheet->setResult(-1);
  press(Qt::Key_Escape);
  EXPECT_EQ(sheet->result(), 0);
  EXPECT_FALSE(sheet->isVisible());
  EXPECT_TRUE(saved.empty());
}

TEST_F(Options, ShownAsASheetOnItsParentWindow) {
  QWidget window;
  window.resize(800, 600);
  window.show();
  LTROptions* onWindow = LTROptions::initWithArchive(archive, settingsWith({}), nullptr, &window);
  ASSERT_TRUE(onWindow);
  EXPECT_EQ(onWindow->windowModality(), Qt::WindowModal);
  // The parent counts as the sheet's window only between open() and closing; before and after that
  // the answer is null.
  EXPECT_EQ(onWindow->sheetParent(), nullptr);
  onWindow->open();
  EXPECT_EQ(onWindow->sheetParent(), &window);
  // The handler passed above is null, so Save has to close the dialog without calling one.
  QTest::mouseClick(onWindow->findChild<QPushButton*>("save"), Qt::LeftButton);  // no handler
  EXPECT_EQ(onWindow->result(), 1);
  EXPECT_EQ(onWindow->sheetParent(), nullptr);

  open(settingsWith({}));
  EXPECT_EQ(sheet->sheetParent(), nullptr);  // alone
}

TEST_F(Options, SmallOrMissingCollectionsStillOpen) {
  archive = writeAndOpen(dir / "Bare", false);
  // This collection comes without openings and endings, so the stored "openings" has no item and
  // the first one is used.
  open(settingsWith({{"show", "openings"}}), false);
  EXPECT_EQ(menu("show")->count(), 1);
  EXPECT_EQ(menu("show")->itemText(0), "Entire collection · 16");

  archive = nullptr;
  // With no archive, neither the stored career nor the import can be looked up, and waiting for
  // the reading must still come to an end.
  open(settingsWith({{"show", "career/alpha"}, {"custom", {{"name", "N"}, {"ids", {"g1"}}}}}));
  EXPECT_EQ(menu("show")->count(), 1);
  EXPECT_EQ(menu("show")->itemText(0), "Entire collection · 0");
  QTest::mouseClick(button("findPlayer"), Qt::LeftButton);
  ASSERT_TRUE(sheet->picker());
  EXPECT_EQ(sheet->picker()->statusText(), "No players found. Try a surname or FIDE ID.");
  // Escape closes only the picker, as it does with a full collection.
  press(Qt::Key_Escape);
  EXPECT_FALSE(sheet->picker());
}
