#pragma once
// The career picker's table model: the careers that the index matches for the
// search text, one row each, in the order the index gives them.

#include <memory>
#include <vector>

#include <QAbstractTableModel>

#include "base/dictionary.hpp"

class LTRCareers;

namespace ltr::options {

class CareerMatches : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { Player, Fide, Games, ColumnCount };

  explicit CareerMatches(std::shared_ptr<LTRCareers> careers, QObject* parent = nullptr);

  // Recomputes the rows for `query`; without an index there are none.
  void setQuery(const QString& query);
  // The index to match against from now on; rows come with the next setQuery.
  void setCareers(std::shared_ptr<LTRCareers> careers);

  // The career of `row`, or nullptr outside the rows. Lives as long as the model.
  const Dictionary* career(int row) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  std::shared_ptr<LTRCareers> careers_;  // keeps the entries that career() gives
  std::vector<std::size_t> rows_;        // of the index
};

}  // namespace ltr::options
