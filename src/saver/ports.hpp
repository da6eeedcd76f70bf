#pragma once
// The small interfaces through which the view's logic reaches its platform.
// The app implements them with Qt; tests implement them with plain fakes and
// a controllable clock. Every call is made on the view's (main) thread, but
// for the work handed to LTRPlatform::runInBackground.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/dictionary.hpp"
#include "render/gl.hpp"
#include "settings/store.hpp"

class LTRArchive;

// A rectangle in points, origin at the bottom left, y growing upwards.
struct LTRRect {
  double x = 0, y = 0, width = 0, height = 0;
  bool empty() const { return !(width > 0 && height > 0); }
  friend bool operator==(const LTRRect&, const LTRRect&) = default;
};

// The screen-saver host: runs the animation timer that calls
// animateOneFrame once per interval while it is started.
class LTRSaverHost {
 public:
  virtual ~LTRSaverHost() = default;
  virtual void setAnimationTimeInterval(double seconds) = 0;
  virtual void startAnimation() = 0;
  virtual void stopAnimation() = 0;
  // The view's bounds, in points.
  virtual LTRRect bounds() const = 0;
};

class LTRSurface;

// What the surface calls back, synchronously, inside draw() or when its
// drawable changes size.
class LTRSurfaceDelegate {
 public:
  virtual ~LTRSurfaceDelegate() = default;
  virtual void drawInSurface(LTRSurface& surface) = 0;
  virtual void drawableSizeWillChange(LTRSurface& surface, int width, int height) = 0;
};

// The GL drawing surface. It never draws on its own: draw() calls the
// delegate's drawInSurface at once.
class LTRSurface {
 public:
  virtual ~LTRSurface() = default;
  virtual void setDelegate(LTRSurfaceDelegate* delegate) = 0;
  virtual void draw() = 0;
  // Gives the drawables' memory back; a later draw makes them again.
  virtual void releaseDrawables() = 0;
  // This frame's target, or null when none is at hand.
  virtual LTRDrawable* currentDrawable() = 0;
  virtual bool inWindow() const = 0;
  virtual LTRRect bounds() const = 0;
};

// The caption label over the surface. Its frame is bottom-up (LTRRect).
class LTRCaptionLabel {
 public:
  virtual ~LTRCaptionLabel() = default;
  virtual void setText(const std::string& text) = 0;
  virtual void setHidden(bool hidden) = 0;
  virtual bool isHidden() const = 0;
  virtual void setOpacity(double opacity) = 0;  // 0 ... 1
  virtual void setFrame(const LTRRect& frame) = 0;
  virtual void setFontSize(double points) = 0;  // system font, medium weight
};

// The desktop's Reduce Motion option and its change notification.
class LTRWorkspace {
 public:
  virtual ~LTRWorkspace() = default;
  virtual bool reduceMotion() const = 0;
  // The one observer; an empty function removes it.
  virtual void setReduceMotionObserver(std::function<void()> observer) = 0;
};

// A configuration sheet made by the platform; the view keeps the last one.
class LTRSheet {
 public:
  virtual ~LTRSheet() = default;
  // True while it is shown as a sheet on a parent window.
  virtual bool attached() const = 0;
};

using LTRSaveHandler = std::function<void(const ltr::Dictionary&)>;

// Runs `work` on another thread, then `done` on the view's thread from its
// event loop (never inside the call). `done` is always run, or dropped only
// with the whole program.
using LTRBackgroundRunner =
    std::function<void(std::function<void()> work, std::function<void()> done)>;

// Everything the view is made with. Only `host` is required; a missing
// device, surface maker or caption maker leave those parts out.
struct LTRPlatform {
  LTRSaverHost* host = nullptr;  // not owned; outlives the view
  ltr::Bundle bundle;
  // The collection's folder; <bundle resources>/Data when empty.
  std::optional<std::filesystem::path> dataDirectory;
  LTRGLDevice* device = nullptr;  // the system's GPU device, or null
  // Makes the renderer from the device and the shader file, both there;
  // LTRGL::initWithDevice when empty. Tests of the view's logic hand in a
  // recording-only renderer (LTRGL::initForRecording), which needs no GL.
  std::function<std::unique_ptr<LTRGL>(LTRGLDevice* device, const std::filesystem::path& shader)>
      makeRenderer;
  std::function<std::unique_ptr<LTRSurface>(LTRGLDevice* device, const LTRRect& frame)> makeSurface;
  std::function<std::unique_ptr<LTRCaptionLabel>()> makeCaption;
  LTRWorkspace* workspace = nullptr;  // not owned; null reads as no Reduce Motion
  std::function<double()> mediaTime;  // monotonic seconds; steady_clock when empty
  // Settings given for this run only (the command line's): laid over the
  // stored settings, never stored. A preview is played without them.
  ltr::Dictionary runSettings = ltr::Dictionary::object();
  std::function<std::shared_ptr<LTRSheet>(std::shared_ptr<LTRArchive> archive,
                                          const ltr::Dictionary& settings, LTRSaveHandler save)>
      makeSheet;
  // Where the collection is opened (Shows.json read) and a show's play order
  // is read from the catalogues; when empty, in the call that asks for them.
  LTRBackgroundRunner runInBackground;
  // Called on the view's thread once the collection's opening has ended:
  // whether it opened, and if not, why. With a runner this comes after
  // initWithFrame has returned; without one, inside it.
  std::function<void(bool opened, const std::string& problem)> collectionOpened;
};

// Seconds of std::chrono::steady_clock: the media clock of the real host.
double LTRSteadyMediaTime();
