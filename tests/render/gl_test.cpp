/*
 * Checks the renderer in two stages: what a pass records, read from the draws of its command
 * buffer, and what committing it does to GL buffers, to the count of presents and to the GL error
 * state. Recording fills the draws without touching GL; commit makes the missing buffers and drops
 * those of dead artworks. The tests share one device, so its context and its present count carry
 * over from test to test: helpers make the context current before they ask GL, and counts are
 * compared with a value taken just before. Further groups take their frames from a real player in
 * a cross-fade, or try to make a renderer from unusable shaders and devices.
 */
#include "render/gl.hpp"

#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

#include "collection/archive.hpp"
#include "playback/player.hpp"
#include "render_support.hpp"
#include "support/collection_writer.hpp"
#include "support/games.hpp"

namespace {

using ltr::Dictionary;
using ltr::test::artworkOf;
using ltr::test::knightShuffle;
using ltr::test::makeRenderer;
using ltr::test::testDevice;

// The target is 160 by 120, the two numbers that expected records below carry in progress.x and
// progress.y.
LTRFramebuffer target() {
  return testDevice().framebuffer();
}

// The GL buffer behind a VAO's first attribute, read back whole.
std::vector<std::uint8_t> bufferBehind(std::uint32_t vertexArray) {
  // GL answers for whichever context is current, and a test may have left another one current.
  testDevice().makeCurrent();
  // The buffer of an attribute is part of the vertex array's state, so the array must be bound
  // before asking.
  glBindVertexArray(vertexArray);
  GLint buffer = 0;
  glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &buffer);
  glBindVertexArray(0);
  std::vector<std::uint8_t> bytes;
  // Zero means that no buffer is attached. Asking for the size with buffer 0 bound would be a GL
  // error, so the result is empty.
  if (buffer == 0) return bytes;
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  GLint size = 0;
  glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
  bytes.resize(size);
  glGetBufferSubData(GL_ARRAY_BUFFER, 0, size, bytes.data());
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  return bytes;
}

// GL knows a name as a vertex array once it has been bound and until it is deleted, so false after
// a commit shows that the array is gone.
bool isVertexArray(std::uint32_t name) {
  testDevice().makeCurrent();
  return glIsVertexArray(name) == GL_TRUE;
}

TEST(Renderer, OneArtworkIsOneDrawAtFullWeightOverAllItsSegments) {
  auto gl = makeRenderer();
  ASSERT_NE(gl, nullptr);
  auto artwork = artworkOf(knightShuffle(10));
  LTRFrame frame = artwork->frameAt(3, 2);
  auto commands = gl->renderArtwork(artwork, frame, target());
  ASSERT_NE(commands, nullptr);
  EXPECT_EQ(commands->clearColor, (LTRFloat4{0.012f, 0.02f, 0.035f, 1.0f}));
  ASSERT_EQ(commands->draws.size(), 1u);
  const auto& draw = commands->draws[0];
  EXPECT_EQ(draw.record.look.z, 1.0f);
  EXPECT_EQ(draw.vertexCount, 6);
  // A segment takes 32 bytes and is one instance. A one-ply game has 32 segments, so its lines are
  // 1024 bytes long.
  EXPECT_EQ(draw.instanceCount, artwork->lines().size() / 32);
  EXPECT_EQ(draw.artwork, artwork);
  // Everything but the renderer's three lanes is the artwork's record.
  LTRFrame expected = frame;
  // The renderer puts the target's size in these two lanes. Its third lane, look.z, needs no
  // change here because the artwork's record already has the full weight of 1.
  expected.progress.x = 160;
  expected.progress.y = 120;
  EXPECT_EQ(draw.record, expected);
}

