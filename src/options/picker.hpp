#pragma once
// The "Find a player" page that replaces the options dialog's page: a search
// field, the matching careers, and "Back" / "Use Career". It decides nothing
// about matching; it lists what the careers index gives for the text.

#include <functional>
#include <memory>

#include <QSize>
#include <QWidget>

#include "base/dictionary.hpp"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class LTRCareers;

namespace ltr::options {
class CareerMatches;
}

class LTRCareerPicker : public QWidget {
  Q_OBJECT

 public:
  // Called once: with the chosen career (valid during the call), or nullptr.
  using Finish = std::function<void(const ltr::Dictionary*)>;

  // A page of `size` listing every career; `careers` may be empty.
  LTRCareerPicker(QSize size, std::shared_ptr<LTRCareers> careers, Finish finish,
                  QWidget* parent = nullptr);

  // Gives the search field the keyboard focus.
  void focusSearch();

  // The careers are still being read: the list stays empty and the status
  // says so, while the search field takes what is typed, until takeCareers.
  void awaitCareers();
  // The careers to list from now on (empty: none could be read), matched
  // against the text typed so far.
  void takeCareers(std::shared_ptr<LTRCareers> careers);
  bool awaitingCareers() const { return awaiting_; }

  // Escape goes back; Return uses the selected career, if any. True when
  // `key` is one of the two, which then belong to this page.
  bool keyEquivalent(int key);

  QLineEdit* search() const { return search_; }
  QTableView* table() const { return table_; }
  QPushButton* useButton() const { return use_; }
  QPushButton* backButton() const { return back_; }
  QString statusText() const;

 public slots:
  // Lists the careers matching the search text; a single match is selected.
  void refresh();
  // Hands back the selected career; nothing without a selection.
  void choose();
  // Hands back nothing.
  void back();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void finishWith(const ltr::Dictionary* career);
  void selectionChanged();

  ltr::options::CareerMatches* matches_ = nullptr;
  QLineEdit* search_ = nullptr;
  QTableView* table_ = nullptr;
  QLabel* count_ = nullptr;
  QPushButton* back_ = nullptr;
  QPushButton* use_ = nullptr;
  Finish finish_;
  bool awaiting_ = false;
};
