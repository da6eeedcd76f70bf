#pragma once
// The trail renderer over OpenGL 3.3 core (through libepoxy). It compiles
// Trails.glsl once, keeps one instanced attribute buffer (and VAO) per
// artwork for as long as the artwork lives, and records one pass per frame:
// clear to a near-black blue, then the outgoing artwork at 1 - mix and the
// current one at mix, each one instanced draw with its 112-byte frame record.
// A recorded pass is plain data (records, counts, artworks); it reaches GL
// only when it is committed. A renderer made for recording only records the
// same passes without any GL context, and its commits run nothing.
//
// Contract used by the view's logic (src/saver); the render layer may add to
// it but keeps these names and meanings:
//   LTRGLDevice       a GL 3.3 core context that can be made current
//   LTRFramebuffer    a render target: framebuffer, size in pixels, device
//   LTRDrawable       what a surface hands out per frame: a target + present()
//   LTRCommandBuffer  a recorded pass: presentDrawable(), commit()
//   LTRGL             initWithDevice(), render(), renderArtwork(), draw(), adjustFrame;
//                     initForRecording() for logic that draws, checked without GL
//
// Step by step, one frame:
//   auto commands = gl->render(player.scene(), drawable.framebuffer());  // records only
//   if (commands) { commands->presentDrawable(drawable); commands->commit(); }
//
// Everything runs on the thread that owns the GL context. Recording makes no GL
// call. A commit makes the target's device current, deletes the buffers of
// artworks that are gone, makes the buffer of an artwork drawn for the first
// time, then runs the pass.
//
// The shader file is GLSL 330 core. It is compiled twice, once with
// `#define TRAIL_VERTEX` and once with `#define TRAIL_FRAGMENT` inserted after
// its `#version` line; the renderer appends each stage's main():
//   vertex:    vec4 trailVertex();   main() { gl_Position = trailVertex(); }
//   fragment:  vec4 trailLight();    main() { <colour output 0> = trailLight(); }
// so a shader lacking either function fails to link. Per instance the segment
// arrives as `layout(location = 0) in vec4` p0 and `location = 1` p1 (one
// attribute buffer, 32 bytes a record, divisor 1); the frame record is the
// std140 uniform block `TrailFrame` at binding 1 with the seven vec4 rows of
// LTRFrame in order. The same buffer is also the buffer texture
// `trailPoints` (RGBA32F on unit 0, two texels a segment), through which a
// segment sees its neighbours.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "artwork/frame.hpp"
#include "artwork/scene.hpp"

// The near-black blue behind every picture: each pass clears to it, and the
// window shows it wherever no pass has drawn yet.
inline constexpr LTRFloat4 LTRBackground{0.012f, 0.02f, 0.035f, 1.0f};

class LTRArtwork;
class LTRPassRunner;
class LTRPipeline;

// A GL context (3.3 core) owned elsewhere: a window's, or a headless EGL one.
class LTRGLDevice {
 public:
  virtual ~LTRGLDevice() = default;
  // Makes the context current on this thread; false when it cannot be.
  virtual bool makeCurrent() = 0;
};

// A render target: the framebuffer object to draw into and its size. A target
// without a device or with an empty size is no target.
struct LTRFramebuffer {
  LTRGLDevice* device = nullptr;
  std::uint32_t framebuffer = 0;  // GL name; 0 is the default framebuffer
  int width = 0;                  // pixels
  int height = 0;                 // pixels
  // A target may hold one part (a tile) of a picture of any size: the
  // picture's size, the tile's lower-left corner in it (pixels, rows counted
  // from the bottom as GL does), and the side of the square viewport that
  // holds the whole picture in its middle (a power of two, at least the
  // picture's sides, at most GL's viewport limit). A picture size of 0: the
  // target is the picture, drawn through a viewport of its own size.
  int pictureWidth = 0;
  int pictureHeight = 0;
  int tileX = 0;
  int tileY = 0;
  int viewportSide = 0;

  struct Viewport {
    int x, y, width, height;  // pixels
  };
  // The viewport that a pass over this target draws through.
  Viewport viewport() const;
};

// One frame's target, handed out by a surface; present() shows it.
class LTRDrawable {
 public:
  virtual ~LTRDrawable() = default;
  virtual LTRFramebuffer framebuffer() const = 0;
  virtual void present() = 0;
};

class LTRCommandBuffer;
class LTRGL;

