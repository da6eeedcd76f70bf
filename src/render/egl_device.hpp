#pragma once
// A headless GL context through EGL, for tests, benchmarks and pictures made
// without a window. It prefers Mesa's surfaceless platform, which needs no X
// server, and falls back to an EGL device and then the default display; it
// draws into a framebuffer object of its own (8-bit RGBA, no depth, no
// stencil) that read-back and PNG writing take their pixels from.

#include <memory>
#include <optional>
#include <string>

#include "render/gl.hpp"
#include "render/image.hpp"

class LTREGLDevice final : public LTRGLDevice {
 public:
  // Core33 is what the renderer needs; ES2 is a context that lacks it (it has
  // no framebuffer of its own and offers no target).
  enum class API { Core33, ES2 };

  // A context with a `width` x `height` pixel target. Empty on failure, with
  // the reason in `error` when it is given.
  static std::unique_ptr<LTREGLDevice> initWithSize(int width, int height,
                                                    std::string* error = nullptr,
                                                    API api = API::Core33);
  ~LTREGLDevice() override;
  LTREGLDevice(const LTREGLDevice&) = delete;
  LTREGLDevice& operator=(const LTREGLDevice&) = delete;

  bool makeCurrent() override;

  // The offscreen target; no target (no device) for an ES2 context.
  LTRFramebuffer framebuffer();
  // The largest side a target and a viewport may have here (pixels); 0
  // without a context.
  int largestTarget();
  int largestViewport();
  // Makes the target `width` x `height` pixels, its old pixels gone. False,
  // with the reason in `error` when it is given, when it cannot be; the old
  // target is kept then.
  bool resizeTarget(int width, int height, std::string* error = nullptr);
  // The target as a surface hands it out; present() flushes and counts.
  LTRDrawable& drawable();
  int presents() const;
  // The target's pixels as they are now, top row first.
  std::optional<LTRImage> readPixels();

 private:
  struct State;
  class Drawable;
  explicit LTREGLDevice(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};
