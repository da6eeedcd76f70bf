#pragma once
// The GL surface of the window: a QOpenGLWidget whose context is the
// renderer's device and whose framebuffer is the frame's target. It draws
// only when asked (draw() paints at once) and when Qt must repaint it.

#include <QOpenGLWidget>

#include "render/gl.hpp"
#include "saver/ports.hpp"

class SaverSurface final : public QOpenGLWidget {
 public:
  explicit SaverSurface(QWidget* parent);
  ~SaverSurface() override;

  // The widget's context once it is made, or null; a 3.3 core context is asked for.
  LTRGLDevice* device();
  // The port the view draws through; it stays the widget's.
  std::unique_ptr<LTRSurface> makePort();

  // The surface's format: OpenGL 3.3 core, no depth or stencil.
  static QSurfaceFormat format33();
  // Whether a 3.3 core context can be made on this display at all.
  static bool glAvailable();

 protected:
  void initializeGL() override;
  void resizeGL(int width, int height) override;
  void paintGL() override;

 private:
  class Device;
  class Drawable;
  class Port;

  std::unique_ptr<Device> device_;
  std::unique_ptr<Drawable> drawable_;
  LTRSurfaceDelegate* delegate_ = nullptr;
  Port* port_ = nullptr;
  bool painting_ = false;
  bool fresh_ = true;  // the framebuffer holds nothing drawn yet
};
