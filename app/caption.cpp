#include "caption.hpp"

#include <QApplication>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QLabel>

CaptionLabel::CaptionLabel(QWidget* parent)
    : label_(new QLabel(parent)), effect_(new QGraphicsOpacityEffect(label_)) {
  label_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  label_->setWordWrap(false);
  label_->setTextFormat(Qt::PlainText);
  label_->setTextInteractionFlags(Qt::NoTextInteraction);
  label_->setAttribute(Qt::WA_TransparentForMouseEvents);
  label_->setStyleSheet("color: white; background: transparent;");
  effect_->setOpacity(1);
  label_->setGraphicsEffect(effect_);
  label_->raise();
  label_->show();
}

void CaptionLabel::setText(const std::string& text) {
  QString next = QString::fromStdString(text);
  if (next == text_) return;
  text_ = next;
  refresh();
}

void CaptionLabel::setHidden(bool hidden) {
  if (label_->isHidden() != hidden) label_->setHidden(hidden);
}

bool CaptionLabel::isHidden() const {
  return label_->isHidden();
}

void CaptionLabel::setOpacity(double opacity) {
  if (opacity == opacity_) return;
  opacity_ = opacity;
  effect_->setOpacity(opacity);
}

void CaptionLabel::setFrame(const LTRRect& frame) {
  // Bottom-up frames: y_qt = parentHeight - y - height.
  int parentHeight = label_->parentWidget() ? label_->parentWidget()->height() : 0;
  label_->setGeometry(qRound(frame.x), qRound(parentHeight - frame.y - frame.height),
                      qRound(frame.width), qRound(frame.height));
  refresh();
}

void CaptionLabel::setFontSize(double points) {
  QFont font = QApplication::font();
  // A point here is a logical pixel, as in the view's layout.
  font.setPixelSize(qMax(1, qRound(points)));
  font.setWeight(QFont::Medium);
  if (font == label_->font()) return;
  label_->setFont(font);
  refresh();
}

// At most three lines, each cut at the label's width with an ellipsis.
void CaptionLabel::refresh() {
  QFontMetrics metrics(label_->font());
  QStringList lines = text_.split('\n').mid(0, 3);
  for (QString& line : lines) line = metrics.elidedText(line, Qt::ElideRight, label_->width());
  label_->setText(lines.join('\n'));
}
