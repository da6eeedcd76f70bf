/*
 * Builds the saver's window and ties the view to Qt: a timer ticks the view, input is passed on to
 * it, and the overlay is painted by whichever canvas was chosen. The constructor chooses that
 * canvas once, and surface_ stays null when there is no GL. The view is made from the makers here
 * and then handed to setView; until then ticks, keys and pointer events do nothing to it. The
 * canvas fills the window, so its events are caught by an event filter. Caption and rate are state
 * of the window, and a change to either goes through overlayChanged.
 */
#include "window.hpp"

#include <xcb/xcb.h>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPalette>
#include <QVBoxLayout>
#include <QWindow>
#include <cmath>

#include "saver/screensaver.hpp"
#include "sheet.hpp"
#include "surface.hpp"

namespace {

// A drag of 100 pixels turns the picture by 1 radian, about 57 degrees.
constexpr double kRadiansPerPixel = 0.01;
constexpr double kZoomPerNotch = 1.1;  // one wheel notch (120 eighths of a degree)
const QColor kBackground = QColor::fromRgbF(LTRBackground.x, LTRBackground.y, LTRBackground.z);
const QColor kRateColour(0xff, 0xd2, 0x4a);

// Null when Qt does not run on X11, for instance on Wayland; the callers then report failure or do
// nothing.
xcb_connection_t* xcbConnection() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

// Where there is no GL: the background with the overlay on it.
class PlainCanvas final : public QWidget {
 public:
  PlainCanvas(QWidget* parent, std::function<void(QPainter&)> paint)
      : QWidget(parent), paint_(std::move(paint)) {
    // Qt does not clear the widget before painting, so paintEvent has to fill the whole rectangle
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), kBackground);
    paint_(painter);
  }

 private:
  std::function<void(QPainter&)> paint_;
};

}  // namespace

SaverWindow::SaverWindow(bool fps, bool interactive) : interactive_(interactive) {
  setWindowTitle("Lumitrace");
  setAttribute(Qt::WA_OpaquePaintEvent);
  // A palette, not a style sheet: a style sheet would cascade into the
  // options dialog shown on this window (and its tooltips and file dialog),
  // while a palette stops at child windows.
  QPalette dark = palette();
  dark.setColor(QPalette::Window, kBackground);
  setPalette(dark);
  setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The surface's own context tells whether there is GL: a second context
  // made only to ask would cost memory and time at every start.
  auto surface = std::make_unique<SaverSurface>();
  if (surface->hasGL33()) {
    // The container made below takes ownership, so a plain pointer is kept. In the other branch
    // the unique_ptr destroys the unused surface when the constructor ends.
    surface_ = surface.release();
    surface_->setOverlay([this] { return overlayShowing(); },
                         [this](QPainter& painter) { paintOverlay(painter); });
    // The surface is a native window that gets mouse and keys itself, so it needs the filter as
    // well as canvas_, whose resizes matter.
    surface_->installEventFilter(this);
    // A native child window: GL draws straight into it, nothing composes it.
    canvas_ = QWidget::createWindowContainer(surface_, this);
  } else {
    canvas_ = new PlainCanvas(this, [this](QPainter& painter) { paintOverlay(painter); });
  }
  layout->addWidget(canvas_);
  canvas_->installEventFilter(this);
  canvas_->setMouseTracking(false);
  if (fps) {
    // From here on a non-empty fps_ is the mark that the rate is wanted; updateFPS and
    // overlayShowing go by it.
    fps_ = "FPS: --";
    fpsTimer_.setInterval(1000);
    connect(&fpsTimer_, &QTimer::timeout, this, [this] { updateFPS(); });
    fpsTimer_.start();
  }
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, [this] {
    if (view_) view_->animateOneFrame();
  });
  // Only set up here; embedInto starts it, so a window of its own never polls.
  follow_.setInterval(250);
  connect(&follow_, &QTimer::timeout, this, [this] { followForeignWindow(); });
  setFocusPolicy(Qt::StrongFocus);
}

// The view is shared, so resetting view_ ends it only if nobody else holds it; other owners must
// let go before the window is destroyed.
SaverWindow::~SaverWindow() {
  timer_.stop();
  view_.reset();  // the view's ports point into this window
}

LTRGLDevice* SaverWindow::device() const {
  return surface_ ? surface_->device() : nullptr;
}

std::function<std::unique_ptr<LTRSurface>(LTRGLDevice*, const LTRRect&)>
SaverWindow::surfaceMaker() {
  // Both arguments are ignored, since the window has just one surface. Without GL the maker gives
  // null.
  return [this](LTRGLDevice*, const LTRRect&) -> std::unique_ptr<LTRSurface> {
    return surface_ ? surface_->makePort() : nullptr;
  };
}

std::function<std::unique_ptr<LTRCaptionLabel>()> SaverWindow::captionMaker() {
  return [this]() -> std::unique_ptr<LTRCaptionLabel> {
    // The label is given the very caption that paintOverlay reads, plus a callback that asks for a
    // repaint. Both point into this window, which must outlive the label.
    return std::make_unique<CaptionLabel>(&caption_, [this] { overlayChanged(); });
  };
}

void SaverWindow::setView(std::shared_ptr<LTRScreenSaver> view) {
  view_ = std::move(view);
  // Resizes that came before there was a view were passed over by eventFilter, so the view is laid
  // out now.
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
  // Asking for the size also checks the id: without a reply there is no such window, and nothing
  // has been changed yet.
  xcb_get_geometry_reply_t* geometry =
      xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr);
  if (!geometry) return false;
  QSize size(geometry->width, geometry->height);
  // xcb hands its replies over to the caller, so the size is copied out before the reply is freed.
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
  // The position is relative to the foreign window, hence 0, 0. A new size reaches the view
  // through the resize event of canvas_; an unchanged one causes no work.
  if (size != this->size()) setGeometry(0, 0, size.width(), size.height());
}

