/*
 * Draws the light trails of artworks with OpenGL. Setup reads one shader file, compiles it twice
 * with a different #define and main() for each stage, links the program and asks the context for
 * its alignment limits. A pass then finds or makes the buffers of its artworks, clears the target,
 * uploads all frame records at once and adds each draw on top in runs of limited size. Buffers are
 * cached by artwork serial and shared by later passes, and all GL work relies on the device's
 * context being current.
 */
#include "render/pipeline.hpp"

#include <epoxy/gl.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>

#include "artwork/artwork.hpp"
#include "base/files.hpp"
#include "base/utf8.hpp"
#include "render/gl.hpp"

namespace {

constexpr std::uint64_t MaxShaderBytes = 1 << 20;
constexpr std::uint64_t SegmentBytes = sizeof(LTRTrailSegment);
// The program's uniform block and each draw's buffer range must name this same binding point, or
// the shader would not see its record.
constexpr GLuint FrameBinding = 1;
constexpr std::uint32_t RecordBytes = sizeof(LTRFrame);

// Declares a function the shader file has to define. This text is appended after the file, so the
// file itself must not contain a main().
constexpr const char* VertexMain =
    "vec4 trailVertex();\n"
    "void main() { gl_Position = trailVertex(); }\n";
constexpr const char* FragmentMain =
    "vec4 trailLight();\n"
    "layout(location = 0) out vec4 trailColour;\n"
    "void main() { trailColour = trailLight(); }\n";

// "Lumitrace <what>: <detail>" on one line of standard error.
void logFailure(const char* what, std::string_view detail) {
  std::string line = std::string("Lumitrace ") + what + ": ";
  // A blank is only remembered here and written before the next visible character. A run such as
  // "a \n\n b" becomes "a b", and trailing blanks vanish, which keeps a compiler log of many lines
  // on one.
  bool space = false;
  for (char c : detail) {
    bool blank = c == '\n' || c == '\r' || c == '\t' || c == ' ';
    if (blank) {
      space = true;
      continue;
    }
    if (space && line.back() != ' ') line += ' ';
    space = false;
    line += c;
  }
  line += '\n';
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

// UTF-8 without a NUL byte, which would end the text GL is given.
bool isUTF8Text(std::string_view s) {
  return s.find('\0') == std::string_view::npos && ltr::isUTF8(s);
}

// The shader file as text, or the reason it cannot be had.
std::optional<std::string> readShader(const std::filesystem::path& path, std::string& error) {
  std::error_code ec;
  auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) {
    error = path.string() + ": no such file";
    return std::nullopt;
  }
  if (!std::filesystem::is_regular_file(status)) {
    error = path.string() + ": not a regular file";
    return std::nullopt;
  }
  // One byte more than the limit is asked for, so a file of exactly 1048576 bytes passes while a
  // longer one is told apart by its size.
  auto bytes = ltr::readFile(path, MaxShaderBytes + 1);
  if (!bytes) {
    error = path.string() + ": cannot be read";
    return std::nullopt;
  }
  if (bytes->size() > MaxShaderBytes) {
    error = path.string() + ": larger than 1 MiB";
    return std::nullopt;
  }
  std::string text(bytes->begin(), bytes->end());
  if (!isUTF8Text(text)) {
    error = path.string() + ": not UTF-8 text";
    return std::nullopt;
  }
  return text;
}

// The file's #version line (or 330 core), the stage's #define, the file with
// its own line numbers, then the stage's main().
std::string stageSource(const std::string& text, const char* stage, const char* mainText) {
  std::string version = "#version 330 core\n";
  std::string_view rest = text;
  int firstLine = 1;
  if (rest.starts_with("#version")) {
    auto end = rest.find('\n');
    version = std::string(rest.substr(0, end)) + "\n";
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    firstLine = 2;
  }
  std::string source = version + "#define " + stage + "\n#line " + std::to_string(firstLine) + "\n";
  source.append(rest);
  // Ends a last line that has no newline, which could otherwise swallow the start of the appended
  // main().
  source += "\n";
  source += mainText;
  return source;
}

// The info log of a shader or program, read with the matching pair of calls.
std::string infoLog(GLuint object, PFNGLGETSHADERIVPROC parameter, PFNGLGETSHADERINFOLOGPROC log) {
  GLint length = 0;
  parameter(object, GL_INFO_LOG_LENGTH, &length);
  // GL's length counts the closing NUL and is 0 when there is no log. At least one byte is kept,
  // so the empty case gives an empty string, and the resize below cuts the text at its NUL.
  std::string text(std::max(length, 1), '\0');
  log(object, length, nullptr, text.data());
  text.resize(std::strlen(text.c_str()));
  return text;
}

// A compiled stage, or 0 with the compiler's log in `error`.
GLuint compileStage(GLenum kind, const std::string& source, const char* name, std::string& error) {
  GLuint shader = glCreateShader(kind);
  const char* text = source.c_str();
  auto length = static_cast<GLint>(source.size());
  glShaderSource(shader, 1, &text, &length);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok == GL_TRUE) return shader;
  std::string log = infoLog(shader, glGetShaderiv, glGetShaderInfoLog);
  error = std::string(name) + " stage: " + (log.empty() ? "does not compile" : log);
  glDeleteShader(shader);
  return 0;
}

