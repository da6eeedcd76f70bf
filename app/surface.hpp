#pragma once
// The GL surface of the window: a native window with its own 3.3 core
// context. The renderer draws straight into the window's framebuffer and the
// overlay (caption, rate) is painted over it before the swap, so a frame
// costs one pass and one swap. It draws only when asked (draw() paints at
// once) and when the window system needs its pixels again.

#include <QTimer>
#include <QWindow>
#include <cstdint>
#include <functional>
#include <memory>

#include "render/gl.hpp"
#include "saver/ports.hpp"

class QOpenGLContext;
class QPainter;

class SaverSurface final : public QWindow {
 public:
  SaverSurface();
  ~SaverSurface() override;

  // The window's context once it is made, or null.
  LTRGLDevice* device();
  // The port the view draws through; it stays the surface's.
  std::unique_ptr<LTRSurface> makePort();

  // What is painted over every frame, in logical pixels; `showing` tells
  // whether there is anything to paint at all.
  void setOverlay(std::function<bool()> showing, std::function<void(QPainter&)> paint);
  // The overlay looks different now: it goes out with the next frame, or
  // with a redraw of the surface's own when no frame comes in this turn of
  // the event loop.
  void overlayChanged();
  // Frames the view asked for and presented; the surface's own redraws
  // (exposure, overlay) are not among them.
  std::uint64_t requestedFrames() const { return requestedFrames_; }

  // The surface's format: OpenGL 3.3 core, no depth or stencil.
  static QSurfaceFormat format33();
  // Whether the surface's context was made, as OpenGL 3.3 core or later.
  bool hasGL33() const;

  // Whether what is drawn reaches the screen. Qt 6.4's Wayland plugin sends
  // a child window (here: a subsurface of the saver's window) no expose
  // event, so there it is shown as soon as its window is.
  bool shown() const;

 protected:
  void exposeEvent(QExposeEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  class Device;
  class Drawable;
  class Port;

  void render(bool requested);
  void present();
  QSize pixelSize() const;

  std::unique_ptr<QOpenGLContext> context_;
  std::unique_ptr<Device> device_;
  std::unique_ptr<Drawable> drawable_;
  LTRSurfaceDelegate* delegate_ = nullptr;
  Port* port_ = nullptr;
  std::function<bool()> overlayShowing_;
  std::function<void(QPainter&)> paintOverlay_;
  QTimer refresh_;
  bool painting_ = false;
  bool presented_ = false;
  bool overlayDirty_ = false;
  std::uint64_t requestedFrames_ = 0;
};
