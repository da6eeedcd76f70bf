/*
 * Keeps a caption's text cut and ready, and paints it over a frame. CaptionLabel's setters write
 * straight into the SaverCaption they point to; a change of text, frame or font also runs refresh,
 * so paint draws finished lines without measuring. Setting an equal value returns early and calls
 * nobody. The label holds a bare pointer, so the caption must outlive it.
 */
#include "caption.hpp"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

SaverCaption::SaverCaption() : font_(QApplication::font()) {}

void SaverCaption::paint(QPainter& painter, int height) const {
  if (!showing()) return;
  // Bottom-up frames: y_qt = height - y - frame height.
  QRect box(qRound(frame_.x), qRound(height - frame_.y - frame_.height), qRound(frame_.width),
            qRound(frame_.height));
  painter.save();
  // Only the upper end needs a clamp, since showing() has already ruled out zero and below.
  painter.setOpacity(std::min(opacity_, 1.0));
  painter.setFont(font_);
  painter.setPen(Qt::white);
  painter.drawText(box, Qt::AlignHCenter | Qt::AlignTop, lines_);
  painter.restore();
}

// At most three lines, each cut at the caption's width with an ellipsis.
void SaverCaption::refresh() {
  QFontMetrics metrics(font_);
  QStringList lines = text_.split('\n').mid(0, 3);
  int width = qRound(frame_.width);
  for (QString& line : lines) line = metrics.elidedText(line, Qt::ElideRight, width);
  QString shown = lines.join('\n');
  // Text of blanks alone becomes an empty string, which makes showing() false.
  lines_ = shown.trimmed().isEmpty() ? QString() : shown;
}

CaptionLabel::CaptionLabel(SaverCaption* caption, std::function<void()> changed)
    : caption_(caption), changed_(std::move(changed)) {}

// Setters pass whether the caption is unhidden, so edits to a hidden one stay quiet.
void CaptionLabel::changed(bool shows) {
  if (shows && changed_) changed_();
}

void CaptionLabel::setText(const std::string& text) {
  QString next = QString::fromStdString(text);
  if (next == caption_->text_) return;
  caption_->text_ = next;
  caption_->refresh();
  changed(!caption_->hidden_);
}

void CaptionLabel::setHidden(bool hidden) {
  if (caption_->hidden_ == hidden) return;
  caption_->hidden_ = hidden;
  // Reported both ways, because hiding also alters the picture.
  changed(true);
}

bool CaptionLabel::isHidden() const {
  return caption_->hidden_;
}

void CaptionLabel::setOpacity(double opacity) {
  if (opacity == caption_->opacity_) return;
  caption_->opacity_ = opacity;
  changed(!caption_->hidden_);
}

void CaptionLabel::setFrame(const LTRRect& frame) {
  if (frame == caption_->frame_) return;
  caption_->frame_ = frame;
  caption_->refresh();
  changed(!caption_->hidden_);
}

void CaptionLabel::setFontSize(double points) {
  QFont font = QApplication::font();
  // A point here is a logical pixel, as in the view's layout.
  font.setPixelSize(qMax(1, qRound(points)));
  font.setWeight(QFont::Medium);
  if (font == caption_->font_) return;
  caption_->font_ = font;
  caption_->refresh();
  changed(!caption_->hidden_);
}
