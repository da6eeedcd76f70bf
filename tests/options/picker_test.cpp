/*
 * These tests run the career picker on its own, without the dialog around it, using simulated keys
 * and clicks. Typed text filters the table, and the number of rows left decides the status line,
 * the selection and whether the use button is enabled. The picker answers through its callback
 * with a career or with null, and the fixture records the answer in `handed` so that tests can
 * check both what was handed back and how often.
 */
#include "options/picker.hpp"

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "collection/archive.hpp"
#include "fixture.hpp"

using ltr::Dictionary;
using namespace ltr::test;

namespace {

class Picker : public TempFolder {
 protected:
  std::shared_ptr<LTRArchive> archive = writeAndOpen(dir / "Data");
  std::vector<std::string> handed;  // keys handed back, "" for none
  std::unique_ptr<LTRCareerPicker> picker;

  void SetUp() override {
    ASSERT_TRUE(archive && archive->careers());
    // Assigning a new picker destroys the one before, so a test may call SetUp again for a fresh
    // one. `handed` is not emptied by that.
    picker = std::make_unique<LTRCareerPicker>(
        QSize(492, 565), archive->careers(), [this](const Dictionary* career) {
          // Null means that nobody was chosen. It is recorded as "", so that an answer without a
          // career can be told from no answer at all.
          handed.push_back(career ? (*career)["key"].get<std::string>() : "");
        });
    picker->show();
  }

  // Asks the model rather than the painted view, and takes a role so that tooltips can be read in
  // the same way.
  QString cell(int row, int column, int role = Qt::DisplayRole) const {
    auto* model = picker->table()->model();
    return model->data(model->index(row, column), role).toString();
  }
  int rows() const { return picker->table()->model()->rowCount(); }
  bool selected() const { return picker->table()->selectionModel()->hasSelection(); }
  void type(const QString& text) { QTest::keyClicks(picker->search(), text); }
  // visualRect answers in viewport coordinates, so clicks at this point must go to
  // table->viewport() and not to the table itself.
  QPoint rowCentre(int row) const {
    auto* table = picker->table();
    return table->visualRect(table->model()->index(row, 0)).center();
  }
};

}  // namespace

TEST_F(Picker, OpensListingEveryCareerInTheIndexOrder) {
  EXPECT_EQ(rows(), 3);
  EXPECT_EQ(cell(0, 0), "Anna Alpha");
  EXPECT_EQ(cell(2, 0), "Gerda Gamma");
  EXPECT_EQ(picker->statusText(), "3 players · Games play oldest first");
  // With three rows there is no obvious choice, so nothing is selected and the use button stays
  // off.
  EXPECT_FALSE(selected());
  EXPECT_FALSE(picker->useButton()->isEnabled());
  EXPECT_EQ(picker->search()->placeholderText(), "Player name or FIDE ID");
  EXPECT_EQ(picker->search()->accessibleName(), "Player name or FIDE ID");
}

TEST_F(Picker, TableShowsNameFideAndGames) {
  auto* table = picker->table();
  EXPECT_EQ(table->model()->headerData(1, Qt::Horizontal).toString(), "FIDE ID");
  // The fixed widths add up to 223 + 98 + 70 = 391.
  EXPECT_EQ(table->columnWidth(0), 223);
  EXPECT_EQ(table->columnWidth(1), 98);
  EXPECT_EQ(table->columnWidth(2), 70);  // the last one too: it does not stretch
  EXPECT_FALSE(table->horizontalHeader()->stretchLastSection());
  EXPECT_EQ(table->horizontalHeader()->minimumSectionSize(), 55);
  EXPECT_EQ(table->rowHeight(0), 26);
  EXPECT_TRUE(table->alternatingRowColors());
  EXPECT_EQ(table->selectionMode(), QAbstractItemView::SingleSelection);

  EXPECT_EQ(cell(0, 1), "1234567");
  EXPECT_EQ(cell(1, 1), "—");  // no FIDE ID
  EXPECT_EQ(cell(1, 2), "3");
  EXPECT_EQ(cell(1, 0, Qt::ToolTipRole), "Boris Beta");
  EXPECT_EQ(cell(1, 1, Qt::ToolTipRole), "—");
}

