#pragma once
// The caption: up to three white, centred lines over the picture, placed by
// bottom-up frames and faded by its opacity. The view sets it through the
// port (CaptionLabel); the window paints it over each frame with QPainter.

#include <QFont>
#include <QString>
#include <functional>

#include "saver/ports.hpp"

class QPainter;

class SaverCaption {
 public:
  SaverCaption();

  // Whether painting would show anything.
  bool showing() const { return !hidden_ && opacity_ > 0 && !lines_.isEmpty(); }
  // Paints it onto a device `height` logical pixels high.
  void paint(QPainter& painter, int height) const;

 private:
  friend class CaptionLabel;
  void refresh();

  QString text_;
  QString lines_;  // the text as shown: three lines at most, each cut to the width
  bool hidden_ = false;
  double opacity_ = 1;
  LTRRect frame_;
  QFont font_;
};

// The view's port onto a caption; `changed` hears of every change that shows.
class CaptionLabel final : public LTRCaptionLabel {
 public:
  CaptionLabel(SaverCaption* caption, std::function<void()> changed);

  void setText(const std::string& text) override;
  void setHidden(bool hidden) override;
  bool isHidden() const override;
  void setOpacity(double opacity) override;
  void setFrame(const LTRRect& frame) override;
  void setFontSize(double points) override;

 private:
  void changed(bool shows);

  SaverCaption* caption_;
  std::function<void()> changed_;
};