// The linked program, or 0 with the linker's log in `error`.
GLuint linkProgram(GLuint vertex, GLuint fragment, std::string& error) {
  GLuint program = glCreateProgram();
  glAttachShader(program, vertex);
  glAttachShader(program, fragment);
  glLinkProgram(program);
  // A deleted shader lives on while it is attached. Detaching lets the caller's glDeleteShader
  // free both stages at once.
  glDetachShader(program, vertex);
  glDetachShader(program, fragment);
  GLint ok = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok == GL_TRUE) return program;
  std::string log = infoLog(program, glGetProgramiv, glGetProgramInfoLog);
  error = log.empty() ? "the program does not link" : log;
  glDeleteProgram(program);
  return 0;
}

// GL ignores the name 0 in these calls, so an entry that was only partly made can be passed as
// well.
void deleteEntry(const LTRTrailBuffers::Entry& entry) {
  glDeleteTextures(1, &entry.points);
  glDeleteVertexArrays(1, &entry.vertexArray);
  glDeleteBuffers(1, &entry.buffer);
}

std::string contextDescription() {
  int version = epoxy_gl_version();
  // epoxy gives ten times the major version plus the minor: 33 reads as 3.3.
  return std::string(epoxy_is_desktop_gl() ? "OpenGL " : "OpenGL ES ") +
         std::to_string(version / 10) + "." + std::to_string(version % 10);
}

}  // namespace

