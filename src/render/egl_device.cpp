/*
 * Opens an EGL display, makes a context on it and, for Core33, a renderbuffer-backed framebuffer
 * to draw into. initWithSize() hands the state to the device before creating any of this, so the
 * destructor also clears up after a start that failed halfway. The GL work after that goes through
 * makeCurrent() first, since the current context belongs to the thread and another device may have
 * taken its place. resizeTarget() swaps in a new framebuffer once that one is complete, and the
 * drawable reads the target afresh at each request.
 */
#include "render/egl_device.hpp"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

// Matches whole names between spaces. Looking for EGL_KHR_image in "EGL_KHR_image_base
// EGL_KHR_image", the first hit is followed by "_" and refused, the second ends the list and
// counts. A null list, as from a failed query, holds nothing.
bool hasExtension(const char* list, std::string_view name) {
  if (!list) return false;
  std::string_view all(list);
  for (std::size_t at = 0; (at = all.find(name, at)) != std::string_view::npos; at += name.size()) {
    bool starts = at == 0 || all[at - 1] == ' ';
    bool ends = at + name.size() == all.size() || all[at + name.size()] == ' ';
    if (starts && ends) return true;
  }
  return false;
}

bool initialize(EGLDisplay display) {
  return display != EGL_NO_DISPLAY && eglInitialize(display, nullptr, nullptr) == EGL_TRUE;
}

// Surfaceless first (no window system at all), then the first EGL device,
// then whatever the default display is (X11 or Wayland when one runs).
EGLDisplay openDisplay() {
  // Asked without a display, EGL lists the client extensions, which tell what platforms can be
  // opened before any display exists.
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (hasExtension(client, "EGL_MESA_platform_surfaceless")) {
    EGLDisplay d =
        eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (initialize(d)) return d;
  }
  if (hasExtension(client, "EGL_EXT_platform_device")) {
    EGLDeviceEXT devices[4];
    EGLint count = 0;
    if (eglQueryDevicesEXT(4, devices, &count) && count > 0) {
      EGLDisplay d = eglGetPlatformDisplayEXT(EGL_PLATFORM_DEVICE_EXT, devices[0], nullptr);
      if (initialize(d)) return d;
    }
  }
  EGLDisplay d = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  return initialize(d) ? d : EGL_NO_DISPLAY;
}

std::string eglFailure(const char* what) {
  char code[16];
  // eglGetError() reports the latest EGL call on this thread and clears it, so this must run
  // before any other EGL call. A failed allocation reads 0x3003.
  std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(eglGetError()));
  return std::string(what) + " (EGL error " + code + ")";
}

}  // namespace

// The handles start as "none", and the destructor goes by that to see what was made. framebuffer
// stays 0 for an ES2 context, which marks it as having no target.
struct LTREGLDevice::State {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  // A 1 x 1 pbuffer where surfaceless contexts are not offered.
  EGLSurface surface = EGL_NO_SURFACE;
  GLuint framebuffer = 0;
  GLuint colour = 0;
  int width = 0;
  int height = 0;
  int presents = 0;
  EGLenum api = EGL_OPENGL_API;
  std::unique_ptr<Drawable> drawable;
};

// Owned by the device's State and refers back to the device, so a reference from drawable() must
// not outlive the device.
class LTREGLDevice::Drawable final : public LTRDrawable {
 public:
  explicit Drawable(LTREGLDevice& device) : device_(device) {}
  LTRFramebuffer framebuffer() const override { return device_.framebuffer(); }
  void present() override {
    if (!device_.makeCurrent()) return;
    // There is no window to swap buffers with; the flush just sends the queued commands on their
    // way.
    glFlush();
    ++device_.state_->presents;
  }

 private:
  LTREGLDevice& device_;
};