TEST(Renderer, NothingToDrawWithoutAnArtworkAPlayerOrATarget) {
  auto gl = makeRenderer();
  auto artwork = artworkOf(knightShuffle(4));
  EXPECT_EQ(gl->renderArtwork(nullptr, {}, target()), nullptr);
  EXPECT_EQ(gl->render(LTRScene{}, target()), nullptr);
  EXPECT_EQ(gl->renderArtwork(artwork, {}, LTRFramebuffer{}), nullptr);
  // A width of zero is enough to refuse a target that is otherwise usable.
  LTRFramebuffer empty = target();
  empty.width = 0;
  EXPECT_EQ(gl->renderArtwork(artwork, {}, empty), nullptr);
}

TEST(Renderer, VertexCountFollowsTheLookLaneExactly) {
  auto gl = makeRenderer();
  auto artwork = artworkOf(knightShuffle(1));  // 32 segments
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Only exactly 5 and exactly 6 get more vertices. 5.5 and 6.0001 would become 5 and 6 if the
  // lane were cut to an integer, so they make sure that it is compared as a float; NaN equals
  // nothing and falls to 6 vertices.
  const struct {
    float look;
    int vertices;
  } cases[] = {{0, 6}, {3, 6}, {5, 18}, {6, 42}, {5.5f, 6}, {6.0001f, 6}, {nan, 6}, {-6, 6}};
  for (const auto& c : cases) {
    // The hook sets the lane directly, so no artwork with that look is needed. It refers to c,
    // which is why each turn of the loop installs a new one before recording.
    gl->setAdjustFrame([&](LTRFrame f) {
      f.look.x = c.look;
      return f;
    });
    auto commands = gl->renderArtwork(artwork, artwork->frameAt(8, 2), target());
    ASSERT_EQ(commands->draws.size(), 1u);
    EXPECT_EQ(commands->draws[0].vertexCount, c.vertices) << "look.x " << c.look;
    EXPECT_EQ(commands->draws[0].instanceCount, 32u);
    commands->commit();  // every vertex count draws without a GL error
    // The error state belongs to a context, so the one that drew must be current when it is read.
    testDevice().makeCurrent();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "look.x " << c.look;
  }
}

TEST(Renderer, HookRewritesTheRecordButNotTheRenderersLanes) {
  auto gl = makeRenderer();
  auto artwork = artworkOf(knightShuffle(6));
  // The hook fills the renderer's own lanes with wrong values on purpose. The renderer writes
  // after it: progress {1, 2, 5, 6} becomes {2880, 1800, 5, 6}, and look.z goes from 0.125 to the
  // weight 1, while the other lanes stay as the hook left them.
  gl->setAdjustFrame([](LTRFrame f) {
    f.progress = {1, 2, 5, 6};
    f.look = {2, 9, 0.125f, 0.5f};
    f.primary = {1, 0, 0, 1};
    return f;
  });
  LTRFramebuffer big = target();
  // Changing the size in the copy is enough, because this pass is recorded and not committed.
  big.width = 2880;
  big.height = 1800;
  auto commands = gl->renderArtwork(artwork, artwork->frameAt(1, 2), big);
  ASSERT_EQ(commands->draws.size(), 1u);
  const LTRFrame& r = commands->draws[0].record;
  EXPECT_EQ(r.progress, (LTRFloat4{2880, 1800, 5, 6}));
  EXPECT_EQ(r.look, (LTRFloat4{2, 9, 1, 0.5f}));
  EXPECT_EQ(r.primary, (LTRFloat4{1, 0, 0, 1}));
  EXPECT_TRUE(gl->adjustFrame());
}

TEST(Renderer, WeightZeroOrBelowDrawsNothing) {
  auto gl = makeRenderer();
  auto artwork = artworkOf(knightShuffle(2));
  for (float weight : {0.0f, -0.5f, -std::numeric_limits<float>::infinity()}) {
    auto commands = gl->commandBuffer(target());
    LTRRenderEncoder encoder(*commands);
    // Draws through the encoder directly, because renderArtwork leaves no choice of weight.
    gl->draw(artwork, artwork->frameAt(1, 2), encoder, target(), weight);
    EXPECT_TRUE(commands->draws.empty()) << weight;
  }
  auto commands = gl->commandBuffer(target());
  LTRRenderEncoder encoder(*commands);
  gl->draw(artwork, artwork->frameAt(1, 2), encoder, target(), 0.25f);
  ASSERT_EQ(commands->draws.size(), 1u);
  EXPECT_EQ(commands->draws[0].record.look.z, 0.25f);
}