// A recorded render pass. Nothing reaches GL until commit(); tests read what
// was recorded.
class LTRCommandBuffer {
 public:
  struct Draw {
    LTRFrame record;                  // as it reaches the shader
    int vertexCount = 0;              // per instance: 6, 18 or 42
    std::uint64_t instanceCount = 0;  // one instance a trail segment
    // Whose segments are drawn; kept alive until the pass is gone.
    std::shared_ptr<const LTRArtwork> artwork;
  };

  LTRFramebuffer target;
  LTRFloat4 clearColor = LTRBackground;
  std::vector<Draw> draws;

  // Shows `drawable` once the pass has run (at commit).
  void presentDrawable(LTRDrawable& drawable) { present_ = &drawable; }
  // Runs the pass on the target's GL context, then presents. Runs once: a
  // second commit, or one after the renderer is gone, does nothing; nor does
  // one whose context cannot be made current. A recording-only renderer's
  // pass runs nothing: it is handed to the renderer's observer, then presents.
  void commit();

 private:
  friend class LTRGL;
  LTRDrawable* present_ = nullptr;
  std::weak_ptr<LTRPassRunner> runner_;
  bool committed_ = false;
};

// Records the draws of one pass into its command buffer.
class LTRRenderEncoder {
 public:
  explicit LTRRenderEncoder(LTRCommandBuffer& commands) : commands_(&commands) {}
  void drawInstances(LTRCommandBuffer::Draw draw) { commands_->draws.push_back(std::move(draw)); }

 private:
  LTRCommandBuffer* commands_;
};

class LTRGL {
 public:
  // Compiles the shader at `shader` on `device` (made current), which must
  // outlive the renderer. Empty when either is missing, the device cannot be
  // made current, or the shader or pipeline cannot be built (also for a
  // context below OpenGL 3.3); the last two log one line on standard error.
  static std::unique_ptr<LTRGL> initWithDevice(LTRGLDevice* device,
                                               const std::filesystem::path& shader);
  // A renderer without a device or shader that records the same passes and
  // makes no GL call: a commit hands its pass to `committed` (when given)
  // and presents. For checking what logic draws where no GL context is.
  using PassObserver = std::function<void(const LTRCommandBuffer&)>;
  static std::unique_ptr<LTRGL> initForRecording(PassObserver committed = {});
  ~LTRGL();
  LTRGL(const LTRGL&) = delete;
  LTRGL& operator=(const LTRGL&) = delete;

  // The scene as it is given: its outgoing artwork, then its current one,
  // each at its frame and weight. Empty without a current artwork or a target.
  std::unique_ptr<LTRCommandBuffer> render(const LTRScene& scene, const LTRFramebuffer& target);
  // One frame of `artwork` at `frame`, at weight 1. Empty without an artwork
  // or a target.
  std::unique_ptr<LTRCommandBuffer> renderArtwork(const std::shared_ptr<LTRArtwork>& artwork,
                                                  const LTRFrame& frame,
                                                  const LTRFramebuffer& target);

  // An empty pass that clears `target`; empty when there is no target.
  std::unique_ptr<LTRCommandBuffer> commandBuffer(const LTRFramebuffer& target);
  // Records one instanced draw of `artwork` at `weight` (nothing when the
  // weight is 0 or below, or the artwork has no segments). The hook sees
  // `frame` first; then the picture's size, the tile and the weight are
  // written. An artwork whose buffer cannot be made when the pass is
  // committed is left out of that pass only.
  void draw(const std::shared_ptr<LTRArtwork>& artwork, LTRFrame frame, LTRRenderEncoder& encoder,
            const LTRFramebuffer& target, float weight);

  using AdjustFrame = std::function<LTRFrame(LTRFrame)>;
  const AdjustFrame& adjustFrame() const { return adjustFrame_; }
  void setAdjustFrame(AdjustFrame hook) { adjustFrame_ = std::move(hook); }

  // Artworks that hold a buffer now (the buffers of artworks that are gone
  // go at the next committed pass); always 0 for a recording-only renderer.
  std::size_t bufferCount() const;
  // The VAO over `artwork`'s segments; 0 before its first committed pass.
  std::uint32_t vertexArrayOf(const LTRArtwork& artwork) const;

 private:
  LTRGL() = default;

  std::shared_ptr<LTRPassRunner> runner_;  // runs committed passes
  LTRPipeline* pipeline_ = nullptr;        // runner_ when it is GL's; else none
  AdjustFrame adjustFrame_;
};
