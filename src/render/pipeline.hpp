#pragma once
// The GL side of the renderer: the trail program built from the shader file,
// the uniform buffer that carries the frame records, the trail buffers of the
// artworks drawn so far, and the execution of a recorded pass. Used by LTRGL
// and LTRCommandBuffer only.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

class LTRArtwork;
class LTRGLDevice;
class LTRCommandBuffer;

// Where a committed pass runs: GL's pipeline, or, for a renderer that only
// records, nowhere but the observer it was given.
class LTRPassRunner {
 public:
  virtual ~LTRPassRunner() = default;
  // Runs `pass`; false when it cannot be run now (it is then not presented).
  virtual bool run(const LTRCommandBuffer& pass) = 0;
};

// One attribute buffer, VAO and buffer texture per artwork: made at the first
// pass that draws it, deleted at the first pass after it is gone. Every call
// but the counts needs the context current.
class LTRTrailBuffers {
 public:
  struct Entry {
    std::weak_ptr<const LTRArtwork> artwork;  // tells when the buffers may go
    std::uint32_t vertexArray = 0;
    std::uint32_t buffer = 0;
    std::uint32_t points = 0;  // the buffer texture over the same segments
    std::uint64_t bytes = 0;   // of the segments
  };

  LTRTrailBuffers() = default;
  LTRTrailBuffers(const LTRTrailBuffers&) = delete;
  LTRTrailBuffers& operator=(const LTRTrailBuffers&) = delete;

  // The artwork's entry, made now when it has none. Null when it cannot be
  // made (no segments, GL out of memory); a later pass tries again.
  const Entry* bufferFor(const std::shared_ptr<const LTRArtwork>& artwork);
  // The artwork's entry, or null; makes nothing and needs no context.
  const Entry* find(const LTRArtwork& artwork) const;
  void dropBuffersOfGoneArtworks();
  void deleteAll();
  std::size_t size() const { return entries_.size(); }

 private:
  // By the artwork's serial number, which no later artwork repeats: a new
  // artwork at a freed address never picks up a dead artwork's buffer.
  std::map<std::uint64_t, Entry> entries_;
};

class LTRPipeline final : public LTRPassRunner {
 public:
  // Builds the program from the shader file on `device`, which is current.
  // Empty on failure, with the one line that says why on standard error.
  static std::shared_ptr<LTRPipeline> initWithShader(LTRGLDevice& device,
                                                     const std::filesystem::path& shader);
  ~LTRPipeline() override;

  // Makes the target's context current and runs `pass` there: the buffers of
  // artworks that are gone go, the pass's artworks get theirs, then the clear
  // and each draw added on top. An artwork whose buffer cannot be made is
  // left out of this pass.
  bool run(const LTRCommandBuffer& pass) override;

  const LTRTrailBuffers& buffers() const { return buffers_; }

  // The software renderer holds every triangle of a frame (its inputs, and
  // its place in each screen tile it covers) until the frame is drawn: over
  // 6 MiB for a long game in Rounded. The trails go in runs of about this
  // many triangles, each handed on to be drawn while the next is sorted, once
  // the one before it is drawn: at most two runs are held, and the drawing
  // overlaps the sorting, which one batch a frame never does. The runs keep
  // the order of the draws, so the picture is the same (tests change this to
  // show it).
  inline static std::uint64_t trianglesARun = 1024;

 private:
  LTRPipeline() = default;
  void pointAt(const LTRTrailBuffers::Entry& buffer, std::uint64_t first) const;

  LTRGLDevice* device_ = nullptr;
  std::uint32_t program_ = 0;
  std::uint32_t uniformBuffer_ = 0;
  std::uint32_t recordStride_ = 0;  // bytes between records, a multiple of the UBO alignment
  bool runs_ = false;               // trails may be drawn in runs of segments (see pipeline.cpp)
  LTRTrailBuffers buffers_;
  // Reused by every pass: its records in one upload, and its draws' buffers.
  std::vector<std::uint8_t> staging_;
  std::vector<const LTRTrailBuffers::Entry*> drawn_;
};
