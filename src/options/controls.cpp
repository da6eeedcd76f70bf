/*
 * Gives widgets their fonts and colours, paints labels cut to their width, and moves settings
 * values in and out of menus. A value goes in as a QString or a qlonglong and comes back as the
 * matching dictionary type, which lets findValue compare items by the rules of indexOfValue.
 */
#include "options/controls.hpp"

#include <vector>

#include <QPainter>
#include <QPalette>

namespace ltr::options {

void setFontSize(QWidget* widget, int pixels, bool semibold) {
  QFont font = widget->font();
  font.setPixelSize(pixels);
  if (semibold) font.setWeight(QFont::DemiBold);
  widget->setFont(font);
}

void setSecondaryText(QWidget* widget) {
  QPalette palette = widget->palette();
  // Each group is set from its own placeholder colour, so the text stays dim in inactive windows
  // and disabled widgets too.
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    palette.setColor(group, QPalette::WindowText, palette.color(group, QPalette::PlaceholderText));
  widget->setPalette(palette);
}

void ElidedLabel::setFullText(const QString& text) {
  full_ = text;
  setText(text);  // keeps accessibility and sizeHint in step with the whole text
  update();
}

// Draws the text itself and does not call QLabel's painting, which would show the whole text
// clipped instead of elided.
void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QRect area = contentsRect();
  QString shown = fontMetrics().elidedText(full_, Qt::ElideRight, area.width());
  painter.setPen(palette().color(foregroundRole()));
  painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

void addChoice(QComboBox* menu, const Choice& choice) {
  QVariant data;
  if (choice.value.is_string())
    data = qstr(choice.value.get_ref<const std::string&>());
  else
    data = static_cast<qlonglong>(integerValue(choice.value).value_or(0));
  menu->addItem(qstr(choice.title), data);
}

Dictionary valueAt(const QComboBox* menu, int index) {
  QVariant data = menu->itemData(index);
  if (data.typeId() == QMetaType::QString) return data.toString().toStdString();
  if (data.typeId() == QMetaType::LongLong) return static_cast<std::int64_t>(data.toLongLong());
  // An index out of range has no data and also ends here, as null.
  return nullptr;
}

int findValue(const QComboBox* menu, const Dictionary& wanted) {
  std::vector<Dictionary> values;
  values.reserve(static_cast<std::size_t>(menu->count()));
  // One value for every item, in order, so the position found is also the menu index.
  for (int i = 0; i < menu->count(); ++i) values.push_back(valueAt(menu, i));
  auto found = indexOfValue(values, wanted);
  return found ? static_cast<int>(*found) : -1;
}

}  // namespace ltr::options
