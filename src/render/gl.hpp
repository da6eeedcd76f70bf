#pragma once
// The trail renderer over OpenGL 3.3 core (through libepoxy). It compiles
// Trails.glsl once, keeps one instanced attribute buffer (and VAO) per
// artwork for as long as the artwork lives, and records one pass per frame:
// clear to a near-black blue, then the outgoing artwork at 1 - mix and the
// current one at mix, each one instanced draw with its 112-byte frame record.
// A recorded pass runs on the GL context only when it is committed.
//
// Contract used by the view's logic (src/saver); the render layer may add to
// it but keeps these names and meanings:
//   LTRGLDevice       a GL 3.3 core context that can be made current
//   LTRTexture        a render target: framebuffer, size in pixels, device
//   LTRDrawable       what a surface hands out per frame: a target + present()
//   LTRCommandBuffer  a recorded pass: presentDrawable(), commit()
//   LTRGL             initWithDevice(), render(), renderArtwork(), draw(), adjustFrame

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "artwork/frame.hpp"

class LTRArtwork;
class LTRPlayer;

// A GL context (3.3 core) owned elsewhere: a window's, or a headless EGL one.
class LTRGLDevice {
 public:
  virtual ~LTRGLDevice() = default;
  // Makes the context current on this thread; false when it cannot be.
  virtual bool makeCurrent() = 0;
};

// A render target: the framebuffer object to draw into and its size.
struct LTRTexture {
  LTRGLDevice* device = nullptr;
  std::uint32_t framebuffer = 0;  // GL name; 0 is the default framebuffer
  int width = 0;                  // pixels
  int height = 0;                 // pixels
};

// One frame's target, handed out by a surface; present() shows it.
class LTRDrawable {
 public:
  virtual ~LTRDrawable() = default;
  virtual LTRTexture texture() const = 0;
  virtual void present() = 0;
};

class LTRCommandBuffer;
class LTRGL;

// A recorded render pass. Nothing reaches GL until commit(); tests read what
// was recorded.
class LTRCommandBuffer {
 public:
  struct Draw {
    LTRFrame record;               // as it reaches the shader
    std::uint32_t vertexArray = 0; // the artwork's VAO
    int vertexCount = 0;           // per instance: 6, 18 or 42
    std::uint64_t instanceCount = 0;
  };

  LTRTexture target;
  LTRFloat4 clearColor{0.012f, 0.02f, 0.035f, 1.0f};
  std::vector<Draw> draws;

  // Shows `drawable` once the pass has run (at commit).
  void presentDrawable(LTRDrawable& drawable) { present_ = &drawable; }
  // Runs the pass on the target's GL context, then presents.
  void commit();

 private:
  friend class LTRGL;
  LTRDrawable* present_ = nullptr;
  std::uint32_t program_ = 0;
  std::uint32_t uniformBuffer_ = 0;
};

class LTRGL {
 public:
  // Compiles the shader at `shader` on `device` (made current). Empty when
  // either is missing, or the shader or pipeline cannot be built; the last
  // two log one line on standard error.
  static std::shared_ptr<LTRGL> initWithDevice(LTRGLDevice* device,
                                               const std::filesystem::path& shader);
  ~LTRGL();

  // The player's current state: the outgoing artwork (while a cross-fade
  // runs) at 1 - mix, then the current one at mix. Empty without a player,
  // a current artwork or a target.
  std::unique_ptr<LTRCommandBuffer> render(const LTRPlayer* player, const LTRTexture& target);
  std::unique_ptr<LTRCommandBuffer> renderArtwork(const std::shared_ptr<LTRArtwork>& artwork,
                                                  const LTRFrame& frame, const LTRTexture& target,
                                                  const LTRPlayer* transition = nullptr);
  using AdjustFrame = std::function<LTRFrame(LTRFrame)>;
  const AdjustFrame& adjustFrame() const { return adjustFrame_; }
  void setAdjustFrame(AdjustFrame hook) { adjustFrame_ = std::move(hook); }

 private:
  AdjustFrame adjustFrame_;
};