// The file and the GL version are checked before any GL object is made, so those early returns
// have nothing to delete; the later ones delete what exists by then.
std::shared_ptr<LTRPipeline> LTRPipeline::initWithShader(LTRGLDevice& device,
                                                         const std::filesystem::path& shader) {
  std::string error;
  auto text = readShader(shader, error);
  if (!text) {
    logFailure("shader unavailable", error);
    return nullptr;
  }
  // Anything below 3.3 lacks what the pass needs; calling it would abort.
  if (!epoxy_is_desktop_gl() || epoxy_gl_version() < 33) {
    logFailure("pipeline unavailable",
               "OpenGL 3.3 core is required; the context offers " + contextDescription());
    return nullptr;
  }
  GLuint vertex = compileStage(GL_VERTEX_SHADER, stageSource(*text, "TRAIL_VERTEX", VertexMain),
                               "vertex", error);
  // Not compiled when the vertex stage failed, so `error` still holds the first failure.
  GLuint fragment =
      vertex ? compileStage(GL_FRAGMENT_SHADER, stageSource(*text, "TRAIL_FRAGMENT", FragmentMain),
                            "fragment", error)
             : 0;
  if (!vertex || !fragment) {
    // One of the two stages is 0 here and the fragment always is, so only the vertex shader can
    // need deleting, and GL ignores a 0.
    glDeleteShader(vertex);
    logFailure("shader unavailable", error);
    return nullptr;
  }
  GLuint program = linkProgram(vertex, fragment, error);
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  // The GL compiler keeps its library of built-in functions (several MiB
  // with Mesa) for the next compile until told; this is the only one.
  if (epoxy_gl_version() >= 41 || epoxy_has_gl_extension("GL_ARB_ES2_compatibility"))
    glReleaseShaderCompiler();
  if (!program) {
    logFailure("pipeline unavailable", error);
    return nullptr;
  }

  std::shared_ptr<LTRPipeline> pipeline(new LTRPipeline());
  // Kept as a plain pointer that the destructor uses, so the device must outlive the pipeline.
  pipeline->device_ = &device;
  pipeline->program_ = program;
  GLuint block = glGetUniformBlockIndex(program, "TrailFrame");
  if (block != GL_INVALID_INDEX) glUniformBlockBinding(program, block, FrameBinding);
  GLint points = glGetUniformLocation(program, "trailPoints");
  // The location is -1 when the linked program does not use the sampler. glUniform1i writes to the
  // program in use, hence the brief glUseProgram; 0 is the texture unit that run() binds the
  // points to.
  if (points >= 0) {
    glUseProgram(program);
    glUniform1i(points, 0);
    glUseProgram(0);
  }
  GLint alignment = 16;
  glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &alignment);
  auto align = static_cast<std::uint32_t>(std::max(alignment, 1));
  // Rounds up to the next multiple of the alignment, as GL demands of each bound range's offset.
  // With an alignment of 256, a record of 300 bytes would give (300 + 255) / 256 * 256 = 512.
  pipeline->recordStride_ = (RecordBytes + align - 1) / align * align;
  // Runs need a buffer texture that starts at a run's first segment.
  GLint textureAlignment = 0;
  if (epoxy_gl_version() >= 43 || epoxy_has_gl_extension("GL_ARB_texture_buffer_range"))
    glGetIntegerv(GL_TEXTURE_BUFFER_OFFSET_ALIGNMENT, &textureAlignment);
  // The alignment stays 0 when ranges are not supported, which turns runs off and guards the
  // remainder. Any segment may start a run, so the segment size itself must be a multiple: 32
  // bytes would suit an alignment of 16 but not 64.
  pipeline->runs_ = textureAlignment > 0 && SegmentBytes % textureAlignment == 0;
  glGenBuffers(1, &pipeline->uniformBuffer_);
  return pipeline;
}

LTRPipeline::~LTRPipeline() {
  // Object names mean something only in their own context. If it cannot be made current, nothing
  // is deleted.
  if (!device_ || !device_->makeCurrent()) return;
  buffers_.deleteAll();
  glDeleteBuffers(1, &uniformBuffer_);
  glDeleteProgram(program_);
}

