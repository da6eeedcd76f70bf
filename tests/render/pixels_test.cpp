// What the shader puts in the target, read back from a real GL context.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "render_support.hpp"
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
    auto commands = gl->commandBuffer(testDevice().texture());
    LTRRenderEncoder encoder(*commands);
    gl->draw(artwork, finished(*artwork), encoder, testDevice().texture(), weight);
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
    auto commands = gl->commandBuffer(testDevice().texture());
    LTRRenderEncoder encoder(*commands);
    gl->draw(a, finished(*a), encoder, testDevice().texture(), wa);
    gl->draw(b, finished(*b), encoder, testDevice().texture(), wb);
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

TEST(Pixels, TheSculptureFillsTheViewAtEveryAspect) {
  for (auto [width, height] : {std::pair{240, 80}, {80, 240}, {120, 120}}) {
    auto device = LTREGLDevice::initWithSize(width, height);
    ASSERT_NE(device, nullptr);
    auto gl = LTRGL::initWithDevice(device.get(), LUMITRACE_SHADER);
    auto artwork = artworkOf(shortOpening());
    auto commands = gl->renderArtwork(artwork, finished(*artwork), device->texture());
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
    EXPECT_GT(std::max(across, down), 0.7) << width << " x " << height;
  }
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
