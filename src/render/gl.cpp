/*
 * Records a scene as plain draw data and hands it to a runner at commit. render() makes a command
 * buffer for the target and lets draw() add the outgoing and then the current artwork; commit()
 * passes the result to the GL pipeline or to a Recorder, whichever the renderer was made with. The
 * command buffer holds its runner weakly, so it may outlive the renderer.
 */
#include "render/gl.hpp"

#include <cassert>

#include "artwork/artwork.hpp"
#include "render/pipeline.hpp"

namespace {

bool isTarget(const LTRFramebuffer& t) {
  // Framebuffer 0 is accepted, as it is GL's default framebuffer.
  return t.device && t.width > 0 && t.height > 0;
}

// Vertices per instance: the quad, or the quad with caps of 2 or 6 triangles.
int verticesFor(const LTRFrame& record) {
  // The quad takes 6 vertices; two caps of 6 triangles add 2 * 6 * 3 = 36, two caps of 2 add 12.
  // Other values of look.x get the plain quad.
  if (record.look.x == 6.0f) return 42;
  if (record.look.x == 5.0f) return 18;
  return 6;
}

// The runner of a renderer that only records: no GL, only the observer.
class Recorder final : public LTRPassRunner {
 public:
  explicit Recorder(LTRGL::PassObserver committed) : committed_(std::move(committed)) {}
  bool run(const LTRCommandBuffer& pass) override {
    if (committed_) committed_(pass);
    // Counts as having run, so commit() goes on to present.
    return true;
  }

 private:
  LTRGL::PassObserver committed_;
};

}  // namespace

LTRFramebuffer::Viewport LTRFramebuffer::viewport() const {
  if (pictureWidth <= 0 || pictureHeight <= 0) return {0, 0, width, height};
  // The shader puts the picture in the viewport's middle the same way.
  assert(viewportSide >= pictureWidth && viewportSide >= pictureHeight);
  // A 3000 x 2000 picture in a 4096 viewport has margins of 548 and 1048; the tile at (1024, 0)
  // gets x = -1024 - 548 = -1572 and y = -1048.
  return {-tileX - (viewportSide - pictureWidth) / 2, -tileY - (viewportSide - pictureHeight) / 2,
          viewportSide, viewportSide};
}

void LTRCommandBuffer::commit() {
  if (committed_) return;
  // Set before running, so a failed pass is not tried again and a commit from within the observer
  // does nothing.
  committed_ = true;
  auto runner = runner_.lock();
  if (!runner || !runner->run(*this)) return;
  if (present_) present_->present();
}

std::unique_ptr<LTRGL> LTRGL::initWithDevice(LTRGLDevice* device,
                                             const std::filesystem::path& shader) {
  if (!device || shader.empty() || !device->makeCurrent()) return nullptr;
  auto pipeline = LTRPipeline::initWithShader(*device, shader);
  if (!pipeline) return nullptr;
  std::unique_ptr<LTRGL> gl(new LTRGL());
  // A plain pointer beside the owning runner_, taken before the move empties pipeline.
  gl->pipeline_ = pipeline.get();
  gl->runner_ = std::move(pipeline);
  return gl;
}

std::unique_ptr<LTRGL> LTRGL::initForRecording(PassObserver committed) {
  std::unique_ptr<LTRGL> gl(new LTRGL());
  gl->runner_ = std::make_shared<Recorder>(std::move(committed));
  return gl;
}

LTRGL::~LTRGL() = default;

std::size_t LTRGL::bufferCount() const {
  return pipeline_ ? pipeline_->buffers().size() : 0;
}

std::uint32_t LTRGL::vertexArrayOf(const LTRArtwork& artwork) const {
  const LTRTrailBuffers::Entry* entry = pipeline_ ? pipeline_->buffers().find(artwork) : nullptr;
  return entry ? entry->vertexArray : 0;
}

std::unique_ptr<LTRCommandBuffer> LTRGL::render(const LTRScene& scene,
                                                const LTRFramebuffer& target) {
  if (!scene.current.artwork) return nullptr;
  auto commands = commandBuffer(target);
  if (!commands) return nullptr;
  LTRRenderEncoder encoder(*commands);
  // The outgoing artwork is recorded first and so lies beneath; draw() passes over it when there
  // is none.
  for (const LTRShown* shown : {&scene.outgoing, &scene.current})
    draw(shown->artwork, shown->frame, encoder, target, shown->weight);
  return commands;
}

std::unique_ptr<LTRCommandBuffer> LTRGL::renderArtwork(const std::shared_ptr<LTRArtwork>& artwork,
                                                       const LTRFrame& frame,
                                                       const LTRFramebuffer& target) {
  return render(LTRScene{{}, {artwork, frame, 1.0f}}, target);
}

std::unique_ptr<LTRCommandBuffer> LTRGL::commandBuffer(const LTRFramebuffer& target) {
  if (!isTarget(target)) return nullptr;
  auto commands = std::make_unique<LTRCommandBuffer>();
  commands->target = target;
  commands->runner_ = runner_;
  return commands;
}

void LTRGL::draw(const std::shared_ptr<LTRArtwork>& artwork, LTRFrame frame,
                 LTRRenderEncoder& encoder, const LTRFramebuffer& target, float weight) {
  if (!artwork || weight <= 0) return;
  const std::uint64_t instances = artwork->segments().size();
  if (instances == 0) return;
  // The hook runs before the rows below are written, so it cannot change size, tile or weight, but
  // its look.x does decide the vertex count.
  if (adjustFrame_) frame = adjustFrame_(frame);
  const bool tile = target.pictureWidth > 0 && target.pictureHeight > 0;
  frame.progress.x = static_cast<float>(tile ? target.pictureWidth : target.width);
  frame.progress.y = static_cast<float>(tile ? target.pictureHeight : target.height);
  frame.zoom.y = tile ? static_cast<float>(target.tileX) : 0.0f;
  frame.zoom.z = tile ? static_cast<float>(target.tileY) : 0.0f;
  frame.zoom.w = tile ? static_cast<float>(target.viewportSide) : 0.0f;
  frame.look.z = weight;
  encoder.drawInstances({frame, verticesFor(frame), instances, artwork});
}
