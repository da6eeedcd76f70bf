/*
 * Feeds a table from a list of positions in the careers index: setQuery asks the index for its
 * matches and keeps only their positions, and data looks the career up again for each cell asked
 * for. Swapping the index empties the list, so a setQuery has to follow setCareers before rows
 * appear.
 */
#include "options/matches.hpp"

#include "collection/careers.hpp"
#include "options/choices.hpp"
#include "options/controls.hpp"

namespace ltr::options {

CareerMatches::CareerMatches(std::shared_ptr<LTRCareers> careers, QObject* parent)
    : QAbstractTableModel(parent), careers_(std::move(careers)) {}

void CareerMatches::setQuery(const QString& query) {
  beginResetModel();
  rows_.clear();
  if (careers_) rows_ = careers_->matching(query.toStdString());
  endResetModel();
}

void CareerMatches::setCareers(std::shared_ptr<LTRCareers> careers) {
  beginResetModel();
  rows_.clear();  // rows of the index before are no rows of this one
  careers_ = std::move(careers);
  endResetModel();
}

const Dictionary* CareerMatches::career(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return nullptr;
  // rows_ is filled only from careers_ and cleared whenever that is replaced, so a row in range
  // implies an index to look in.
  return &careers_->entry(rows_[static_cast<std::size_t>(row)]);
}

int CareerMatches::rowCount(const QModelIndex& parent) const {
  // A valid parent asks for the children of a cell, and a flat table has none.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int CareerMatches::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ColumnCount;
}

QVariant CareerMatches::data(const QModelIndex& index, int role) const {
  // An invalid index has row -1, which career answers with nullptr, so it yields an empty value
  // here.
  const Dictionary* entry = career(index.row());
  if (!entry || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
  // The tooltip repeats the cell so that a truncated name can be read whole.
  switch (index.column()) {
    case Player:
      return qstr(careerName(*entry));
    case Fide:
      return qstr(careerFide(*entry));
    case Games:
      return qstr(careerGames(*entry));
    default:
      return {};
  }
}

QVariant CareerMatches::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case Player:
      return QStringLiteral("Player");
    case Fide:
      return QStringLiteral("FIDE ID");
    case Games:
      return QStringLiteral("Games");
    default:
      return {};
  }
}

}  // namespace ltr::options
