#pragma once
// Small pieces the three option views share: frames given bottom-up, fonts
// and colours by role, a label that truncates at its tail, and menus whose
// items carry settings values.

#include <optional>
#include <span>
#include <string_view>

#include <QComboBox>
#include <QLabel>
#include <QRect>
#include <QString>

#include "base/dictionary.hpp"
#include "options/choices.hpp"

namespace ltr::options {

// A frame whose origin is the bottom-left corner of a parent `parentHeight`
// pixels high, as a Qt geometry (origin top-left).
constexpr QRect flipped(int x, int y, int width, int height, int parentHeight) {
  return QRect(x, parentHeight - y - height, width, height);
}

inline QString qstr(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Font sizes are in the same logical pixels as the frames, so a text keeps
// its proportion to the frame that holds it at any screen density.
void setFontSize(QWidget* widget, int pixels, bool semibold = false);

// The dimmer text colour of small print and status lines.
void setSecondaryText(QWidget* widget);

// One line of text, truncated with an ellipsis at its tail when too wide.
class ElidedLabel : public QLabel {
 public:
  explicit ElidedLabel(QWidget* parent = nullptr) : QLabel(parent) {}
  void setFullText(const QString& text);
  const QString& fullText() const { return full_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString full_;
};

// Menus whose item data is the settings value: a QString or a qlonglong.
void addChoice(QComboBox* menu, const Choice& choice);
Dictionary valueAt(const QComboBox* menu, int index);
// The first item whose value equals `wanted` (see indexOfValue), or -1.
int findValue(const QComboBox* menu, const Dictionary& wanted);

}  // namespace ltr::options
