#include "render/gl.hpp"

#include <epoxy/gl.h>

#include <cassert>

#include "artwork/artwork.hpp"
#include "render/pipeline.hpp"

namespace {

constexpr std::uint64_t SegmentBytes = sizeof(LTRTrailSegment);

bool isTarget(const LTRFramebuffer& t) {
  return t.device && t.width > 0 && t.height > 0;
}

// Vertices per instance: the quad, or the quad with caps of 2 or 6 triangles.
int verticesFor(const LTRFrame& record) {
  if (record.look.x == 6.0f) return 42;
  if (record.look.x == 5.0f) return 18;
  return 6;
}

}  // namespace

LTRFramebuffer::Viewport LTRFramebuffer::viewport() const {
  if (pictureWidth <= 0 || pictureHeight <= 0) return {0, 0, width, height};
  // The shader puts the picture in the viewport's middle the same way.
  assert(viewportSide >= pictureWidth && viewportSide >= pictureHeight);
  return {-tileX - (viewportSide - pictureWidth) / 2, -tileY - (viewportSide - pictureHeight) / 2,
          viewportSide, viewportSide};
}

void LTRCommandBuffer::commit() {
  if (committed_) return;
  committed_ = true;
  auto pipeline = pipeline_.lock();
  if (!pipeline || !target.device || !target.device->makeCurrent()) return;
  pipeline->run(*this);
  if (present_) present_->present();
}

std::unique_ptr<LTRGL> LTRGL::initWithDevice(LTRGLDevice* device,
                                             const std::filesystem::path& shader) {
  if (!device || shader.empty() || !device->makeCurrent()) return nullptr;
  auto pipeline = LTRPipeline::initWithShader(*device, shader);
  if (!pipeline) return nullptr;
  std::unique_ptr<LTRGL> gl(new LTRGL());
  gl->device_ = device;
  gl->pipeline_ = std::move(pipeline);
  return gl;
}

LTRGL::~LTRGL() {
  if (!buffers_.empty() && device_->makeCurrent()) {
    for (auto& [serial, entry] : buffers_) {
      glDeleteTextures(1, &entry.points);
      glDeleteVertexArrays(1, &entry.vertexArray);
      glDeleteBuffers(1, &entry.buffer);
    }
  }
}

std::unique_ptr<LTRCommandBuffer> LTRGL::render(const LTRScene& scene,
                                                const LTRFramebuffer& target) {
  if (!scene.current.artwork) return nullptr;
  auto commands = commandBuffer(target);
  if (!commands) return nullptr;
  LTRRenderEncoder encoder(*commands);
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
  dropBuffersOfGoneArtworks(target);
  auto commands = std::make_unique<LTRCommandBuffer>();
  commands->target = target;
  commands->pipeline_ = pipeline_;
  return commands;
}

void LTRGL::draw(const std::shared_ptr<LTRArtwork>& artwork, LTRFrame frame,
                 LTRRenderEncoder& encoder, const LTRFramebuffer& texture, float weight) {
  if (!artwork || weight <= 0) return;
  const TrailBuffer* buffer = bufferFor(artwork, texture);
  if (!buffer) return;
  if (adjustFrame_) frame = adjustFrame_(frame);
  const bool tile = texture.pictureWidth > 0 && texture.pictureHeight > 0;
  frame.progress.x = static_cast<float>(tile ? texture.pictureWidth : texture.width);
  frame.progress.y = static_cast<float>(tile ? texture.pictureHeight : texture.height);
  frame.zoom.y = tile ? static_cast<float>(texture.tileX) : 0.0f;
  frame.zoom.z = tile ? static_cast<float>(texture.tileY) : 0.0f;
  frame.zoom.w = tile ? static_cast<float>(texture.viewportSide) : 0.0f;
  frame.look.z = weight;
  encoder.drawInstances(
      {frame, buffer->vertexArray, buffer->points, verticesFor(frame), buffer->instances, artwork});
}

// The artwork's buffer, made on its first draw. Empty when it cannot be made
// now (no segments, no context, GL out of memory); the next frame tries again.
const LTRGL::TrailBuffer* LTRGL::bufferFor(const std::shared_ptr<LTRArtwork>& artwork,
                                           const LTRFramebuffer& texture) {
  if (auto found = buffers_.find(artwork->serial()); found != buffers_.end())
    return &found->second;
  auto lines = artwork->lines();
  std::uint64_t instances = lines.size() / SegmentBytes;
  LTRGLDevice* device = texture.device ? texture.device : device_;
  if (instances == 0 || !device->makeCurrent()) return nullptr;

  for (int i = 0; i < 32 && glGetError() != GL_NO_ERROR; ++i) {
  }
  TrailBuffer entry;
  entry.artwork = artwork;
  entry.instances = instances;
  glGenVertexArrays(1, &entry.vertexArray);
  glBindVertexArray(entry.vertexArray);
  glGenBuffers(1, &entry.buffer);
  glBindBuffer(GL_ARRAY_BUFFER, entry.buffer);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(instances * SegmentBytes), lines.data(),
               GL_STATIC_DRAW);
  bool failed = glGetError() == GL_OUT_OF_MEMORY;
  if (!failed) {
    for (GLuint point = 0; point < 2; ++point) {
      glEnableVertexAttribArray(point);
      glVertexAttribPointer(point, 4, GL_FLOAT, GL_FALSE, SegmentBytes,
                            reinterpret_cast<const void*>(point * sizeof(LTRTrailPoint)));
      glVertexAttribDivisor(point, 1);
    }
  }
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  if (!failed) {
    glGenTextures(1, &entry.points);
    glBindTexture(GL_TEXTURE_BUFFER, entry.points);
    glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, entry.buffer);
    glBindTexture(GL_TEXTURE_BUFFER, 0);
    failed = glGetError() == GL_OUT_OF_MEMORY;
  }
  if (failed) {
    glDeleteTextures(1, &entry.points);
    glDeleteVertexArrays(1, &entry.vertexArray);
    glDeleteBuffers(1, &entry.buffer);
    return nullptr;
  }
  return &buffers_.emplace(artwork->serial(), std::move(entry)).first->second;
}

void LTRGL::dropBuffersOfGoneArtworks(const LTRFramebuffer& target) {
  bool current = false;
  for (auto it = buffers_.begin(); it != buffers_.end();) {
    if (!it->second.artwork.expired()) {
      ++it;
      continue;
    }
    if (!current && !(current = target.device->makeCurrent())) return;
    glDeleteTextures(1, &it->second.points);
    glDeleteVertexArrays(1, &it->second.vertexArray);
    glDeleteBuffers(1, &it->second.buffer);
    it = buffers_.erase(it);
  }
}
