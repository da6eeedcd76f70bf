#pragma once
// Videos made by ffmpeg from frames streamed to its standard input as raw
// RGBA, so no picture ever reaches the disk. The container follows the file's
// extension: .mp4 (H.264), .webm (VP9) or .gif (its colours from a palette
// pass over the same frames first). ffmpeg is run from the PATH without a
// shell, and the output goes to a file beside the video's that is renamed
// over it only once ffmpeg has finished, so a failure leaves no half video.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "render/image.hpp"

namespace ltr {
class DurableFile;
}

class VideoEncoder {
 public:
  // Whether `file`'s extension (any case) names a video format.
  static bool isVideo(const std::filesystem::path& file);
  // The extensions known, for messages: ".mp4, .webm or .gif".
  static const char* extensions();

  // A video of `width` x `height` pixels at `fps` frames a second into
  // `file`; empty, with a one-line reason in `error`, when ffmpeg is not
  // installed or cannot be started, or the file cannot be written.
  static std::unique_ptr<VideoEncoder> start(const std::filesystem::path& file, int width,
                                             int height, int fps, std::string& error);
  // Stops ffmpeg if it still runs and removes what is not finished.
  ~VideoEncoder();
  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;

  // How many times the frames must be given (a .gif's palette pass first).
  int passes() const;
  // Begins pass `pass` (0 ... passes() - 1); frames go to it.
  bool beginPass(int pass, std::string& error);
  // One frame of the size given at start.
  bool add(const LTRImage& frame, std::string& error);
  // Ends the last pass and puts the video in place.
  bool finish(std::string& error);

 private:
  struct Format;
  static const Format* formatOf(const std::filesystem::path& file);
  VideoEncoder() = default;
  bool spawn(std::vector<std::string> args, std::string& error);
  bool endPass(std::string& error);

  const Format* format_ = nullptr;
  std::filesystem::path file_, palette_;
  std::unique_ptr<ltr::DurableFile> out_;  // ffmpeg writes its temporary
  std::string ffmpeg_;
  int width_ = 0, height_ = 0, fps_ = 0;
  int pass_ = -1;
  pid_t child_ = -1;
  int input_ = -1;   // ffmpeg's standard input
  int errors_ = -1;  // ffmpeg's standard error, an unnamed file
};
