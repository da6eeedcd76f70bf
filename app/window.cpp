#include "window.hpp"

#include <xcb/xcb.h>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>
#include <QWindow>
#include <cmath>

#include "caption.hpp"
#include "saver/screensaver.hpp"
#include "sheet.hpp"
#include "surface.hpp"

namespace {

constexpr double kRadiansPerPixel = 0.01;
constexpr double kZoomPerNotch = 1.1;  // one wheel notch (120 eighths of a degree)

xcb_connection_t* xcbConnection() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

}  // namespace

SaverWindow::SaverWindow(bool gl, bool fps, bool interactive) : interactive_(interactive) {
  setWindowTitle("Lumitrace");
  setAttribute(Qt::WA_OpaquePaintEvent);
  setStyleSheet("background: #03050a;");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (gl) {
    surface_ = new SaverSurface(this);
    canvas_ = surface_;
  } else {
    canvas_ = new QWidget(this);
    canvas_->setAutoFillBackground(true);
  }
  layout->addWidget(canvas_);
  canvas_->installEventFilter(this);
  canvas_->setMouseTracking(false);
  if (fps) {
    fps_ = new QLabel(canvas_);
    fps_->setStyleSheet("color: #ffd24a; background: transparent; font: bold 14px monospace;");
    fps_->move(8, 6);
    fps_->setText("FPS: --");
    fps_->adjustSize();
    fpsTimer_.setInterval(1000);
    connect(&fpsTimer_, &QTimer::timeout, this, [this] { updateFPS(); });
    fpsTimer_.start();
  }
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, [this] {
    if (view_) view_->animateOneFrame();
  });
  follow_.setInterval(250);
  connect(&follow_, &QTimer::timeout, this, [this] { followForeignWindow(); });
  setFocusPolicy(Qt::StrongFocus);
}

SaverWindow::~SaverWindow() {
  timer_.stop();
  view_.reset();  // the view's ports point into this window
}

LTRGLDevice* SaverWindow::device() const {
  return surface_ ? surface_->device() : nullptr;
}

std::function<std::unique_ptr<LTRSurface>(LTRGLDevice*, const LTRRect&)>
SaverWindow::surfaceMaker() {
  return [this](LTRGLDevice*, const LTRRect&) -> std::unique_ptr<LTRSurface> {
    return surface_ ? surface_->makePort() : nullptr;
  };
}

std::function<std::unique_ptr<LTRCaptionLabel>()> SaverWindow::captionMaker() {
  return [this]() -> std::unique_ptr<LTRCaptionLabel> {
    auto caption = std::make_unique<CaptionLabel>(canvas_);
    caption_ = caption.get();
    if (fps_) fps_->raise();
    return caption;
  };
}

void SaverWindow::setView(std::shared_ptr<LTRScreenSaver> view) {
  view_ = std::move(view);
  if (view_) view_->layout();
}

unsigned long SaverWindow::rootWindowID() {
  xcb_connection_t* connection = xcbConnection();
  if (!connection) return 0;
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  return screens.rem > 0 ? screens.data->root : 0;
}

bool SaverWindow::embedInto(unsigned long id) {
  xcb_connection_t* connection = xcbConnection();
  if (!connection) return false;
  xcb_get_geometry_reply_t* geometry =
      xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr);
  if (!geometry) return false;
  QSize size(geometry->width, geometry->height);
  free(geometry);
  QWindow* foreign = QWindow::fromWinId(id);
  if (!foreign) return false;
  foreign_ = id;
  winId();  // makes the native window that is reparented
  windowHandle()->setParent(foreign);
  setGeometry(0, 0, size.width(), size.height());
  follow_.start();
  return true;
}