// `fps` must be above zero, as it is a divisor. Setting the current interval again applies the new
// limit at once: a 10 ms timer under a limit of 50 goes to 20 ms.
void SaverWindow::setMaxFrameRate(int fps) {
  minInterval_ = 1.0 / fps;
  setAnimationTimeInterval(timer_.interval() / 1000.0);
}

void SaverWindow::setAnimationTimeInterval(double seconds) {
  seconds = std::max(seconds, minInterval_);
  // Rounded to whole milliseconds: 1/60 s is 16.67 ms and becomes 17. The floor of 1 matters
  // because a timer of 0 fires on every turn of the event loop.
  timer_.setInterval(std::max(1, int(std::lround(seconds * 1000))));
}

void SaverWindow::startAnimation() {
  timer_.start();
}

void SaverWindow::stopAnimation() {
  timer_.stop();
}

// In logical pixels, with the origin always at the canvas's own corner.
LTRRect SaverWindow::bounds() const {
  return LTRRect{0, 0, double(canvas_->width()), double(canvas_->height())};
}

// The rate of the frames the show asked for over the last second.
void SaverWindow::updateFPS() {
  if (!view_ || fps_.isEmpty()) return;
  std::uint64_t frames = surface_ ? surface_->requestedFrames() : 0;
  // The timer fires once a second, so the difference is the rate: 1860 frames now and 1800 at the
  // last tick give "FPS: 60".
  QString text = QString("FPS: %1").arg(frames - fpsFrames_);
  fpsFrames_ = frames;
  // fpsFrames_ is already moved on, so leaving here loses nothing and spares a redraw for the same
  // text.
  if (text == fps_) return;
  fps_ = text;
  overlayChanged();
}

bool SaverWindow::overlayShowing() const {
  return caption_.showing() || !fps_.isEmpty();
}

// Serves both canvases, whose painters work in logical pixels from the canvas's top left corner.
void SaverWindow::paintOverlay(QPainter& painter) const {
  caption_.paint(painter, canvas_->height());
  if (fps_.isEmpty()) return;
  QFont font("monospace");
  font.setStyleHint(QFont::Monospace);
  font.setPixelSize(14);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(kRateColour);
  painter.drawText(QRect(8, 6, canvas_->width(), 40), Qt::AlignLeft | Qt::AlignTop, fps_);
}

void SaverWindow::overlayChanged() {
  if (surface_) {
    surface_->overlayChanged();
  } else {
    canvas_->update();
  }
}

void SaverWindow::openOptions() {
  if (!view_) return;
  // The cast gives null for no sheet as well as for a sheet of another kind, and the request is
  // then dropped.
  auto* sheet = dynamic_cast<OptionsSheet*>(view_->configureSheet().get());
  if (!sheet || !sheet->dialog()) return;
  if (sheet->dialog()->isVisible()) {
    sheet->dialog()->raise();
    sheet->dialog()->activateWindow();
  } else {
    // open() returns at once, so the event loop and the animation go on behind the dialog.
    sheet->dialog()->open();
  }
}

bool SaverWindow::eventFilter(QObject* object, QEvent* event) {
  bool ours = object == canvas_ || (surface_ && object == surface_);
  if (!ours || !view_) return QWidget::eventFilter(object, event);
  // Only canvas_ counts here: the surface is resized along with it, and its event would lay out
  // the view a second time.
  if (event->type() == QEvent::Resize && object == canvas_) view_->layout();
  // The GL window has the keyboard once it is clicked or activated.
  if (event->type() == QEvent::KeyPress && object == surface_) {
    keyPressEvent(static_cast<QKeyEvent*>(event));
    return true;
  }
  if (pointerEvent(event)) return true;
  return QWidget::eventFilter(object, event);
}

// Called only with a view set. Button and move events return false so that their receiver still
// gets them; the wheel is consumed in interactive mode.
bool SaverWindow::pointerEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (interactive_ && mouse->button() == Qt::LeftButton) {
        dragging_ = true;
        // Moved along with each event, so every step turns by its own distance: from 100 to 110
        // and then to 115 gives 10 and 5.
        dragFrom_ = mouse->position().toPoint();
      }
      return false;
    }
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (!dragging_) return false;
      QPoint at = mouse->position().toPoint();
      QPoint delta = at - dragFrom_;
      dragFrom_ = at;
      // Dragging up tilts the top away; the view's y grows upwards.
      view_->turnHorizontal(delta.x() * kRadiansPerPixel, -delta.y() * kRadiansPerPixel, 1.0);
      return false;
    }
    case QEvent::MouseButtonRelease:
      dragging_ = false;
      return false;
    case QEvent::Wheel: {
      if (!interactive_) return false;
      double notches = static_cast<QWheelEvent*>(event)->angleDelta().y() / 120.0;
      // Two notches up give 1.1 squared, 1.21; one down gives about 0.91; half a notch from a fine
      // wheel gives about 1.05. A purely sideways scroll has 0 notches and is left out.
      if (notches != 0) view_->turnHorizontal(0, 0, std::pow(kZoomPerNotch, notches));
      return true;
    }
    default:
      return false;
  }
}

// Reached by keys sent to this widget and, through eventFilter, by keys sent to the surface.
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
      // The exclusive or flips the full-screen bit alone, so a maximised window is maximised again
      // afterwards.
      setWindowState(windowState() ^ Qt::WindowFullScreen);
      break;
    case Qt::Key_Escape:
      // The first Escape only leaves full screen; the next one closes the window.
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