namespace {

// A context of `api`, and a pbuffer when the display cannot go without one.
bool makeContext(EGLDisplay display, LTREGLDevice::API api, EGLContext& context,
                 EGLSurface& surface, std::string& error) {
  // context and surface refer into the device's State, so whatever was made before a failure is
  // released by the device's destructor and not here.
  bool gl = api == LTREGLDevice::API::Core33;
  if (!eglBindAPI(gl ? EGL_OPENGL_API : EGL_OPENGL_ES_API)) {
    error = eglFailure(gl ? "EGL offers no OpenGL" : "EGL offers no OpenGL ES");
    return false;
  }
  const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
  bool surfaceless = hasExtension(extensions, "EGL_KHR_surfaceless_context");
  EGLConfig config = EGL_NO_CONFIG_KHR;
  // A context without a configuration needs both extensions. Without surfaceless support a pbuffer
  // must be made, and that takes a real configuration, so one is chosen even if the other
  // extension is there.
  if (!surfaceless || !hasExtension(extensions, "EGL_KHR_no_config_context")) {
    const EGLint wanted[] = {EGL_SURFACE_TYPE,
                             EGL_PBUFFER_BIT,
                             EGL_RENDERABLE_TYPE,
                             gl ? EGL_OPENGL_BIT : EGL_OPENGL_ES2_BIT,
                             EGL_RED_SIZE,
                             8,
                             EGL_GREEN_SIZE,
                             8,
                             EGL_BLUE_SIZE,
                             8,
                             EGL_NONE};
    EGLint count = 0;
    if (!eglChooseConfig(display, wanted, &config, 1, &count) || count < 1) {
      error = eglFailure("EGL has no configuration for an offscreen context");
      return false;
    }
  }
  const EGLint core[] = {EGL_CONTEXT_MAJOR_VERSION,
                         3,
                         EGL_CONTEXT_MINOR_VERSION,
                         3,
                         EGL_CONTEXT_OPENGL_PROFILE_MASK,
                         EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                         EGL_NONE};
  const EGLint es2[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  context = eglCreateContext(display, config, EGL_NO_CONTEXT, gl ? core : es2);
  if (context == EGL_NO_CONTEXT) {
    error = eglFailure(gl ? "no OpenGL 3.3 core context" : "no OpenGL ES 2 context");
    return false;
  }
  // The pbuffer merely gives the context something to be current with; a Core33 device draws into
  // its framebuffer object. Otherwise surface stays EGL_NO_SURFACE, which the surfaceless
  // extension allows below.
  if (!surfaceless) {
    const EGLint size[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    surface = eglCreatePbufferSurface(display, config, size);
    if (surface == EGL_NO_SURFACE) {
      error = eglFailure("no EGL pbuffer");
      return false;
    }
  }
  if (!eglMakeCurrent(display, surface, surface, context)) {
    error = eglFailure("the EGL context cannot be made current");
    return false;
  }
  return true;
}

int largestViewportSide() {
  GLint viewport[2] = {0, 0};
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
  // GL gives width and height limits separately; the smaller one holds for both sides, so 16384 x
  // 8192 gives 8192.
  return std::min(viewport[0], viewport[1]);
}

// A target is drawn through a viewport of its own size at most.
int largestSide() {
  GLint renderbuffer = 0;
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
  return std::min(renderbuffer, largestViewportSide());
}

bool makeFramebuffer(int width, int height, GLuint& framebuffer, GLuint& colour,
                     std::string& error) {
  // Checked before any GL object is made, so a refused size leaves both names at 0. The context
  // must be current, here and for all calls below.
  const int largest = largestSide();
  if (width > largest || height > largest) {
    error = "the target is larger than the GL limit of " + std::to_string(largest) + " pixels";
    return false;
  }
  glGenRenderbuffers(1, &colour);
  glBindRenderbuffer(GL_RENDERBUFFER, colour);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
  bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  // glRenderbufferStorage() returns nothing, so running out of memory shows up in the GL error
  // state. On failure the names made stay in framebuffer and colour for the caller to delete.
  bool outOfMemory = glGetError() == GL_OUT_OF_MEMORY;
  if (!complete || outOfMemory) {
    error = outOfMemory ? "out of memory for the target" : "the target framebuffer is incomplete";
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<LTREGLDevice> LTREGLDevice::initWithSize(int width, int height, std::string* error,
                                                         API api) {
  std::string reason;
  std::unique_ptr<LTREGLDevice> device;
  auto state = std::make_unique<State>();
  if (width < 1 || height < 1) {
    reason = "the target size must be at least 1 x 1 pixels";
  } else if ((state->display = openDisplay()) == EGL_NO_DISPLAY) {
    reason = eglFailure("no EGL display");
  } else {
    state->width = width;
    state->height = height;
    state->api = api == API::Core33 ? EGL_OPENGL_API : EGL_OPENGL_ES_API;
    // state is empty after this move; the code below has to go through device->state_.
    device.reset(new LTREGLDevice(std::move(state)));
    State& s = *device->state_;
    bool ok =
        makeContext(s.display, api, s.context, s.surface, reason) &&
        (api != API::Core33 || makeFramebuffer(width, height, s.framebuffer, s.colour, reason));
    // Runs the destructor, which frees whatever was made so far.
    if (!ok) device.reset();
  }
  if (!device && error) *error = reason;
  return device;
}

LTREGLDevice::LTREGLDevice(std::unique_ptr<State> state) : state_(std::move(state)) {
  state_->drawable = std::make_unique<Drawable>(*this);
}

LTREGLDevice::~LTREGLDevice() {
  State& s = *state_;
  // The context is made before the surface and the framebuffer, so without one there is nothing to
  // release.
  if (s.context == EGL_NO_CONTEXT) return;
  if (s.framebuffer && makeCurrent()) {
    glDeleteFramebuffers(1, &s.framebuffer);
    glDeleteRenderbuffers(1, &s.colour);
  }
  // The display is shared by every device of the process: it stays initialised.
  if (eglQueryAPI() != s.api) eglBindAPI(s.api);
  // EGL puts off destroying a context that is still current, so it is released first. The query
  // answers for the bound API, hence the binding above.
  if (eglGetCurrentContext() == s.context)
    eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(s.display, s.context);
  if (s.surface != EGL_NO_SURFACE) eglDestroySurface(s.display, s.surface);
}

bool LTREGLDevice::makeCurrent() {
  const State& s = *state_;
  if (s.context == EGL_NO_CONTEXT) return false;
  // The current context is kept per client API; another device may have
  // bound the other one on this thread.
  if (eglQueryAPI() != s.api && !eglBindAPI(s.api)) return false;
  // Saves a needless switch, as this runs before much of the GL work.
  if (eglGetCurrentContext() == s.context) return true;
  return eglMakeCurrent(s.display, s.surface, s.surface, s.context) == EGL_TRUE;
}

LTRFramebuffer LTREGLDevice::framebuffer() {
  // An empty target has no device, and LTRGL::commandBuffer() refuses it.
  if (!state_->framebuffer) return {};
  return {this, state_->framebuffer, state_->width, state_->height};
}

int LTREGLDevice::largestTarget() {
  return state_->api == EGL_OPENGL_API && makeCurrent() ? largestSide() : 0;
}

int LTREGLDevice::largestViewport() {
  return state_->api == EGL_OPENGL_API && makeCurrent() ? largestViewportSide() : 0;
}

bool LTREGLDevice::resizeTarget(int width, int height, std::string* error) {
  State& s = *state_;
  // The same size keeps the target along with its pixels.
  if (width == s.width && height == s.height && s.framebuffer) return true;
  std::string reason;
  GLuint framebuffer = 0, colour = 0;
  bool made = false;
  if (width < 1 || height < 1)
    reason = "the target size must be at least 1 x 1 pixels";
  else if (s.api != EGL_OPENGL_API || !makeCurrent())
    reason = "no GL 3.3 core context";
  else
    made = makeFramebuffer(width, height, framebuffer, colour, reason);
  if (!made) {
    // The names are still 0 when the size or the context was refused; otherwise they belong to the
    // half-made target.
    if (framebuffer) glDeleteFramebuffers(1, &framebuffer);
    if (colour) glDeleteRenderbuffers(1, &colour);
    if (error) *error = reason;
    return false;
  }
  // The old target goes once the new one is complete, so for a moment both take up memory.
  glDeleteFramebuffers(1, &s.framebuffer);
  glDeleteRenderbuffers(1, &s.colour);
  s.framebuffer = framebuffer;
  s.colour = colour;
  s.width = width;
  s.height = height;
  return true;
}

LTRDrawable& LTREGLDevice::drawable() {
  return *state_->drawable;
}

int LTREGLDevice::presents() const {
  return state_->presents;
}

std::optional<LTRImage> LTREGLDevice::readPixels() {
  return LTRReadPixels(framebuffer());
}
