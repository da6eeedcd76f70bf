/*
 * Takes a test from a list of move words to numbers about the finished picture. The words become a
 * game, the game an artwork with chosen parameters, and picture() renders it on the shared device
 * and reads it back for lightSum and litPixels to measure.
 */
#include "render_support.hpp"

#include <cstdlib>
#include <string>

#include "support/artwork_access.hpp"

namespace ltr::test {

LTREGLDevice& testDevice() {
  // The first call creates the device and later calls reuse it. Failure aborts, because a
  // reference must be returned and there is nothing to refer to.
  static std::unique_ptr<LTREGLDevice> device = [] {
    std::string error;
    auto d = LTREGLDevice::initWithSize(160, 120, &error);
    if (!d) {
      ADD_FAILURE() << "no headless GL context: " << error;
      std::abort();
    }
    return d;
  }();
  return *device;
}

std::shared_ptr<LTRGL> makeRenderer() {
  return LTRGL::initWithDevice(&testDevice(), LUMITRACE_SHADER);
}

std::shared_ptr<const LTRGame> gameOf(const std::vector<std::uint32_t>& words) {
  Bytes bytes;
  // Lowest byte first, whatever the host's order: 0x01020304 becomes 04 03 02 01.
  for (std::uint32_t w : words)
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<std::uint8_t>(w >> (8 * b)));
  return LTRGame::initWithMoves(std::move(bytes), Dictionary::object());
}

std::shared_ptr<LTRArtwork> artworkOf(const std::vector<std::uint32_t>& words, std::uint64_t style,
                                      std::uint64_t palette, std::int32_t shape) {
  LTRArtwork::Drawn drawn;
  drawn.style = static_cast<ltr::Look>(style);
  drawn.palette = palette;
  drawn.shape = static_cast<ltr::Shape>(shape);
  drawn.duration = 8;
  auto artwork = LTRArtworkAccess::make(gameOf(words), drawn);
  EXPECT_NE(artwork, nullptr);
  return artwork;
}

std::int64_t lightSum(const LTRImage& image) {
  std::int64_t sum = 0;
  for (std::size_t i = 0; i < image.rgba.size(); ++i) {
    if (i % 4 == 3) continue;
    // Clamping at zero keeps darker channels from cancelling light: (10, 5, 4) adds 7, not 2.
    sum += std::max(0, image.rgba[i] - ClearRGB[i % 4]);
  }
  return sum;
}

int litPixels(const LTRImage& image, int margin) {
  int lit = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t* p = image.pixel(x, y);
      for (int c = 0; c < 3; ++c) {
        // With margin 8, red must reach 12 to count. The break counts a pixel once, however many
        // channels pass.
        if (p[c] > ClearRGB[c] + margin) {
          ++lit;
          break;
        }
      }
    }
  }
  return lit;
}

LTRImage picture(LTRGL& gl, const std::shared_ptr<LTRArtwork>& artwork, const LTRFrame& frame) {
  auto commands = gl.renderArtwork(artwork, frame, testDevice().framebuffer());
  EXPECT_NE(commands, nullptr);
  // The pass must be committed before the pixels are read. The expectations are not fatal, so a
  // failed read returns an empty image.
  if (commands) commands->commit();
  auto image = testDevice().readPixels();
  EXPECT_TRUE(image.has_value());
  return image ? *image : LTRImage{};
}

}  // namespace ltr::test