bool LTRPipeline::run(const LTRCommandBuffer& pass) {
  const LTRFramebuffer& target = pass.target;
  if (!target.device || !target.device->makeCurrent()) return false;
  buffers_.dropBuffersOfGoneArtworks();
  // drawn_ runs parallel to pass.draws, with null holding the place of a draw that is left out.
  // Its pointers lead into a std::map, which does not move entries as others are added, and gone
  // artworks were dropped before any pointer was taken.
  drawn_.clear();
  for (const auto& draw : pass.draws)
    drawn_.push_back(draw.artwork ? buffers_.bufferFor(draw.artwork) : nullptr);

  glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
  const LTRFramebuffer::Viewport viewport = target.viewport();
  glViewport(viewport.x, viewport.y, viewport.width, viewport.height);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  // The scissor test and the colour mask limit glClear too, so both are reset before it.
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_CULL_FACE);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  const LTRFloat4& c = pass.clearColor;
  glClearColor(c.x, c.y, c.z, c.w);
  glClear(GL_COLOR_BUFFER_BIT);
  if (pass.draws.empty()) return true;

  // All records of the pass in one upload; each draw binds its own range.
  staging_.assign(pass.draws.size() * recordStride_, 0);
  for (std::size_t i = 0; i < pass.draws.size(); ++i)
    std::memcpy(staging_.data() + i * recordStride_, &pass.draws[i].record, RecordBytes);
  glBindBuffer(GL_UNIFORM_BUFFER, uniformBuffer_);
  glBufferData(GL_UNIFORM_BUFFER, static_cast<GLsizeiptr>(staging_.size()), staging_.data(),
               GL_STREAM_DRAW);

  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  // Source and destination are both taken whole, so light adds up: 0.2 drawn over 0.5 gives 0.7.
  glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ONE);
  glUseProgram(program_);
  std::uint64_t pending = 0;  // triangles since the last run was handed on
  GLsync handedOn = nullptr;  // the end of the run being drawn
  for (std::size_t i = 0; i < pass.draws.size(); ++i) {
    const LTRTrailBuffers::Entry* buffer = drawn_[i];
    if (!buffer) continue;
    const auto& draw = pass.draws[i];
    glBindBufferRange(GL_UNIFORM_BUFFER, FrameBinding, uniformBuffer_,
                      static_cast<GLintptr>(i * recordStride_), RecordBytes);
    glBindVertexArray(buffer->vertexArray);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_BUFFER, buffer->points);
    // The draw call takes its count as a signed GLsizei.
    const std::uint64_t instances = std::min<std::uint64_t>(draw.instanceCount, INT_MAX);
    // At least 1, because the run length is found by dividing by it.
    const std::uint64_t triangles = std::max(draw.vertexCount / 3, 1);
    // With the limit at 1024, 6 vertices are 2 triangles and a run has 512 instances. An instance
    // larger than the limit still goes alone, and without runs the whole draw is one.
    const std::uint64_t run =
        runs_ ? std::max<std::uint64_t>(trianglesARun / triangles, 1) : instances;
    const auto segments = draw.artwork->segments();
    for (std::uint64_t first = 0, count = 0; first < instances; first += count) {
      count = std::min(run, instances - first);
      // A trail's first segment looks at the one before it, which may lend it
      // its triangles (the shader's own count starts at each run): a run
      // starts anywhere else.
      const std::uint64_t next = first + count;
      // Here p0.y == 0 marks a trail's first segment. If a run of 512 would end just before such a
      // segment, it takes 513 and the next run starts one later. One step is enough: the segment
      // before the new start then has p0.y == 0, so the same test would fail. The size check
      // covers a draw that asks for more instances than there are segments.
      if (next < instances && next < segments.size() && segments[next].p0.y == 0.0f &&
          segments[next - 1].p0.y != 0.0f)
        ++count;
      // `pending` carries over from draw to draw, so small draws share a run. At a limit of 1024,
      // three draws of 400 triangles are split before the third, as 800 + 400 is too many.
      if (pending > 0 && pending + count * triangles > trianglesARun) {
        // The order matters: the fence closes the run just recorded, the flush sends both off, and
        // only then is the run before it awaited. The wait asks for no flush of its own, since its
        // fence was already flushed a round earlier.
        GLsync end = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        glFlush();
        if (handedOn) {
          glClientWaitSync(handedOn, 0, GL_TIMEOUT_IGNORED);
          glDeleteSync(handedOn);
        }
        handedOn = end;
        pending = 0;
      }
      // Changes the vertex array and buffer texture bound above, so it must follow those binds.
      // Each run sets its start anew, including the first, which undoes what an earlier pass left
      // in the shared entry.
      if (runs_) pointAt(*buffer, first);
      glDrawArraysInstanced(GL_TRIANGLES, 0, draw.vertexCount, static_cast<GLsizei>(count));
      pending += count * triangles;
    }
  }
  // The last fence is released without a wait; the commands already given still complete.
  if (handedOn) glDeleteSync(handedOn);
  glBindVertexArray(0);
  glBindTexture(GL_TEXTURE_BUFFER, 0);
  glUseProgram(0);
  glDisable(GL_BLEND);
  glBindBuffer(GL_UNIFORM_BUFFER, 0);
  return true;
}