TEST(RendererBuffers, OneBufferPerArtworkHoldingItsSegmentsWhileItLives) {
  auto gl = makeRenderer();
  auto artwork = artworkOf(knightShuffle(12));
  // Starts at 0, which is also what vertexArrayOf gives for an artwork without a buffer. The check
  // before the commit thus expects no buffer in the first round and the same array in later ones.
  std::uint32_t vertexArray = 0;
  for (int frame = 0; frame < 40; ++frame) {
    // The moment runs from 0 to 7.8 s. Progress goes into the record, not the buffer, so one
    // upload serves all 40 frames.
    auto commands = gl->renderArtwork(artwork, artwork->frameAt(frame * 0.2, 2), target());
    ASSERT_EQ(commands->draws.size(), 1u);
    EXPECT_EQ(gl->vertexArrayOf(*artwork), vertexArray);  // recording makes nothing
    commands->commit();
    if (frame == 0) vertexArray = gl->vertexArrayOf(*artwork);
    ASSERT_NE(vertexArray, 0u);
    EXPECT_EQ(gl->vertexArrayOf(*artwork), vertexArray);
  }
  EXPECT_EQ(gl->bufferCount(), 1u);
  auto lines = artwork->lines();
  EXPECT_EQ(bufferBehind(vertexArray), std::vector<std::uint8_t>(lines.begin(), lines.end()));

  // Gone with its artwork, at the next committed pass.
  artwork.reset();
  auto other = artworkOf(knightShuffle(3));
  auto commands = gl->renderArtwork(other, other->frameAt(8, 2), target());
  // Still the dead artwork's buffer: recording neither drops it nor makes one for the new artwork.
  EXPECT_EQ(gl->bufferCount(), 1u);
  commands->commit();
  // One again, but another one: the commit dropped the old buffer and made the new.
  EXPECT_EQ(gl->bufferCount(), 1u);
  const std::uint32_t otherArray = gl->vertexArrayOf(*other);
  auto otherLines = other->lines();
  EXPECT_EQ(bufferBehind(otherArray),
            std::vector<std::uint8_t>(otherLines.begin(), otherLines.end()));
  // The pass owns its artworks, so it has to go first; otherwise the next line would not end the
  // artwork's life.
  commands.reset();
  other.reset();
  EXPECT_EQ(gl->bufferCount(), 1u);
  // A pass without draws is enough to clear out the buffers of dead artworks.
  gl->commandBuffer(target())->commit();
  EXPECT_EQ(gl->bufferCount(), 0u);
  EXPECT_FALSE(isVertexArray(otherArray));
}

TEST(RendererBuffers, ANewArtworkWhereADeadOneLivedGetsItsOwnBuffer) {
  auto gl = makeRenderer();
  for (std::size_t plies = 1; plies <= 8; ++plies) {
    // Made and dropped in turn, so the allocator is free to reuse the address.
    auto artwork = artworkOf(knightShuffle(plies));
    // The pass is a temporary that ends with this statement, so it does not keep the artwork alive
    // into the next round.
    gl->renderArtwork(artwork, {}, target())->commit();
    auto lines = artwork->lines();
    // The games grow in length, so their bytes differ. A buffer found by address alone would show
    // up here as the shorter lines of an earlier artwork.
    EXPECT_EQ(bufferBehind(gl->vertexArrayOf(*artwork)),
              std::vector<std::uint8_t>(lines.begin(), lines.end()))
        << plies << " plies";
  }
  EXPECT_LE(gl->bufferCount(), 1u);
}