TEST_F(Picker, StatusFollowsTheSearch) {
  struct Case {
    QString text;
    int rows;
    QString status;
  } cases[] = {
      {"a", 3, "3 players · Games play oldest first"},
      {"gerda", 1, "1 player · Games play oldest first"},
      {"zzz", 0, "No players found. Try a surname or FIDE ID."},
      {"  ", 3, "3 players · Games play oldest first"},
      {"7", 2, "2 players · Games play oldest first"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    // Typing adds to what is already in the field; without clearing it, the second case would
    // search for "agerda".
    picker->search()->clear();
    type(c.text);
    // Blanks alone filter nothing. "7" can only match FIDE IDs, and Boris has none, so two of the
    // three players remain.
    EXPECT_EQ(rows(), c.rows);
    EXPECT_EQ(picker->statusText(), c.status);
    // Exactly one row selects itself; none or several leave the selection empty and the button
    // disabled.
    EXPECT_EQ(selected(), c.rows == 1);
    EXPECT_EQ(picker->useButton()->isEnabled(), c.rows == 1);
  }
}

TEST_F(Picker, ASingleMatchIsSelectedAndReturnUsesIt) {
  // Surname first with an initial still finds the player listed as "Boris Beta".
  type("Beta, B");
  ASSERT_EQ(rows(), 1);
  EXPECT_TRUE(picker->useButton()->isEnabled());
  QTest::keyClick(picker->search(), Qt::Key_Return);
  EXPECT_EQ(handed, std::vector<std::string>{"career/beta"});
  // The fixture keeps the picker alive after its answer, so a second Return does reach it and must
  // not answer again.
  QTest::keyClick(picker->search(), Qt::Key_Return);  // once only
  EXPECT_EQ(handed.size(), 1u);
}

TEST_F(Picker, TypingClearsAnEarlierSelection) {
  QTest::mouseClick(picker->table()->viewport(), Qt::LeftButton, {}, rowCentre(1));
  ASSERT_TRUE(selected());
  EXPECT_TRUE(picker->useButton()->isEnabled());
  // All three players match "a", so the row is not selected again as a single match would be.
  type("a");
  EXPECT_FALSE(selected());
  EXPECT_FALSE(picker->useButton()->isEnabled());
  QTest::keyClick(picker->search(), Qt::Key_Return);  // nothing to use
  EXPECT_TRUE(handed.empty());
}

TEST_F(Picker, ADoubleClickUsesThatRow) {
  // A real double-click: press and release, then the second press arrives as a double-click.
  QTest::mouseClick(picker->table()->viewport(), Qt::LeftButton, {}, rowCentre(2));
  // The first click only selects the row; handing it back takes the double-click.
  EXPECT_TRUE(handed.empty());
  QTest::mouseDClick(picker->table()->viewport(), Qt::LeftButton, {}, rowCentre(2));
  EXPECT_EQ(handed, std::vector<std::string>{"career/gamma"});
}

TEST_F(Picker, EscapeAndBackHandBackNothing) {
  // Leaves a single, selected match, so Escape has to discard a career that was ready to use.
  type("anna");
  QTest::keyClick(picker->search(), Qt::Key_Escape);
  EXPECT_EQ(handed, std::vector<std::string>{""});

  // The first picker has already given its one answer, so Back needs a new one, and the old entry
  // is cleared to leave just its result.
  SetUp();
  handed.clear();
  QTest::mouseClick(picker->backButton(), Qt::LeftButton);
  EXPECT_EQ(handed, std::vector<std::string>{""});
}

TEST_F(Picker, WithoutACareersIndexNothingIsListed) {
  // A null index behaves like an empty one: no rows, the usual message for no match, and nothing
  // to use.
  LTRCareerPicker empty(QSize(492, 565), nullptr, [](const Dictionary*) {});
  EXPECT_EQ(empty.table()->model()->rowCount(), 0);
  EXPECT_EQ(empty.statusText(), "No players found. Try a surname or FIDE ID.");
  EXPECT_FALSE(empty.useButton()->isEnabled());
}
