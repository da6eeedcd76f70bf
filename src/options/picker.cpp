/*
 * Shows the matches for the search text in a table and hands one career, or nullptr, to its finish
 * handler. Each change of text or of index goes through refresh, which queries the model, adjusts
 * the selection and updates the status line and the Use button. Buttons, double click and keys all
 * end in finishWith, which lets the handler run only once.
 */
#include "options/picker.hpp"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include "options/choices.hpp"
#include "options/controls.hpp"
#include "options/matches.hpp"

using namespace ltr::options;

namespace {

void setUpTable(QTableView* table, CareerMatches* model) {
  table->setAccessibleName(QStringLiteral("Matching players"));
  // The model comes before the column widths below, since a header without a model has no columns
  // to size.
  table->setModel(model);
  table->setFrameShape(QFrame::StyledPanel);
  table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setAlternatingRowColors(true);
  table->setShowGrid(false);
  table->setWordWrap(false);
  table->setTextElideMode(Qt::ElideRight);
  setFontSize(table, 13);

  QHeaderView* rows = table->verticalHeader();
  rows->hide();
  rows->setSectionResizeMode(QHeaderView::Fixed);
  rows->setDefaultSectionSize(26);

  QHeaderView* columns = table->horizontalHeader();
  columns->setSectionsMovable(false);
  columns->setMinimumSectionSize(55);
  columns->setStretchLastSection(false);  // each column keeps its width, Games too
  columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // The widths add up to 391. On the dialog's 492 wide page the table gets 440, which leaves 49
  // for the frame and the vertical scroll bar; there is no horizontal bar to reach anything wider.
  table->setColumnWidth(CareerMatches::Player, 223);
  table->setColumnWidth(CareerMatches::Fide, 98);
  table->setColumnWidth(CareerMatches::Games, 70);
}

}  // namespace

LTRCareerPicker::LTRCareerPicker(QSize size, std::shared_ptr<LTRCareers> careers, Finish finish,
                                 QWidget* parent)
    : QWidget(parent), finish_(std::move(finish)) {
  const int w = size.width(), h = size.height();
  resize(size);

  auto* title = new QLabel(QStringLiteral("Find a player"), this);
  title->setGeometry(flipped(26, h - 50, w - 52, 30, h));
  setFontSize(title, 22, true);

  search_ = new QLineEdit(this);
  search_->setObjectName("search");
  search_->setGeometry(flipped(26, h - 93, w - 52, 30, h));
  search_->setPlaceholderText(QStringLiteral("Player name or FIDE ID"));
  search_->setAccessibleName(QStringLiteral("Player name or FIDE ID"));
  search_->setClearButtonEnabled(true);

  matches_ = new CareerMatches(std::move(careers), this);
  table_ = new QTableView(this);
  table_->setObjectName("table");
  // Measured from the bottom as in the dialog: on a page 565 high the table is 367 high and
  // reaches from 93 to 460, 12 below the search field, which starts at 472.
  table_->setGeometry(flipped(26, 93, w - 52, h - 198, h));
  setUpTable(table_, matches_);

  count_ = new QLabel(this);
  count_->setObjectName("count");
  count_->setGeometry(flipped(26, 60, w - 52, 24, h));
  setSecondaryText(count_);

  back_ = new QPushButton(QStringLiteral("Back"), this);
  back_->setObjectName("back");
  back_->setGeometry(flipped(w - 261, 16, 94, 34, h));
  back_->setAutoDefault(false);
  use_ = new QPushButton(QStringLiteral("Use Career"), this);
  use_->setObjectName("use");
  use_->setGeometry(flipped(w - 163, 16, 141, 34, h));
  use_->setDefault(true);

  connect(search_, &QLineEdit::textChanged, this, &LTRCareerPicker::refresh);
  connect(table_, &QTableView::doubleClicked, this, &LTRCareerPicker::choose);
  // The selection model exists only once setUpTable has set the model, so this connection cannot
  // be made earlier.
  connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &LTRCareerPicker::selectionChanged);
  connect(back_, &QPushButton::clicked, this, &LTRCareerPicker::back);
  connect(use_, &QPushButton::clicked, this, &LTRCareerPicker::choose);
  // Fills the list for the still empty search text and gives the Use button its first state.
  refresh();
}

void LTRCareerPicker::focusSearch() {
  search_->setFocus(Qt::OtherFocusReason);
}

void LTRCareerPicker::awaitCareers() {
  awaiting_ = true;
  // Dropping the index makes the refresh below find no rows, whatever is typed meanwhile.
  matches_->setCareers(nullptr);
  refresh();
}

void LTRCareerPicker::takeCareers(std::shared_ptr<LTRCareers> careers) {
  // Reset before refresh, which chooses the status text by this flag.
  awaiting_ = false;
  matches_->setCareers(std::move(careers));
  refresh();
}

QString LTRCareerPicker::statusText() const {
  return count_->text();
}

void LTRCareerPicker::refresh() {
  table_->clearSelection();
  matches_->setQuery(search_->text());
  int rows = matches_->rowCount();
  if (rows > 0) {
    table_->scrollToTop();
    // A single match is selected at once, so Return can use it without a trip to the table.
    if (rows == 1) table_->selectRow(0);
  }
  count_->setText(awaiting_ ? qstr(ReadingPlayers)
                            : qstr(pickerStatus(static_cast<std::size_t>(rows))));
  // Called by hand because a model reset drops the selection without a signal, and because the
  // constructor's refresh may change no selection at all while the button still needs its state.
  selectionChanged();
}

void LTRCareerPicker::selectionChanged() {
  use_->setEnabled(table_->selectionModel()->hasSelection());
}

void LTRCareerPicker::choose() {
  // The selected row counts, not the index a double click passes along, so the mouse, the button
  // and Return share one path.
  QModelIndexList rows = table_->selectionModel()->selectedRows();
  if (rows.isEmpty()) return;
  const ltr::Dictionary* career = matches_->career(rows.front().row());
  if (career) finishWith(career);
}

void LTRCareerPicker::back() {
  finishWith(nullptr);
}

void LTRCareerPicker::finishWith(const ltr::Dictionary* career) {
  // The handler runs once: a second click or key before the page is gone does nothing.
  Finish finish = std::move(finish_);
  // A moved-from std::function has no guaranteed state, so it is emptied explicitly. The local
  // copy keeps the handler alive while it runs, even if it disposes of this page.
  finish_ = nullptr;
  if (finish) finish(career);
}

bool LTRCareerPicker::keyEquivalent(int key) {
  switch (key) {
    case Qt::Key_Escape:
      back();
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Return counts as handled even with nothing to use; otherwise it would go on to the dialog
      // and could press a default button there.
      if (use_->isEnabled()) choose();
      return true;
    default:
      return false;
  }
}

void LTRCareerPicker::keyPressEvent(QKeyEvent* event) {
  // Enter on the number pad carries KeypadModifier, so that is let through as well. Combinations
  // such as Ctrl+Return are left to the base class.
  if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
    if (keyEquivalent(event->key())) return event->accept();
  }
  QWidget::keyPressEvent(event);
}
