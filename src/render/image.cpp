/*
 * Carries pictures from GL to disk. A framebuffer is read into a top-first RGBA image, and such an
 * image is encoded as a PNG to a path or to an open stream. Both writers check that the pixel
 * count fits the size, build a table of pointers into the image's own rows and hand it to one
 * shared encoder. There libpng's jump on error becomes a false return with a message, which each
 * writer prefixes with its target. The path writer commits its file only after the stream over it
 * has been flushed and closed without error.
 */
#include "render/image.hpp"

#include <epoxy/gl.h>
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "base/durable.hpp"

std::optional<LTRImage> LTRReadPixels(const LTRFramebuffer& target) {
  // makeCurrent comes last, so an empty target never switches contexts, and every GL call below
  // relies on it having succeeded.
  if (!target.device || target.width < 1 || target.height < 1 || !target.device->makeCurrent())
    return std::nullopt;
  // Errors left by earlier calls are drained first, so that the check after the read speaks for
  // this read alone.
  while (glGetError() != GL_NO_ERROR) {
  }
  LTRImage image;
  image.width = target.width;
  image.height = target.height;
  const std::size_t row = static_cast<std::size_t>(target.width) * 4;
  std::vector<std::uint8_t> bottomUp(row * target.height);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer);
  // Rows must be packed without padding to fit the vector. Were an alignment of 8 left set, a
  // 3-pixel row of 12 bytes would take 16 and the read would run past the end.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, target.width, target.height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
  if (glGetError() != GL_NO_ERROR) return std::nullopt;
  // GL's rows start at the bottom.
  image.rgba.resize(bottomUp.size());
  // With a height of 3, rows 0, 1 and 2 are copied from rows 2, 1 and 0.
  for (int y = 0; y < target.height; ++y)
    std::memcpy(&image.rgba[y * row], &bottomUp[(target.height - 1 - y) * row], row);
  return image;
}

namespace {

struct PNGError {
  std::string message;
};

// libpng requires that an error handler does not return. The text is stored in the caller's
// PNGError first, then the jump lands at the setjmp in encode.
void onPNGError(png_structp png, png_const_charp message) {
  static_cast<PNGError*>(png_get_error_ptr(png))->message = message;
  png_longjmp(png, 1);
}

void onPNGWarning(png_structp, png_const_charp) {}

// Runs the libpng calls; nothing here owns anything that a longjmp could skip.
bool encode(std::FILE* file, const LTRImage& image, const std::vector<png_bytep>& rows,
            PNGError& failure) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, onPNGError, onPNGWarning);
  if (!png) {
    failure.message = "out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  // setjmp gives 0 on the first pass and nonzero when onPNGError jumps back, so every later libpng
  // failure is cleaned up here. A message already stored by the handler is kept.
  if (!info || setjmp(png_jmpbuf(png))) {
    if (failure.message.empty()) failure.message = "out of memory";
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Fast settings: each row from the one above it, a light deflate. Three
  // times faster than libpng's defaults for files about a fifth larger.
  png_set_compression_level(png, 3);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  png_write_info(png, info);
  // Must follow png_write_info, since libpng picks the filler's layout from the colour type set
  // when the header is written.
  png_set_filler(png, 0, PNG_FILLER_AFTER);  // rows are RGBA; the alpha byte is dropped
  png_write_image(png, const_cast<png_bytepp>(rows.data()));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool LTRWritePNG(const LTRImage& image, const std::filesystem::path& file, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = file.string() + ": " + why;
    return false;
  };
  if (image.width < 1 || image.height < 1 ||
      image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4)
    return fail("no picture to write");
  std::error_code ec;
  // The error_code overload does not throw. A path that does not exist yet passes, as a new
  // picture may be made there.
  auto status = std::filesystem::status(file, ec);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
    return fail("not a regular file");

  // Written beside the file and swapped in, so a failure leaves no half picture.
  ltr::DurableFile picture(file);
  if (!picture.open()) return fail(std::strerror(picture.error()));
  // The stream gets a duplicate descriptor, so that fclose leaves the one held by `picture` open
  // for the commit.
  std::FILE* out = fdopen(dup(picture.fd()), "wb");
  if (!out) return fail(std::strerror(errno));
  std::vector<png_bytep> rows(image.height);
  for (int y = 0; y < image.height; ++y) rows[y] = const_cast<png_bytep>(image.pixel(0, y));
  PNGError failure;
  bool written = encode(out, image, rows, failure);
  // Buffered bytes may fail only now. The flush is skipped after a failed encode, which keeps
  // libpng's reason from being overwritten.
  if (written && std::fflush(out) != 0) {
    written = false;
    failure.message = std::strerror(errno);
  }
  if (std::fclose(out) != 0 && written) {
    written = false;
    failure.message = std::strerror(errno);
  }
  // Readable by all, as pictures are; a picture kept private is still a picture.
  if (written) {
    if (picture.commit(0644)) return true;
    failure.message = std::strerror(picture.error());
  }
  return fail(failure.message.empty() ? "cannot be written" : failure.message);
}

// The stream stays the caller's: it is flushed but not closed.
bool LTRWritePNG(const LTRImage& image, std::FILE* out, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = "standard output: " + why;
    return false;
  };
  if (image.width < 1 || image.height < 1 ||
      image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4)
    return fail("no picture to write");
  std::vector<png_bytep> rows(image.height);
  for (int y = 0; y < image.height; ++y) rows[y] = const_cast<png_bytep>(image.pixel(0, y));
  PNGError failure;
  if (!encode(out, image, rows, failure)) return fail(failure.message);
  if (std::fflush(out) != 0 || std::ferror(out)) return fail(std::strerror(errno));
  return true;
}