TEST(RendererBuffers, APassKeepsItsArtworksUntilItIsGone) {
  auto gl = makeRenderer();
  auto artwork = artworkOf(knightShuffle(5));
  auto commands = gl->renderArtwork(artwork, artwork->frameAt(8, 2), target());
  std::weak_ptr<LTRArtwork> watch = artwork;
  // From here on the pass alone owns the artwork, and the commit below still has to draw it.
  artwork.reset();
  EXPECT_FALSE(watch.expired());
  // The count belongs to the shared device and includes other tests, so just the difference means
  // something.
  int presents = testDevice().presents();
  commands->presentDrawable(testDevice().drawable());
  commands->commit();
  EXPECT_EQ(testDevice().presents(), presents + 1);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  commands->commit();  // once only
  EXPECT_EQ(testDevice().presents(), presents + 1);
  commands.reset();
  // Expired as soon as the pass is gone, so the renderer itself holds no owning reference, even
  // after uploading the buffer.
  EXPECT_TRUE(watch.expired());
}

// A device that can be told to refuse being made current.
class FlakyDevice : public LTRGLDevice {
 public:
  bool refuse = false;
  // The flag is tested first, so a refusal leaves the shared context untouched.
  bool makeCurrent() override { return !refuse && testDevice().makeCurrent(); }
};

TEST(RendererBuffers, APassWhoseContextCannotBeMadeCurrentRunsNothingAndTheNextOneDraws) {
  FlakyDevice device;
  // Made while the device still agrees, because a renderer cannot be created on a device that
  // refuses.
  auto gl = LTRGL::initWithDevice(&device, LUMITRACE_SHADER);
  ASSERT_NE(gl, nullptr);
  LTRFramebuffer flaky = target();
  // A framebuffer names its own device, so it has to point at the flaky one just as the renderer
  // does.
  flaky.device = &device;
  auto artwork = artworkOf(knightShuffle(4));
  device.refuse = true;
  auto skipped = gl->renderArtwork(artwork, {}, flaky);
  ASSERT_NE(skipped, nullptr);
  EXPECT_EQ(skipped->draws.size(), 1u);  // recording needs no context
  int presents = testDevice().presents();
  skipped->presentDrawable(testDevice().drawable());
  skipped->commit();
  // A skipped pass must not present either, since nothing was drawn to show.
  EXPECT_EQ(testDevice().presents(), presents);
  EXPECT_EQ(gl->bufferCount(), 0u);
  device.refuse = false;
  // The failed pass left no buffer behind, so this one uploads and draws as if it were the first.
  gl->renderArtwork(artwork, {}, flaky)->commit();
  EXPECT_EQ(gl->bufferCount(), 1u);
  EXPECT_NE(gl->vertexArrayOf(*artwork), 0u);
}

TEST(RendererBuffers, APassOutlivingItsRendererDoesNothing) {
  auto gl = makeRenderer();
  auto artwork = artworkOf(knightShuffle(5));
  auto commands = gl->renderArtwork(artwork, {}, target());
  int presents = testDevice().presents();
  commands->presentDrawable(testDevice().drawable());
  // The pass does not keep its renderer alive. Its commit has to notice the loss and neither draw
  // nor present.
  gl.reset();
  commands->commit();
  EXPECT_EQ(testDevice().presents(), presents);
}

// A device with no context: it counts being asked and always refuses.
class NoContext : public LTRGLDevice {
 public:
  int asked = 0;
  bool makeCurrent() override {
    ++asked;
    return false;
  }
};

// A target that counts its presents and nothing else.
class CountingDrawable : public LTRDrawable {
 public:
  LTRFramebuffer target;
  int presents = 0;
  LTRFramebuffer framebuffer() const override { return target; }
  void present() override { ++presents; }
};

