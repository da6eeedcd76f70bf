// What the shader puts in the target, read back from a real GL context.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "render/pipeline.hpp"
#include "render_support.hpp"
#include "support/artwork_access.hpp"
#include "support/games.hpp"

namespace {

using ltr::test::artworkOf;
using ltr::test::ClearRGB;
using ltr::test::lightSum;
using ltr::test::litPixels;
using ltr::test::makeRenderer;
using ltr::test::picture;
using ltr::test::shortOpening;
using ltr::test::testDevice;

// The finished picture of the short opening under the Still camera.
LTRFrame finished(const LTRArtwork& artwork) {
  return artwork.frameAt(artwork.duration(), 2);
}

bool isClear(const std::uint8_t* p) {
  return p[0] == ClearRGB[0] && p[1] == ClearRGB[1] && p[2] == ClearRGB[2];
}

TEST(Pixels, LightWhereTrailsAreAndTheClearColourElsewhere) {
  auto gl = makeRenderer();
  ASSERT_NE(gl, nullptr);
  auto artwork = artworkOf(shortOpening());
  LTRImage image = picture(*gl, artwork, finished(*artwork));
  ASSERT_EQ(image.width, 160);
  EXPECT_GT(litPixels(image), 600);
  for (auto [x, y] : {std::pair{0, 0}, {159, 0}, {0, 119}, {159, 119}, {5, 60}, {154, 60}})
    EXPECT_TRUE(isClear(image.pixel(x, y))) << x << ", " << y;
  const std::uint8_t* centre = image.pixel(80, 60);
  EXPECT_FALSE(isClear(centre));
}

TEST(Pixels, NothingIsDrawnBeforeTheFirstPlyAndTheTrailsGrow) {
  auto gl = makeRenderer();
  auto artwork = artworkOf(shortOpening());
  std::int64_t before = -1;
  for (double fraction : {0.0, 0.25, 0.5, 1.0}) {
    LTRImage image = picture(*gl, artwork, artwork->frameAt(fraction * artwork->duration(), 2));
    std::int64_t light = lightSum(image);
    if (fraction == 0.0) {
      EXPECT_EQ(light, 0);
    }
    EXPECT_GT(light, before) << fraction;
    before = light;
  }
}

TEST(Pixels, LightScalesWithTheWeight) {
  auto gl = makeRenderer();
  auto artwork = artworkOf(shortOpening());
  auto weighed = [&](float weight) {
    auto commands = gl->commandBuffer(testDevice().framebuffer());
    LTRRenderEncoder encoder(*commands);
    gl->draw(artwork, finished(*artwork), encoder, testDevice().framebuffer(), weight);
    commands->commit();
    return lightSum(*testDevice().readPixels());
  };
  std::int64_t low = weighed(0.3f), high = weighed(0.9f);
  EXPECT_GT(low, 0);
  EXPECT_NEAR(static_cast<double>(high) / static_cast<double>(low), 3.0, 0.45);
}

TEST(Pixels, TwoDrawsAddUp) {
  auto gl = makeRenderer();
  auto a = artworkOf(shortOpening(), 0, 0);
  auto b = artworkOf(ltr::test::knightShuffle(9), 0, 4);
  auto pass = [&](float wa, float wb) {
    auto commands = gl->commandBuffer(testDevice().framebuffer());
    LTRRenderEncoder encoder(*commands);
    gl->draw(a, finished(*a), encoder, testDevice().framebuffer(), wa);
    gl->draw(b, finished(*b), encoder, testDevice().framebuffer(), wb);
    commands->commit();
    return *testDevice().readPixels();
  };
  LTRImage both = pass(0.6f, 0.5f), onlyA = pass(0.6f, 0), onlyB = pass(0, 0.5f);
  int overlapping = 0;
  for (std::size_t i = 0; i < both.rgba.size(); ++i) {
    if (i % 4 == 3) continue;
    int clear = ClearRGB[i % 4];
    int sum = onlyA.rgba[i] + onlyB.rgba[i] - clear;
    if (sum >= 250) continue;  // saturated
    ASSERT_NEAR(both.rgba[i], sum, 2) << "byte " << i;
    if (onlyA.rgba[i] > clear + 8 && onlyB.rgba[i] > clear + 8) ++overlapping;
  }
  EXPECT_GT(overlapping, 50);
}

// The trails go to the driver in runs of segments: the picture is the same
// as in one batch, across a run's first segment and from one draw to the next.
TEST(Pixels, TrailsDrawnInRunsMakeTheSamePicture) {
  auto gl = makeRenderer();
  auto a = artworkOf(ltr::test::knightShuffle(40), 0, 1, 3);
  auto b = artworkOf(shortOpening(), 2, 4, 2);
  ASSERT_GT(a->segments().size(), 100u);
  // Finished, and half-way, when segments not begun lend their triangles to
  // the board squares of the trails after them.
  for (double share : {1.0, 0.5}) {
    SCOPED_TRACE(share);
    auto pass = [&](std::uint64_t triangles) {
      LTRPipeline::trianglesARun = triangles;
      auto commands = gl->commandBuffer(testDevice().framebuffer());
      LTRRenderEncoder encoder(*commands);
      gl->draw(a, a->frameAt(a->duration() * share, 2), encoder, testDevice().framebuffer(), 0.8f);
      gl->draw(b, b->frameAt(b->duration() * share, 2), encoder, testDevice().framebuffer(), 0.6f);
      commands->commit();
      return *testDevice().readPixels();
    };
    const std::uint64_t usual = LTRPipeline::trianglesARun;
    LTRImage whole = pass(std::uint64_t{1} << 40);
    for (std::uint64_t triangles : {2, 14, 1000}) {
      LTRImage runs = pass(triangles);
      EXPECT_TRUE(runs.rgba == whole.rgba) << triangles << " triangles a run";
    }
    LTRPipeline::trianglesARun = usual;
    EXPECT_GT(litPixels(whole), 600);
  }
}

TEST(Pixels, ThePaletteLightsEachSide) {
  auto gl = makeRenderer();
  auto artwork = artworkOf(shortOpening());
  auto coloured = [&](LTRFloat4 white, LTRFloat4 black) {
    gl->setAdjustFrame([=](LTRFrame f) {
      f.primary = white;
      f.secondary = black;
      return f;
    });
    return picture(*gl, artwork, finished(*artwork));
  };
  auto channelSum = [](const LTRImage& image, int c) {
    std::int64_t sum = 0;
    for (std::size_t i = c; i < image.rgba.size(); i += 4) sum += image.rgba[i] - ClearRGB[c];
    return sum;
  };
  LTRImage red = coloured({1, 0, 0, 1}, {1, 0, 0, 1});
  EXPECT_GT(channelSum(red, 0), 1000);
  // Neon's core runs white-hot, so other channels rise a little; black's
  // colour alone decides the blue of black's pieces.
  LTRImage redBlue = coloured({1, 0, 0, 1}, {0, 0, 1, 1});
  EXPECT_GT(channelSum(redBlue, 2), channelSum(red, 2) + 1000);
  EXPECT_LT(channelSum(redBlue, 0), channelSum(red, 0));
}

// What is drawn so far fills the view and sits in its middle, early in the
// drawing as well as finished, from below, level and above.
TEST(Pixels, TheSculptureFillsTheViewAtEveryAspect) {
  struct Case {
    int width, height;
    float drawn, elevation;
  };
  for (auto [width, height, drawn, elevation] : {Case{240, 80, 1, 0.32f},
                                                 {80, 240, 1, 0.32f},
                                                 {120, 120, 1, 0.32f},
                                                 {240, 80, 0.2f, 0.32f},
                                                 {160, 90, 0.3f, -0.16f},
                                                 {160, 90, 0.5f, 0.0f},
                                                 {160, 90, 0.1f, 0.87f}}) {
    auto device = LTREGLDevice::initWithSize(width, height);
    ASSERT_NE(device, nullptr);
    auto gl = LTRGL::initWithDevice(device.get(), LUMITRACE_SHADER);
    auto artwork = artworkOf(shortOpening());
    LTRFrame frame = artwork->frameAt(drawn * artwork->duration(), 2);
    frame.camera.x = elevation;
    auto commands = gl->renderArtwork(artwork, frame, device->framebuffer());
    commands->commit();
    LTRImage image = *device->readPixels();
    int left = width, right = -1, top = height, bottom = -1;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        if (image.pixel(x, y)[0] <= ClearRGB[0] + 24 && image.pixel(x, y)[2] <= ClearRGB[2] + 24)
          continue;
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
    }
    // Inside the frame, and filling it in the direction that limits it.
    EXPECT_GT(left, 0);
    EXPECT_GT(top, 0);
    EXPECT_LT(right, width - 1);
    EXPECT_LT(bottom, height - 1);
    double across = static_cast<double>(right - left) / width;
    double down = static_cast<double>(bottom - top) / height;
    EXPECT_GT(std::max(across / 0.45, down / 0.6), 1.0)
        << width << " x " << height << " at " << drawn;
    EXPECT_NEAR((left + right) / 2.0 / width, 0.5, 0.1)
        << width << " x " << height << " at " << drawn;
    EXPECT_NEAR((top + bottom) / 2.0 / height, 0.5, 0.1)
        << width << " x " << height << " at " << drawn;
  }
}

