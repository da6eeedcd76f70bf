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
//   LTRFramebuffer        a render target: framebuffer, size in pixels, device
//   LTRDrawable       what a surface hands out per frame: a target + present()
//   LTRCommandBuffer  a recorded pass: presentDrawable(), commit()
//   LTRGL             initWithDevice(), render(), renderArtwork(), draw(), adjustFrame
//
// Step by step, one frame:
//   auto commands = gl->render(player.scene(), drawable.framebuffer());  // records only
//   if (commands) { commands->presentDrawable(drawable); commands->commit(); }
//
// Everything runs on the thread that owns the GL context. Recording touches GL
// only to make an artwork's buffer on its first draw and to delete the buffers
// of artworks that are gone; for both it makes the target's device current.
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
#include <map>
#include <memory>
#include <vector>

#include "artwork/frame.hpp"
#include "artwork/scene.hpp"

// The near-black blue behind every picture: each pass clears to it, and the
// window shows it wherever no pass has drawn yet.
inline constexpr LTRFloat4 LTRBackground{0.012f, 0.02f, 0.035f, 1.0f};

class LTRArtwork;
struct LTRPipeline;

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
    LTRFrame record;                // as it reaches the shader
    std::uint32_t vertexArray = 0;  // the artwork's VAO
    std::uint32_t points = 0;       // the buffer texture over the same segments
    int vertexCount = 0;            // per instance: 6, 18 or 42
    std::uint64_t instanceCount = 0;
    // Keeps the artwork, and so its VAO, alive until the pass is gone.
    std::shared_ptr<const LTRArtwork> artwork;
  };

  LTRFramebuffer target;
  LTRFloat4 clearColor = LTRBackground;
  std::vector<Draw> draws;

  // Shows `drawable` once the pass has run (at commit).
  void presentDrawable(LTRDrawable& drawable) { present_ = &drawable; }
  // Runs the pass on the target's GL context, then presents. Runs once: a
  // second commit, or one after the renderer is gone, does nothing.
  void commit();

 private:
  friend class LTRGL;
  LTRDrawable* present_ = nullptr;
  std::weak_ptr<LTRPipeline> pipeline_;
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
  // weight is 0 or below, or its buffer cannot be made this frame). The hook
  // sees `frame` first; then the picture's size, the tile and the weight are
  // written.
  void draw(const std::shared_ptr<LTRArtwork>& artwork, LTRFrame frame, LTRRenderEncoder& encoder,
            const LTRFramebuffer& texture, float weight);

  using AdjustFrame = std::function<LTRFrame(LTRFrame)>;
  const AdjustFrame& adjustFrame() const { return adjustFrame_; }
  void setAdjustFrame(AdjustFrame hook) { adjustFrame_ = std::move(hook); }

  // Artworks that hold a buffer now (entries of artworks that are gone are
  // dropped at the next pass).
  std::size_t bufferCount() const { return buffers_.size(); }

 private:
  struct TrailBuffer {
    std::weak_ptr<const LTRArtwork> artwork;  // tells when the buffer may go
    std::uint32_t vertexArray = 0;
    std::uint32_t buffer = 0;
    std::uint32_t points = 0;
    std::uint64_t instances = 0;
  };
  // By the artwork's serial number, which no later artwork repeats: a new
  // artwork at a freed address never picks up a dead artwork's buffer.
  using Buffers = std::map<std::uint64_t, TrailBuffer>;

  LTRGL() = default;
  const TrailBuffer* bufferFor(const std::shared_ptr<LTRArtwork>& artwork,
                               const LTRFramebuffer& texture);
  void dropBuffersOfGoneArtworks(const LTRFramebuffer& target);

  LTRGLDevice* device_ = nullptr;
  std::shared_ptr<LTRPipeline> pipeline_;
  Buffers buffers_;
  AdjustFrame adjustFrame_;
};