// The instances of the draw start at segment `first`: the shader counts
// instances (and reads the segments after its own) from there.
void LTRPipeline::pointAt(const LTRTrailBuffers::Entry& buffer, std::uint64_t first) const {
  const auto offset = static_cast<GLintptr>(first * SegmentBytes);
  glBindBuffer(GL_ARRAY_BUFFER, buffer.buffer);
  // Each pointer call records the buffer bound at that moment in the current vertex array, so the
  // array buffer can be unbound straight after.
  for (GLuint point = 0; point < 2; ++point)
    glVertexAttribPointer(point, 4, GL_FLOAT, GL_FALSE, SegmentBytes,
                          reinterpret_cast<const void*>(offset + point * sizeof(LTRTrailPoint)));
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  // The range begins at the run but reaches to the end of the buffer, so the shader can still read
  // segments beyond the run's last.
  glTexBufferRange(GL_TEXTURE_BUFFER, GL_RGBA32F, buffer.buffer, offset,
                   static_cast<GLsizeiptr>(buffer.bytes) - offset);
}

const LTRTrailBuffers::Entry* LTRTrailBuffers::bufferFor(
    const std::shared_ptr<const LTRArtwork>& artwork) {
  if (auto found = entries_.find(artwork->serial()); found != entries_.end()) return &found->second;
  auto lines = artwork->lines();
  // Whole segments only; leftover bytes at the end are not uploaded.
  std::uint64_t instances = lines.size() / SegmentBytes;
  if (instances == 0) return nullptr;

  // Clears old errors so that the checks below concern this upload. The limit of 32 ends the loop
  // even if glGetError keeps reporting one, as it may without a working context.
  for (int i = 0; i < 32 && glGetError() != GL_NO_ERROR; ++i) {
  }
  Entry entry;
  // Held weakly, so the cache does not keep an artwork alive.
  entry.artwork = artwork;
  glGenVertexArrays(1, &entry.vertexArray);
  glBindVertexArray(entry.vertexArray);
  glGenBuffers(1, &entry.buffer);
  glBindBuffer(GL_ARRAY_BUFFER, entry.buffer);
  entry.bytes = instances * SegmentBytes;
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(entry.bytes), lines.data(), GL_STATIC_DRAW);
  bool failed = glGetError() == GL_OUT_OF_MEMORY;
  if (!failed) {
    for (GLuint point = 0; point < 2; ++point) {
      glEnableVertexAttribArray(point);
      glVertexAttribPointer(point, 4, GL_FLOAT, GL_FALSE, SegmentBytes,
                            reinterpret_cast<const void*>(point * sizeof(LTRTrailPoint)));
      // Moves on once per instance, so all vertices of an instance see the same segment.
      glVertexAttribDivisor(point, 1);
    }
  }
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  if (!failed) {
    glGenTextures(1, &entry.points);
    glBindTexture(GL_TEXTURE_BUFFER, entry.points);
    // A view of the same storage, not a copy: each texel is four floats, as wide as one vertex
    // attribute, and lets the shader read segments other than its own.
    glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, entry.buffer);
    glBindTexture(GL_TEXTURE_BUFFER, 0);
    failed = glGetError() == GL_OUT_OF_MEMORY;
  }
  // Nothing is stored for a failed artwork, so the next pass that draws it starts afresh.
  if (failed) {
    deleteEntry(entry);
    return nullptr;
  }
  return &entries_.emplace(artwork->serial(), std::move(entry)).first->second;
}

const LTRTrailBuffers::Entry* LTRTrailBuffers::find(const LTRArtwork& artwork) const {
  auto found = entries_.find(artwork.serial());
  return found == entries_.end() ? nullptr : &found->second;
}

void LTRTrailBuffers::dropBuffersOfGoneArtworks() {
  // Frees entries that the last pass's drawn_ may still point to, which is why run() clears that
  // list right after.
  std::erase_if(entries_, [](const auto& item) {
    if (!item.second.artwork.expired()) return false;
    deleteEntry(item.second);
    return true;
  });
}

void LTRTrailBuffers::deleteAll() {
  for (const auto& [serial, entry] : entries_) deleteEntry(entry);
  // Emptied so that no deleted name can be found or deleted again.
  entries_.clear();
}