// Seen edge-on, the camera's fit does not swell: the lit width changes little
// from one small step of the elevation to the next as it passes 0.
TEST(Pixels, TheSizeStaysSteadyAsTheCameraPassesLevel) {
  auto device = LTREGLDevice::initWithSize(240, 135);
  auto gl = LTRGL::initWithDevice(device.get(), LUMITRACE_SHADER);
  auto artwork = artworkOf(ltr::test::knightShuffle(40));
  int before = -1;
  for (float elevation = -0.2f; elevation <= 0.2f; elevation += 0.01f) {
    LTRFrame frame = finished(*artwork);
    frame.camera.x = elevation;
    frame.camera.y = 0.7f;
    gl->renderArtwork(artwork, frame, device->framebuffer())->commit();
    LTRImage image = *device->readPixels();
    int left = 240, right = -1;
    for (int y = 0; y < 135; ++y)
      for (int x = 0; x < 240; ++x)
        if (image.pixel(x, y)[2] > ClearRGB[2] + 8)
          left = std::min(left, x), right = std::max(right, x);
    if (before >= 0) {
      EXPECT_LE(std::abs(right - left - before), 3) << elevation;
    }
    before = right - left;
  }
}

// A captured piece's trail ends in a ring; the same trail going on has none.
TEST(Pixels, ACaptureEndsInAMark) {
  auto gl = makeRenderer();
  auto artwork = artworkOf(shortOpening());
  auto segments = artwork->segments();
  std::vector<LTRTrailSegment> taken, going;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const LTRTrailSegment& s = segments[i];
    bool last = i + 1 == segments.size() || segments[i + 1].p0.w != s.p0.w;
    if (!last || s.p1.y >= 9) continue;
    taken.push_back(s);
    going.push_back(s);
    // Begins when the game ends: never drawn, but the trail goes on.
    going.push_back({{s.p1.x, 9, s.p1.z, s.p1.w}, {s.p1.x, 10, s.p1.z, s.p1.w}});
  }
  ASSERT_EQ(taken.size(), 2u);  // the bishop and the knight
  LTRFrame frame = finished(*artwork);
  std::int64_t marked =
      lightSum(picture(*gl, LTRArtworkAccess::withSegments(*artwork, taken), frame));
  std::int64_t plain =
      lightSum(picture(*gl, LTRArtworkAccess::withSegments(*artwork, going), frame));
  EXPECT_GT(marked, plain * 13 / 10);
}

