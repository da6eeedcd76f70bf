#include "surface.hpp"

#include <malloc.h>
#include <QExposeEvent>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLPaintDevice>
#include <QPainter>

class SaverSurface::Device final : public LTRGLDevice {
 public:
  explicit Device(SaverSurface* surface) : surface_(surface) {}
  bool makeCurrent() override {
    if (!surface_->context_->isValid()) return false;
    if (!surface_->handle()) surface_->create();
    return surface_->context_->makeCurrent(surface_);
  }

 private:
  SaverSurface* surface_;
};

// Valid only while the surface draws; present() paints the overlay and swaps.
class SaverSurface::Drawable final : public LTRDrawable {
 public:
  explicit Drawable(SaverSurface* surface) : surface_(surface) {}
  LTRFramebuffer framebuffer() const override {
    QSize size = surface_->pixelSize();
    return LTRFramebuffer{surface_->device_.get(), surface_->context_->defaultFramebufferObject(),
                          size.width(), size.height()};
  }
  void present() override {
    if (surface_->painting_) surface_->present();
  }

 private:
  SaverSurface* surface_;
};

class SaverSurface::Port final : public LTRSurface {
 public:
  explicit Port(SaverSurface* surface) : surface_(surface) { surface_->port_ = this; }
  ~Port() override {
    if (surface_) {
      surface_->port_ = nullptr;
      surface_->delegate_ = nullptr;
    }
  }
  void setDelegate(LTRSurfaceDelegate* delegate) override {
    if (surface_) surface_->delegate_ = delegate;
  }
  void draw() override {
    if (surface_) surface_->render(true);
  }
  // The window system owns the window's buffers; there is nothing to give back.
  void releaseDrawables() override {}
  LTRDrawable* currentDrawable() override {
    return surface_ && surface_->painting_ ? surface_->drawable_.get() : nullptr;
  }
  bool inWindow() const override { return surface_ && surface_->shown(); }
  LTRRect bounds() const override {
    return surface_ ? LTRRect{0, 0, double(surface_->width()), double(surface_->height())}
                    : LTRRect{};
  }

  SaverSurface* surface_;
};

SaverSurface::SaverSurface()
    : context_(std::make_unique<QOpenGLContext>()),
      device_(std::make_unique<Device>(this)),
      drawable_(std::make_unique<Drawable>(this)) {
  setSurfaceType(QSurface::OpenGLSurface);
  setFormat(format33());
  context_->setFormat(format33());
  context_->create();
  refresh_.setSingleShot(true);
  refresh_.setInterval(0);
  QObject::connect(&refresh_, &QTimer::timeout, this, [this] {
    if (overlayDirty_) render(false);
  });
}

SaverSurface::~SaverSurface() {
  if (port_) port_->surface_ = nullptr;
}

QSurfaceFormat SaverSurface::format33() {
  QSurfaceFormat format;
  format.setVersion(3, 3);
  format.setProfile(QSurfaceFormat::CoreProfile);
  format.setDepthBufferSize(0);
  format.setStencilBufferSize(0);
  format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
  return format;
}

bool SaverSurface::hasGL33() const {
  if (!context_->isValid()) return false;
  QSurfaceFormat made = context_->format();
  return made.version() >= qMakePair(3, 3) && made.profile() == QSurfaceFormat::CoreProfile;
}

LTRGLDevice* SaverSurface::device() {
  return context_->isValid() ? device_.get() : nullptr;
}

std::unique_ptr<LTRSurface> SaverSurface::makePort() {
  return std::make_unique<Port>(this);
}

void SaverSurface::setOverlay(std::function<bool()> showing, std::function<void(QPainter&)> paint) {
  overlayShowing_ = std::move(showing);
  paintOverlay_ = std::move(paint);
}

void SaverSurface::overlayChanged() {
  overlayDirty_ = true;
  if (!refresh_.isActive()) refresh_.start();
}

QSize SaverSurface::pixelSize() const {
  return size() * devicePixelRatio();
}

bool SaverSurface::shown() const {
  if (isExposed()) return true;
  static const bool wayland = QGuiApplication::platformName() == "wayland";
  return wayland && isVisible() && parent() && parent()->isExposed();
}

void SaverSurface::exposeEvent(QExposeEvent*) {
  // What the window showed is gone (first map, uncovered, resized).
  if (isExposed()) render(false);
}

void SaverSurface::resizeEvent(QResizeEvent*) {
  QSize size = pixelSize();
  if (delegate_ && port_) delegate_->drawableSizeWillChange(*port_, size.width(), size.height());
}

// `requested`: the view asked for this frame. A redraw of the surface's own
// must fill the whole window even when the view draws nothing; a requested
// frame that the view skips leaves the window as it is.
void SaverSurface::render(bool requested) {
  if (painting_ || !shown() || !device_->makeCurrent()) return;
  presented_ = false;
  if (delegate_ && port_) {
    painting_ = true;
    delegate_->drawInSurface(*port_);
    painting_ = false;
  }
  if (presented_) {
    // The view's first frame ends the start-up: what the compilers used
    // (the driver builds its code for the pass at the first draw) is free,
    // and the heap is never trimmed otherwise (main.cpp), so it goes back.
    if (requested && requestedFrames_++ == 0) malloc_trim(0);
    return;
  }
  if (requested) return;
  QOpenGLFunctions* gl = context_->functions();
  gl->glBindFramebuffer(GL_FRAMEBUFFER, context_->defaultFramebufferObject());
  QSize size = pixelSize();
  gl->glViewport(0, 0, size.width(), size.height());
  // What the window shows before a first frame.
  gl->glClearColor(LTRBackground.x, LTRBackground.y, LTRBackground.z, LTRBackground.w);
  gl->glClear(GL_COLOR_BUFFER_BIT);
  present();
}

void SaverSurface::present() {
  bool painted = false;
  if (paintOverlay_ && overlayShowing_ && overlayShowing_()) {
    QOpenGLPaintDevice device(pixelSize());
    device.setDevicePixelRatio(devicePixelRatio());
    QPainter painter(&device);
    paintOverlay_(painter);
    painted = true;
  }
  context_->swapBuffers(this);
  presented_ = true;
  overlayDirty_ = false;
  // Qt's paint engine compiles its programs on first use, and the GL
  // compiler then keeps its built-in library (several MiB) until told;
  // telling it when nothing was compiled costs nothing.
  if (painted) context_->functions()->glReleaseShaderCompiler();
}
