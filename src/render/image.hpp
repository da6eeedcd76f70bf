#pragma once
// Pictures in memory: pixels read back from a render target, and PNG files.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "render/gl.hpp"

// 8-bit RGBA pixels, rows top first, 4 bytes a pixel.
struct LTRImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;

  const std::uint8_t* pixel(int x, int y) const { return &rgba[(y * width + x) * 4]; }
};

// The pixels of `target` (its device made current). Empty without a target
// or when GL reports an error.
std::optional<LTRImage> LTRReadPixels(const LTRFramebuffer& target);

// Writes `image` as an 8-bit RGB PNG (the target's alpha is always opaque).
// False with a one-line reason in `error` when the file cannot be written; a
// half-written file is removed.
bool LTRWritePNG(const LTRImage& image, const std::filesystem::path& file, std::string* error);
// The same PNG to an open stream (standard output), flushed; the reason names
// "standard output".
bool LTRWritePNG(const LTRImage& image, std::FILE* out, std::string* error);