// The board comes in with the first light instead of all at once.
TEST(Pixels, TheBoardFadesIn) {
  auto gl = makeRenderer();
  auto artwork = artworkOf(shortOpening());
  auto at = [&](float plies) {
    gl->setAdjustFrame([plies](LTRFrame f) {
      f.progress.z = plies;
      return f;
    });
    return lightSum(picture(*gl, artwork, finished(*artwork)));
  };
  EXPECT_LT(at(0.02f) * 20, at(1.0f));
}

// A thread thinner than a pixel gives the same light wherever it falls
// between pixel centres, so it does not shimmer as the camera turns.
TEST(Pixels, ThinThreadsDoNotShimmer) {
  auto gl = makeRenderer();
  auto twin = artworkOf(shortOpening(), 2);
  // One piece that stands still the whole game: the a1 rook.
  auto artwork = LTRArtworkAccess::withSegments(*twin, {twin->segments()[0]});
  std::int64_t least = INT64_MAX, most = 0;
  for (int step = 0; step < 16; ++step) {
    LTRFrame frame = finished(*artwork);
    frame.camera.y += 0.001f * static_cast<float>(step);
    // The light of one row across the middle of the stem.
    LTRImage image = picture(*gl, artwork, frame);
    std::int64_t light = 0;
    for (int x = 0; x < image.width; ++x)
      for (int c = 0; c < 3; ++c) light += std::max(0, image.pixel(x, 60)[c] - ClearRGB[c]);
    least = std::min(least, light), most = std::max(most, light);
  }
  EXPECT_GT(least, 0);
  EXPECT_LT(static_cast<double>(most - least) / static_cast<double>(most), 0.015)
      << least << " " << most;
}

TEST(Pixels, TheLooksAreToldApart) {
  auto gl = makeRenderer();
  std::vector<LTRImage> looks;
  for (std::uint64_t style = 0; style < 4; ++style) {
    auto artwork = artworkOf(shortOpening(), style, 5);
    looks.push_back(picture(*gl, artwork, finished(*artwork)));
    EXPECT_GT(litPixels(looks.back()), 300) << style;
  }
  // Neon glows wider than Wire's thread.
  EXPECT_GT(litPixels(looks[0]), litPixels(looks[1]));
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) EXPECT_NE(looks[i].rgba, looks[j].rgba) << i << " " << j;
}

}  // namespace
