#pragma once
// Shared pieces of the renderer's tests: one headless GL context for the whole
// test program, artworks with chosen parameters, and measures of pictures.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "artwork/artwork.hpp"
#include "render/egl_device.hpp"
#include "render/gl.hpp"
#include "render/image.hpp"

namespace ltr::test {

// The one EGL context of the test program (160 x 120 pixels) and a renderer
// built on it from the shader in the build's resource folder.
LTREGLDevice& testDevice();
std::shared_ptr<LTRGL> makeRenderer();

std::shared_ptr<const LTRGame> gameOf(const std::vector<std::uint32_t>& words);
// An artwork of `words` with the given look, palette and shape, camera Still-friendly.
std::shared_ptr<LTRArtwork> artworkOf(const std::vector<std::uint32_t>& words,
                                      std::uint64_t style = 0, std::uint64_t palette = 0,
                                      std::int32_t shape = 0);

// The clear colour as the 8-bit target holds it.
constexpr std::uint8_t ClearRGB[3] = {3, 5, 9};

// Light above the clear colour, summed over all pixels and channels.
std::int64_t lightSum(const LTRImage& image);
// Pixels where some channel is more than `margin` above the clear colour.
int litPixels(const LTRImage& image, int margin = 8);

// Runs one pass of `artwork` at `frame` on the test device and reads it back.
LTRImage picture(LTRGL& gl, const std::shared_ptr<LTRArtwork>& artwork, const LTRFrame& frame);

}  // namespace ltr::test