void SaverWindow::followForeignWindow() {
  xcb_connection_t* connection = xcbConnection();
  if (!connection || !foreign_) return;
  xcb_generic_error_t* error = nullptr;
  xcb_get_geometry_reply_t* geometry =
      xcb_get_geometry_reply(connection, xcb_get_geometry(connection, foreign_), &error);
  if (!geometry) {
    // The window we were given is gone: a hack has nothing left to draw into.
    free(error);
    QCoreApplication::exit(0);
    return;
  }
  QSize size(geometry->width, geometry->height);
  free(geometry);
  if (size != this->size()) setGeometry(0, 0, size.width(), size.height());
}

void SaverWindow::setAnimationTimeInterval(double seconds) {
  timer_.setInterval(std::max(1, int(std::lround(seconds * 1000))));
}

void SaverWindow::startAnimation() {
  timer_.start();
}

void SaverWindow::stopAnimation() {
  timer_.stop();
}

LTRRect SaverWindow::bounds() const {
  return LTRRect{0, 0, double(canvas_->width()), double(canvas_->height())};
}

void SaverWindow::updateFPS() {
  if (!view_ || !fps_) return;
  std::uint64_t frames = view_->frames();
  fps_->setText(QString("FPS: %1").arg(frames - fpsFrames_));
  fps_->adjustSize();
  fpsFrames_ = frames;
}

void SaverWindow::openOptions() {
  if (!view_) return;
  auto* sheet = dynamic_cast<OptionsSheet*>(view_->configureSheet().get());
  if (!sheet || !sheet->dialog()) return;
  if (sheet->dialog()->isVisible()) {
    sheet->dialog()->raise();
    sheet->dialog()->activateWindow();
  } else {
    sheet->dialog()->open();
  }
}

bool SaverWindow::eventFilter(QObject* object, QEvent* event) {
  if (object != canvas_ || !view_) return QWidget::eventFilter(object, event);
  switch (event->type()) {
    case QEvent::Resize:
      view_->layout();
      break;
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (interactive_ && mouse->button() == Qt::LeftButton) {
        dragging_ = true;
        dragFrom_ = mouse->position().toPoint();
      }
      break;
    }
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (!dragging_) break;
      QPoint at = mouse->position().toPoint();
      QPoint delta = at - dragFrom_;
      dragFrom_ = at;
      // Dragging up tilts the top away; the view's y grows upwards.
      view_->turnHorizontal(delta.x() * kRadiansPerPixel, -delta.y() * kRadiansPerPixel, 1.0);
      break;
    }
    case QEvent::MouseButtonRelease:
      dragging_ = false;
      break;
    case QEvent::Wheel: {
      if (!interactive_) break;
      double notches = static_cast<QWheelEvent*>(event)->angleDelta().y() / 120.0;
      if (notches != 0) view_->turnHorizontal(0, 0, std::pow(kZoomPerNotch, notches));
      return true;
    }
    default:
      break;
  }
  return QWidget::eventFilter(object, event);
}

void SaverWindow::keyPressEvent(QKeyEvent* event) {
  if (!interactive_ || !view_) return QWidget::keyPressEvent(event);
  bool control = event->modifiers() & Qt::ControlModifier;
  switch (event->key()) {
    case Qt::Key_Space:
      view_->togglePlayback();
      break;
    case Qt::Key_Right:
    case Qt::Key_N:
      view_->nextArtwork();
      break;
    case Qt::Key_R:
      view_->replayArtwork();
      break;
    case Qt::Key_I:
      view_->inspectArtwork();
      break;
    case Qt::Key_0:
      view_->resetInspection();
      break;
    case Qt::Key_O:
      openOptions();
      break;
    case Qt::Key_Comma:
      if (control) openOptions();
      break;
    case Qt::Key_F:
    case Qt::Key_F11:
      setWindowState(windowState() ^ Qt::WindowFullScreen);
      break;
    case Qt::Key_Escape:
      if (isFullScreen()) {
        showNormal();
      } else {
        close();
      }
      break;
    default:
      QWidget::keyPressEvent(event);
      return;
  }
}