TEST(RecordingRenderer, RecordsWhatTheGLRendererRecordsAndRunsNothing) {
  auto gl = makeRenderer();
  // Declared before the recorder, whose observer writes into it, so it is destroyed after it. The
  // draws are copied out, which keeps them readable whatever happens to the pass.
  std::vector<LTRCommandBuffer::Draw> committed;
  auto recorder = LTRGL::initForRecording([&](const LTRCommandBuffer& pass) {
    committed.insert(committed.end(), pass.draws.begin(), pass.draws.end());
  });
  ASSERT_NE(recorder, nullptr);
  // Both renderers get the same hook, so their records can be compared; a look of 6 also makes
  // both choose 42 vertices.
  auto hook = [](LTRFrame f) {
    f.look.x = 6;
    return f;
  };
  gl->setAdjustFrame(hook);
  recorder->setAdjustFrame(hook);
  auto outgoing = artworkOf(knightShuffle(6)), current = artworkOf(knightShuffle(9), 2, 3, 1);
  const LTRScene scene{{outgoing, outgoing->frameAt(9, 2), 0.75f},
                       {current, current->frameAt(2, 1), 0.25f}};
  NoContext none;
  // A tile of a larger picture, so that the lanes taken from the target are compared for more than
  // the plain case.
  LTRFramebuffer tile = target();
  tile.pictureWidth = 300;
  tile.pictureHeight = 200;
  tile.tileX = 128;
  tile.viewportSide = 1024;
  CountingDrawable drawable;
  drawable.target = tile;
  // Just the drawable's copy gets the device that refuses. The GL renderer records into the tile,
  // which keeps the shared one.
  drawable.target.device = &none;

  auto real = gl->render(scene, tile);
  auto recorded = recorder->render(scene, drawable.framebuffer());
  ASSERT_NE(recorded, nullptr);
  ASSERT_EQ(recorded->draws.size(), 2u);
  ASSERT_EQ(real->draws.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(recorded->draws[i].record, real->draws[i].record);
    EXPECT_EQ(recorded->draws[i].vertexCount, 42);
    EXPECT_EQ(recorded->draws[i].vertexCount, real->draws[i].vertexCount);
    EXPECT_EQ(recorded->draws[i].instanceCount, real->draws[i].instanceCount);
    EXPECT_EQ(recorded->draws[i].artwork, real->draws[i].artwork);
  }
  // The outgoing artwork comes first, so that the current one is blended over it.
  EXPECT_EQ(recorded->draws[0].artwork, outgoing);
  EXPECT_EQ(recorded->clearColor, real->clearColor);

  recorded->presentDrawable(drawable);
  recorded->commit();
  recorded->commit();  // once only
  EXPECT_EQ(drawable.presents, 1);
  // Two draws from one pass. If the second commit had called the observer again there would be
  // four.
  ASSERT_EQ(committed.size(), 2u);
  EXPECT_EQ(committed[1].record, real->draws[1].record);
  // The device was not even asked for its context, so recording renderers work where there is no
  // GL.
  EXPECT_EQ(none.asked, 0);
  EXPECT_EQ(recorder->bufferCount(), 0u);
  EXPECT_EQ(recorder->vertexArrayOf(*current), 0u);

  // Without an observer, and after the renderer is gone, as the GL one.
  auto quiet = LTRGL::initForRecording();
  // Presenting does not depend on the observer: this commit raises the count from 1 to 2.
  auto shown = quiet->renderArtwork(current, {}, drawable.framebuffer());
  shown->presentDrawable(drawable);
  shown->commit();
  EXPECT_EQ(drawable.presents, 2);
  auto orphan = quiet->renderArtwork(current, {}, drawable.framebuffer());
  orphan->presentDrawable(drawable);
  // Ends the renderer between recording and commit, so the count has to stay at 2.
  quiet.reset();
  orphan->commit();
  EXPECT_EQ(drawable.presents, 2);
  EXPECT_EQ(none.asked, 0);
}

// A small collection played from the start: 4 s drawings, 3 s holds, Still.
class CrossFade : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = ltr::test::freshFolder("crossfade");
    ltr::test::writeCollection(dir_, {{knightShuffle(4), ltr::test::gameInfo("a")},
                                      {knightShuffle(8), ltr::test::gameInfo("b")}});
    // The same camera number goes to frameAt in the tests below, so they can compute the player's
    // frames for themselves.
    Dictionary settings = {
        {"show", "all"}, {"shuffle", false}, {"draw", 4}, {"hold", 3}, {"camera", 2}};
    player_ = LTRPlayer::initWithArchive(LTRArchive::initWithDirectory(dir_), settings, false);
    ASSERT_NE(player_, nullptr);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_;
  std::shared_ptr<LTRPlayer> player_;
};

