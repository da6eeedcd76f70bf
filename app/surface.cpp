#include "surface.hpp"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QWindow>

class SaverSurface::Device final : public LTRGLDevice {
 public:
  explicit Device(SaverSurface* widget) : widget_(widget) {}
  bool makeCurrent() override {
    widget_->makeCurrent();
    return widget_->context() && QOpenGLContext::currentContext() == widget_->context();
  }

 private:
  SaverSurface* widget_;
};

// Valid only inside paintGL, where the widget's framebuffer is bound; Qt
// shows it when the paint ends, so present() has nothing left to do.
class SaverSurface::Drawable final : public LTRDrawable {
 public:
  explicit Drawable(SaverSurface* widget) : widget_(widget) {}
  LTRTexture texture() const override {
    qreal ratio = widget_->devicePixelRatioF();
    return LTRTexture{widget_->device_.get(), widget_->defaultFramebufferObject(),
                      qRound(widget_->width() * ratio), qRound(widget_->height() * ratio)};
  }
  void present() override {}

 private:
  SaverSurface* widget_;
};

class SaverSurface::Port final : public LTRSurface {
 public:
  explicit Port(SaverSurface* widget) : widget_(widget) { widget_->port_ = this; }
  ~Port() override {
    if (widget_) {
      widget_->port_ = nullptr;
      widget_->delegate_ = nullptr;
    }
  }
  void setDelegate(LTRSurfaceDelegate* delegate) override {
    if (widget_) widget_->delegate_ = delegate;
  }
  void draw() override {
    if (widget_ && widget_->isVisible()) widget_->repaint();
  }
  // The widget keeps its one framebuffer for as long as it lives.
  void releaseDrawables() override {}
  LTRDrawable* currentDrawable() override {
    return widget_ && widget_->painting_ ? widget_->drawable_.get() : nullptr;
  }
  bool inWindow() const override {
    return widget_ && widget_->isVisible() && widget_->window()->windowHandle();
  }
  LTRRect bounds() const override {
    return widget_ ? LTRRect{0, 0, double(widget_->width()), double(widget_->height())} : LTRRect{};
  }

  SaverSurface* widget_;
};

SaverSurface::SaverSurface(QWidget* parent)
    : QOpenGLWidget(parent),
      device_(std::make_unique<Device>(this)),
      drawable_(std::make_unique<Drawable>(this)) {
  setFormat(format33());
  // What was drawn stays until the next frame replaces it.
  setUpdateBehavior(QOpenGLWidget::PartialUpdate);
}

SaverSurface::~SaverSurface() {
  if (port_) port_->widget_ = nullptr;
}

QSurfaceFormat SaverSurface::format33() {
  QSurfaceFormat format;
  format.setVersion(3, 3);
  format.setProfile(QSurfaceFormat::CoreProfile);
  format.setDepthBufferSize(0);
  format.setStencilBufferSize(0);
  return format;
}

bool SaverSurface::glAvailable() {
  QOpenGLContext context;
  context.setFormat(format33());
  if (!context.create()) return false;
  QSurfaceFormat made = context.format();
  return made.version() >= qMakePair(3, 3) && made.profile() == QSurfaceFormat::CoreProfile;
}

LTRGLDevice* SaverSurface::device() {
  return context() && context()->isValid() ? device_.get() : nullptr;
}

std::unique_ptr<LTRSurface> SaverSurface::makePort() {
  return std::make_unique<Port>(this);
}

void SaverSurface::initializeGL() {
  fresh_ = true;
}

void SaverSurface::resizeGL(int width, int height) {
  fresh_ = true;
  if (delegate_ && port_) delegate_->drawableSizeWillChange(*port_, width, height);
}

void SaverSurface::paintGL() {
  if (fresh_) {
    // The renderer's clear colour, until a frame is drawn.
    QOpenGLFunctions* gl = context()->functions();
    gl->glClearColor(0.012f, 0.02f, 0.035f, 1.0f);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    fresh_ = false;
  }
  if (!delegate_ || !port_) return;
  painting_ = true;
  delegate_->drawInSurface(*port_);
  painting_ = false;
}
