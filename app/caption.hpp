#pragma once
// The caption: a white, centred QLabel of up to three lines over the
// surface, placed by bottom-up frames and faded by an opacity effect.

#include <QString>

#include "saver/ports.hpp"

class QGraphicsOpacityEffect;
class QLabel;
class QWidget;

class CaptionLabel final : public LTRCaptionLabel {
 public:
  explicit CaptionLabel(QWidget* parent);

  void setText(const std::string& text) override;
  void setHidden(bool hidden) override;
  bool isHidden() const override;
  void setOpacity(double opacity) override;
  void setFrame(const LTRRect& frame) override;
  void setFontSize(double points) override;

  QLabel* label() const { return label_; }

 private:
  void refresh();

  QLabel* label_;
  QGraphicsOpacityEffect* effect_;
  QString text_;
  double opacity_ = 1;
};