TEST_F(CrossFade, WithoutOneTheCurrentArtworkDrawsAtWeightOne) {
  auto gl = makeRenderer();
  // One second into the first game there is no previous artwork, hence one draw at full weight.
  player_->advance(1.0);
  auto commands = gl->render(player_->scene(), target());
  ASSERT_NE(commands, nullptr);
  ASSERT_EQ(commands->draws.size(), 1u);
  EXPECT_EQ(commands->draws[0].artwork, player_->current());
  EXPECT_EQ(commands->draws[0].record.look.z, 1.0f);
  EXPECT_EQ(commands->draws[0].record.progress.z, player_->currentFrame().progress.z);
}

TEST_F(CrossFade, TheOutgoingArtworkDrawsFirstFrozenWhereItsHoldEnded) {
  auto gl = makeRenderer();
  player_->advance(4.0);
  player_->advance(3.0);  // the hold ends: the next game begins
  // The clock of the second game now stands at 0.5222 s. A straight ramp over a fade of 1.6 s
  // would give 0.33 there; the mix is 0.25 because the fade starts gently.
  player_->advance(0.5222);
  ASSERT_NE(player_->previous(), nullptr);
  const float mix = player_->mix();
  ASSERT_NEAR(mix, 0.25f, 0.001f);
  auto commands = gl->render(player_->scene(), target());
  ASSERT_EQ(commands->draws.size(), 2u);
  const auto& outgoing = commands->draws[0];
  const auto& current = commands->draws[1];
  EXPECT_EQ(outgoing.artwork, player_->previous());
  EXPECT_EQ(current.artwork, player_->current());
  // The two weights add up to 1, here about 0.75 and 0.25.
  EXPECT_EQ(outgoing.record.look.z, 1.0f - mix);
  EXPECT_EQ(current.record.look.z, mix);
  // The outgoing picture stays at 7 s, its 4 s drawing plus 3 s hold, though the clock has moved
  // on. The next lines add the lanes that the renderer fills in.
  LTRFrame held = player_->previous()->frameAt(4.0 + 3.0, 2);
  held.progress.x = 160;
  held.progress.y = 120;
  held.look.z = 1.0f - mix;
  EXPECT_EQ(outgoing.record, held);
  commands->commit();
}

TEST_F(CrossFade, AtMixZeroOnlyTheOutgoingArtworkDraws) {
  auto gl = makeRenderer();
  player_->advance(4.0);
  player_->advance(3.0);
  ASSERT_EQ(player_->elapsed(), 0.0);
  // The mix is exactly 0 at the switch. The current artwork's weight is then 0, which records no
  // draw, and the outgoing one keeps 1 - 0 = 1.
  ASSERT_EQ(player_->mix(), 0.0f);
  auto commands = gl->render(player_->scene(), target());
  ASSERT_EQ(commands->draws.size(), 1u);
  EXPECT_EQ(commands->draws[0].artwork, player_->previous());
  EXPECT_EQ(commands->draws[0].record.look.z, 1.0f);
}

// Runs initWithDevice and returns what it wrote on standard error.
std::string creationLog(LTRGLDevice* device, const std::filesystem::path& shader,
                        std::shared_ptr<LTRGL>& gl) {
  // GoogleTest allows one capture of standard error at a time, so it is ended in the same
  // function, and the renderer goes out through the reference.
  testing::internal::CaptureStderr();
  gl = LTRGL::initWithDevice(device, shader);
  return testing::internal::GetCapturedStderr();
}

