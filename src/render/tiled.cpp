/*
 * Draws an artwork at one frame into a picture in memory, through a single target or tile by tile.
 * LTRRenderPicture checks the size against GL's limits, sizes the device's target and describes it
 * in one LTRFramebuffer, whose tile position it moves between draws. Each draw is read back before
 * the next one reuses the same target, and a tile's rows are then copied into place.
 */
#include "render/tiled.hpp"

#include <algorithm>
#include <cstring>

namespace {

std::optional<LTRImage> drawPart(LTRGL& gl, LTREGLDevice& device,
                                 const std::shared_ptr<LTRArtwork>& artwork, const LTRFrame& frame,
                                 const LTRFramebuffer& target) {
  auto commands = gl.renderArtwork(artwork, frame, target);
  if (!commands) return std::nullopt;
  commands->presentDrawable(device.drawable());
  commands->commit();
  return LTRReadPixels(target);
}

int powerOfTwoAtLeast(int side) {
  int power = 1;
  while (power < side) power *= 2;
  return power;
}

// Comparing with side / 2 keeps the doubling from overflowing: for 1000, 512 exceeds 500, so 512
// is returned.
int powerOfTwoAtMost(int side) {
  int power = 1;
  while (power <= side / 2) power *= 2;
  return power;
}

// Copies `part`, the picture's pixels from (x, y) up (GL's rows, from the
// bottom), into `picture` (rows from the top, as read back).
void putPart(LTRImage& picture, const LTRImage& part, int x, int y) {
  // A tile in the last column may reach past the right edge; the columns beyond it are left out.
  const int columns = std::min(part.width, picture.width - x);
  for (int row = 0; row < part.height; ++row) {
    // In a picture 100 rows high, a 64-row tile at y = 64 puts its row 28 at 99 - (64 + 63 - 28) =
    // 0; its rows 0 to 27 come out negative, above the picture, and are skipped.
    const int into = picture.height - 1 - (y + part.height - 1 - row);
    if (into < 0 || into >= picture.height) continue;
    std::memcpy(&picture.rgba[(static_cast<std::size_t>(into) * picture.width + x) * 4],
                part.pixel(0, row), static_cast<std::size_t>(columns) * 4);
  }
}

}  // namespace

std::optional<LTRImage> LTRRenderPicture(LTRGL& gl, LTREGLDevice& device,
                                         const std::shared_ptr<LTRArtwork>& artwork,
                                         const LTRFrame& frame, int width, int height, int tileSide,
                                         std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<LTRImage> {
    if (error) *error = why;
    return std::nullopt;
  };
  if (width < 1 || height < 1) return fail("the picture must be at least 1 x 1 pixels");
  const int largest = device.largestTarget();
  const int viewportLimit = powerOfTwoAtMost(std::max(device.largestViewport(), 1));
  if (largest < 1) return fail("no GL 3.3 core context");
  // A margin round the picture keeps clipping away from its edges.
  const int viewport = std::min(powerOfTwoAtLeast(2 * std::max(width, height)), viewportLimit);
  // 1920 x 1080 asks for 3840 and gets 4096. The limit may use up the margin, but the viewport
  // must still span the longer side.
  if (viewport < std::max(width, height))
    return fail("the picture is larger than GL's viewport limit of " +
                std::to_string(viewportLimit) + " pixels");

  const bool whole = tileSide <= 0 && width <= largest && height <= largest;
  // A tileSide of 1000 gives tiles of 512.
  const int side =
      whole ? 0 : powerOfTwoAtMost(std::min(tileSide > 0 ? tileSide : largest, largest));
  std::string reason;
  if (!device.resizeTarget(whole ? width : side, whole ? height : side, &reason))
    return fail(reason);
  LTRFramebuffer target = device.framebuffer();
  target.pictureWidth = width;
  target.pictureHeight = height;
  target.viewportSide = viewport;
  if (whole) {
    auto picture = drawPart(gl, device, artwork, frame, target);
    return picture ? picture : fail("the picture cannot be drawn or read back");
  }

  LTRImage picture;
  picture.width = width;
  picture.height = height;
  picture.rgba.resize(static_cast<std::size_t>(width) * height * 4);
  // Tiles start at GL's bottom left and keep their full side at the far edges, where putPart drops
  // the excess.
  for (target.tileY = 0; target.tileY < height; target.tileY += side) {
    for (target.tileX = 0; target.tileX < width; target.tileX += side) {
      auto part = drawPart(gl, device, artwork, frame, target);
      if (!part)
        return fail("the tile at " + std::to_string(target.tileX) + ", " +
                    std::to_string(target.tileY) + " cannot be drawn or read back");
      putPart(picture, *part, target.tileX, target.tileY);
    }
  }
  return picture;
}
