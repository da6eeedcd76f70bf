#pragma once
// The saver's window: the GL surface (or a plain canvas when there is no
// GL), the caption and the rate painted over it, the animation timer that
// ticks the view, and the keys and mouse of the window mode. In hack mode the
// same window is embedded into a foreign X window and follows its size.

#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "caption.hpp"
#include "saver/ports.hpp"

class LTRScreenSaver;
class QPainter;
class SaverSurface;

class SaverWindow final : public QWidget, public LTRSaverHost {
 public:
  // The GL surface where a 3.3 core context can be made, else a plain canvas.
  SaverWindow(bool fps, bool interactive);
  ~SaverWindow() override;

  // The platform pieces the view is made with; `device` is valid once shown.
  LTRGLDevice* device() const;
  std::function<std::unique_ptr<LTRSurface>(LTRGLDevice*, const LTRRect&)> surfaceMaker();
  std::function<std::unique_ptr<LTRCaptionLabel>()> captionMaker();
  void setView(std::shared_ptr<LTRScreenSaver> view);
  const std::shared_ptr<LTRScreenSaver>& view() const { return view_; }

  // The default screen's root window, or 0 without an X display.
  static unsigned long rootWindowID();
  // Embeds this window into the X window `id` and follows its size.
  bool embedInto(unsigned long id);

  // The timer ticks at most `fps` times a second, whatever interval the view asks for.
  void setMaxFrameRate(int fps);

  // Opens the options dialog as a sheet on this window.
  void openOptions();

  // LTRSaverHost
  void setAnimationTimeInterval(double seconds) override;
  void startAnimation() override;
  void stopAnimation() override;
  LTRRect bounds() const override;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void followForeignWindow();
  void updateFPS();
  bool overlayShowing() const;
  void paintOverlay(QPainter& painter) const;
  void overlayChanged();
  // Drags turn the picture and the wheel zooms it; true when consumed.
  bool pointerEvent(QEvent* event);

  QWidget* canvas_ = nullptr;
  SaverSurface* surface_ = nullptr;  // inside canvas_, which owns it
  SaverCaption caption_;
  QString fps_;  // the rate as shown; empty without --fps
  bool interactive_ = false;
  QTimer timer_;
  double minInterval_ = 0;  // seconds between ticks at least
  QTimer follow_;
  QTimer fpsTimer_;
  unsigned long foreign_ = 0;
  std::uint64_t fpsFrames_ = 0;
  QPoint dragFrom_;
  bool dragging_ = false;
  std::shared_ptr<LTRScreenSaver> view_;
};