class ShaderFailure : public testing::Test {
 protected:
  void SetUp() override { dir_ = ltr::test::freshFolder("shaders"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path write(const std::string& name, const std::string& text) {
    auto path = dir_ / name;
    ltr::test::writeText(path, text);
    return path;
  }
  std::filesystem::path dir_;
};

std::string builtShader() {
  auto bytes = ltr::readFile(LUMITRACE_SHADER);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

TEST_F(ShaderFailure, EachFailureIsOneLineAndNoRenderer) {
  std::string shader = builtShader();
  // An unreadable shader comes back as empty text and stops the test here, before the cases below
  // could fail for the wrong reason.
  ASSERT_NE(shader.find("trailVertex"), std::string::npos);
  std::string withoutVertex = shader;
  // Renames the function throughout, so the source still compiles and just the entry point is
  // missing. The new name is as long as the old, 11 characters, and does not contain it, so the
  // loop ends.
  for (std::size_t at; (at = withoutVertex.find("trailVertex")) != std::string::npos;)
    withoutVertex.replace(at, 11, "trailVertez");
  std::string broken = shader + "\nthis is not GLSL;\n";
  // The opening words tell the stage: "shader" when the source cannot be read or compiled,
  // "pipeline" when it compiles but lacks an entry point. In the Latin-1 case the byte 0xE9 opens
  // a three-byte UTF-8 sequence that the line break then cuts off.
  const struct {
    std::filesystem::path path;
    std::string begins;
    std::string mentions;
  } cases[] = {
      {dir_ / "missing.glsl", "Lumitrace shader unavailable: ", "no such file"},
      {dir_, "Lumitrace shader unavailable: ", "not a regular file"},
      {write("latin1.glsl", "// caf\xe9\n"), "Lumitrace shader unavailable: ", "not UTF-8"},
      {write("broken.glsl", broken), "Lumitrace shader unavailable: ", "error"},
      {write("novertex.glsl", withoutVertex), "Lumitrace pipeline unavailable: ", "trailVertex"},
  };
  for (const auto& c : cases) {
    std::shared_ptr<LTRGL> gl;
    std::string log = creationLog(&testDevice(), c.path, gl);
    EXPECT_EQ(gl, nullptr) << c.path;
    // rfind with position 0 looks at the start alone, so this asks whether the log begins with the
    // words.
    EXPECT_EQ(log.rfind(c.begins, 0), 0u) << log;
    EXPECT_NE(log.find(c.mentions), std::string::npos) << log;
    // One line break, which must also be the last character. A compiler's report can run over
    // several lines, so it has to be brought down to one.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_EQ(log.back(), '\n');
  }
}

TEST_F(ShaderFailure, NoDeviceOrPathIsNoRendererAndNoMessage) {
  std::shared_ptr<LTRGL> gl;
  // A missing device, a missing path and a device that refuses its context are answered with no
  // renderer alone; the log is for shader and pipeline trouble.
  EXPECT_EQ(creationLog(nullptr, LUMITRACE_SHADER, gl), "");
  EXPECT_EQ(gl, nullptr);
  EXPECT_EQ(creationLog(&testDevice(), "", gl), "");
  EXPECT_EQ(gl, nullptr);
  FlakyDevice refusing;
  refusing.refuse = true;
  EXPECT_EQ(creationLog(&refusing, LUMITRACE_SHADER, gl), "");
  EXPECT_EQ(gl, nullptr);
}

TEST_F(ShaderFailure, AContextWithoutCoreThreeThreeMakesNoRenderer) {
  std::string error;
  auto es = LTREGLDevice::initWithSize(8, 8, &error, LTREGLDevice::API::ES2);
  // Whether an ES 2 context can be had depends on the machine, so its absence skips the test
  // instead of failing it.
  if (!es) GTEST_SKIP() << "no OpenGL ES 2 context here: " << error;
  std::shared_ptr<LTRGL> gl;
  std::string log = creationLog(es.get(), LUMITRACE_SHADER, gl);
  EXPECT_EQ(gl, nullptr);
  // The shader is the good one, so the context is the sole reason to refuse, and the message has
  // to name what is required.
  EXPECT_EQ(log.rfind("Lumitrace pipeline unavailable: OpenGL 3.3 core is required", 0), 0u) << log;
  EXPECT_FALSE(es->framebuffer().device);
}

}  // namespace
