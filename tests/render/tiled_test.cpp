// Pictures drawn in tiles against the same pictures drawn in one piece.
#include <gtest/gtest.h>

#include <cstring>

#include "render/tiled.hpp"
#include "render_support.hpp"
#include "support/games.hpp"

namespace {

using ltr::test::artworkOf;
using ltr::test::litPixels;

// A device and renderer of their own: the tiles resize the target.
struct Tiler {
  std::unique_ptr<LTREGLDevice> device = LTREGLDevice::initWithSize(1, 1);
  std::shared_ptr<LTRGL> gl =
      device ? LTRGL::initWithDevice(device.get(), LUMITRACE_SHADER) : nullptr;
};

// How many pixels of `a` differ from `b` (all of them when the sizes differ).
std::size_t differingPixels(const LTRImage& a, const LTRImage& b) {
  if (a.width != b.width || a.height != b.height) return SIZE_MAX;
  std::size_t differ = 0;
  for (std::size_t i = 0; i < a.rgba.size(); i += 4)
    differ += std::memcmp(&a.rgba[i], &b.rgba[i], 4) != 0;
  return differ;
}

// Every look and shape, growing and finished, under a moving camera: tiles
// that do not divide the picture (partial tiles at the right and the top)
// add up to the one-piece picture to the last bit.
TEST(Tiled, TilesMakeExactlyTheOnePiecePicture) {
  Tiler tiler;
  ASSERT_NE(tiler.gl, nullptr);
  const int width = 301, height = 170;
  for (std::uint64_t style = 0; style < 4; ++style) {
    for (std::int32_t shape : {0, 1, 2, 3}) {
      auto artwork = artworkOf(ltr::test::shortOpening(), style, style + 1, shape);
      for (double fraction : {0.6, 1.0}) {
        SCOPED_TRACE(testing::Message()
                     << "style " << style << ", shape " << shape << ", at " << fraction);
        LTRFrame frame = artwork->frameAt(fraction * artwork->duration(), 0);
        std::string error;
        auto whole =
            LTRRenderPicture(*tiler.gl, *tiler.device, artwork, frame, width, height, 0, &error);
        ASSERT_TRUE(whole) << error;
        auto tiled =
            LTRRenderPicture(*tiler.gl, *tiler.device, artwork, frame, width, height, 64, &error);
        ASSERT_TRUE(tiled) << error;
        EXPECT_GT(litPixels(*whole), 500);
        EXPECT_EQ(differingPixels(*whole, *tiled), 0u);
      }
    }
  }
}

TEST(Tiled, AOnePiecePictureFollowsTheSizeAskedFor) {
  Tiler tiler;
  ASSERT_NE(tiler.gl, nullptr);
  auto artwork = artworkOf(ltr::test::knightShuffle(10));
  LTRFrame frame = artwork->frameAt(artwork->duration(), 2);
  for (auto [width, height] : {std::pair{40, 30}, {7, 90}, {40, 30}}) {
    auto image = LTRRenderPicture(*tiler.gl, *tiler.device, artwork, frame, width, height);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, width);
    EXPECT_EQ(image->height, height);
    EXPECT_GT(litPixels(*image), 10);
  }
  std::string error;
  EXPECT_FALSE(LTRRenderPicture(*tiler.gl, *tiler.device, artwork, frame, 0, 10, 0, &error));
  EXPECT_NE(error.find("at least 1 x 1"), std::string::npos) << error;
}

}  // namespace
