/*
 * Runs ffmpeg as a child process, once per pass, and streams raw frames to it through a pipe. The
 * caller starts an encoder, then for each pass calls beginPass and adds the frames, and calls
 * finish at the end; beginPass itself ends the pass before it. Between passes child_ and input_
 * are both -1. ffmpeg's messages collect in errors_, and endPass builds the text of a failure from
 * them. A step that fails leaves its reason in the caller's error string, and the destructor
 * clears up from whatever stage was reached.
 */
#include "video.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/durable.hpp"

extern char** environ;

namespace fs = std::filesystem;

// `extension` is in lower case with its dot, as formatOf compares it. `muxer` goes to ffmpeg's -f,
// and passes() tells the two-pass format by it.
struct VideoEncoder::Format {
  const char* extension;
  const char* muxer;
  std::vector<std::string> encode;  // ffmpeg's options between input and output
};

namespace {

// Changes ASCII letters only, whatever the locale: ".MP4" becomes ".mp4", and the bytes of a UTF-8
// name stay as they are.
std::string lowered(std::string text) {
  for (char& c : text) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return text;
}

// spawn() needs the full path, because posix_spawn does not search the PATH. The first executable
// match wins.
std::optional<std::string> findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (!rest.empty()) {
    auto colon = rest.find(':');
    fs::path candidate = fs::path(rest.substr(0, colon)) / name;
    // An empty PATH entry would mean the current directory; its candidate is the bare name without
    // a parent, so it is skipped.
    if (!candidate.parent_path().empty() && access(candidate.c_str(), X_OK) == 0)
      return candidate.string();
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  return std::nullopt;
}

// An empty file named from `pattern` (XXXXXX, then `suffix`), readable by all
// as a finished video would be; empty with errno set when it cannot be made.
std::optional<fs::path> makeTemporary(const fs::path& pattern, const std::string& suffix) {
  std::string name = pattern.string() + "XXXXXX" + suffix;
  // mkstemps replaces the six X's inside `name` itself; the suffix length (4 for ".png") tells it
  // where they end.
  int descriptor = mkstemps(name.data(), static_cast<int>(suffix.size()));
  if (descriptor < 0) return std::nullopt;
  fchmod(descriptor, 0644);
  // Only the name is kept: ffmpeg opens the file itself, and its -y lets it write over the empty
  // one.
  close(descriptor);
  return fs::path(name);
}

// The last line ffmpeg wrote to `descriptor`, its standard error.
std::string lastLine(int descriptor) {
  std::string text(4096, '\0');
  off_t size = lseek(descriptor, 0, SEEK_END);
  // Reads at most the last 4096 bytes: with 5000 bytes of messages, reading starts at 904.
  off_t from = size > static_cast<off_t>(text.size()) ? size - static_cast<off_t>(text.size()) : 0;
  ssize_t got = pread(descriptor, text.data(), text.size(), from);
  text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  // The closing newline has to go first, or the search below would find it and return an empty
  // line: "a\nb\n" gives "b".
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  auto newline = text.find_last_of("\r\n");
  return newline == std::string::npos ? text : text.substr(newline + 1);
}

}  // namespace

// The table is static, so the pointer kept in format_ stays good for the encoder's life. An
// unknown or missing extension gives null.
const VideoEncoder::Format* VideoEncoder::formatOf(const fs::path& file) {
  // A .gif's palette pass is pass 0; its colours come from that in pass 1.
  static const Format formats[] = {
      {".mp4",
       "mp4",
       // H.264 in 4:2:0 needs even sides: an odd one loses its last pixel.
       {"-vf", "crop=trunc(iw/2)*2:trunc(ih/2)*2", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-crf",
        "20", "-movflags", "+faststart"}},
      {".webm",
       "webm",
       {"-c:v", "libvpx-vp9", "-pix_fmt", "yuv420p", "-crf", "32", "-b:v", "0", "-row-mt", "1"}},
      {".gif", "gif", {"-lavfi", "[0:v][1:v]paletteuse=dither=sierra2_4a", "-loop", "0"}},
  };
  std::string extension = lowered(file.extension().string());
  for (const auto& format : formats)
    if (extension == format.extension) return &format;
  return nullptr;
}

bool VideoEncoder::isVideo(const fs::path& file) {
  return formatOf(file) != nullptr;
}

// A literal, so it has to be changed together with the table in formatOf.
const char* VideoEncoder::extensions() {
  return ".mp4, .webm or .gif";
}

std::unique_ptr<VideoEncoder> VideoEncoder::start(const fs::path& file, int width, int height,
                                                  int fps, std::string& error) {
  const Format* format = formatOf(file);
  if (!format) {
    error = file.string() + ": not a video (" + extensions() + ")";
    return nullptr;
  }
  auto ffmpeg = findProgram("ffmpeg");
  if (!ffmpeg) {
    error =
        file.string() + ": videos are made with ffmpeg, which is not installed (not on the PATH)";
    return nullptr;
  }
  std::error_code ec;
  auto status = fs::status(file, ec);
  // A name that does not exist yet is fine. A device such as /dev/null is refused because the
  // final rename would replace it instead of writing to it.
  if (fs::exists(status) && !fs::is_regular_file(status)) {
    error = file.string() + ": not a regular file";
    return nullptr;
  }
  // The constructor is private, so make_unique cannot reach it. From here on an early return
  // destroys `video`, and its destructor closes and removes what was made so far.
  std::unique_ptr<VideoEncoder> video(new VideoEncoder());
  video->format_ = format;
  video->file_ = file;
  video->ffmpeg_ = *ffmpeg;
  video->width_ = width;
  video->height_ = height;
  video->fps_ = fps;
  video->out_ = std::make_unique<ltr::DurableFile>(file);
  if (!video->out_->open()) {
    error = file.string() + ": " + std::strerror(video->out_->error());
    return nullptr;
  }
  if (video->passes() > 1) {
    // This file carries the palette from pass 0 to pass 1. The suffix matters: ffmpeg picks the
    // picture's codec by it.
    auto palette = makeTemporary(fs::temp_directory_path(ec) / "lumitrace-palette-", ".png");
    if (!palette) {
      error = "no temporary file for the palette: " + std::string(std::strerror(errno));
      return nullptr;
    }
    video->palette_ = *palette;
  }
  // A file rather than a pipe: nothing reads the messages until the pass is over, and a full pipe
  // would block ffmpeg.
  video->errors_ = memfd_create("ffmpeg-errors", MFD_CLOEXEC);
  if (video->errors_ < 0) {
    error = "no file for ffmpeg's messages: " + std::string(std::strerror(errno));
    return nullptr;
  }
  // A write to an ffmpeg that has stopped fails with EPIPE instead of ending us.
  std::signal(SIGPIPE, SIG_IGN);
  return video;
}

VideoEncoder::~VideoEncoder() {
  if (input_ >= 0) close(input_);
  // The test matters: kill() with -1 would signal every process we may signal. The wait afterwards
  // leaves no zombie.
  if (child_ > 0) {
    kill(child_, SIGTERM);
    waitpid(child_, nullptr, 0);
  }
  if (errors_ >= 0) close(errors_);
  std::error_code ignored;
  if (!palette_.empty()) fs::remove(palette_, ignored);
}

int VideoEncoder::passes() const {
  return std::string_view(format_->muxer) == "gif" ? 2 : 1;
}

bool VideoEncoder::beginPass(int pass, std::string& error) {
  // A failure of the pass before is reported here, and the new pass is then not begun. For the
  // first pass pass_ is -1 and there is nothing to end.
  if (pass_ >= 0 && !endPass(error)) return false;
  pass_ = pass;
  // Raw frames on standard input, the output named as a file (never read as
  // an option or a protocol, whatever its name).
  std::vector<std::string> args = {ffmpeg_,
                                   "-nostdin",
                                   "-hide_banner",
                                   "-loglevel",
                                   "error",
                                   "-y",
                                   "-f",
                                   "rawvideo",
                                   "-pixel_format",
                                   "rgba",
                                   "-video_size",
                                   std::to_string(width_) + "x" + std::to_string(height_),
                                   "-framerate",
                                   std::to_string(fps_),
                                   "-i",
                                   "pipe:0"};
  const bool palettePass = passes() > 1 && pass == 0;
  if (palettePass) {
    // -frames:v 1 and -update 1 make ffmpeg write a single picture under this very name, not a
    // numbered series.
    args.insert(args.end(), {"-vf", "palettegen=stats_mode=full", "-frames:v", "1", "-update", "1",
                             "-f", "image2", "file:" + palette_.string()});
  } else {
    // The palette must follow pipe:0, since the .gif filter names the frames [0:v] and the palette
    // [1:v].
    if (passes() > 1) args.insert(args.end(), {"-i", "file:" + palette_.string()});
    args.insert(args.end(), format_->encode.begin(), format_->encode.end());
    args.insert(args.end(), {"-f", format_->muxer, "file:" + out_->temporary()});
  }
  return spawn(std::move(args), error);
}

bool VideoEncoder::spawn(std::vector<std::string> args, std::string& error) {
  int pipe[2];
  // Close-on-exec keeps the write end out of the child. If ffmpeg held a copy, it would never see
  // the end of its input and endPass would wait for ever.
  if (pipe2(pipe, O_CLOEXEC) != 0) {
    error = "no pipe to ffmpeg: " + std::string(std::strerror(errno));
    return false;
  }
  [[maybe_unused]] int emptied = ftruncate(errors_, 0);  // only this pass's messages
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made by dup2 lose the close-on-exec flag, so the child keeps 0 and 2 but not the
  // originals.
  posix_spawn_file_actions_adddup2(&actions, pipe[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, errors_, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  // start() ignores SIGPIPE, and an ignored signal stays ignored across exec; this gives ffmpeg
  // the default back.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> argv;
  // These pointers lead into `args`, which must not change until posix_spawn has returned.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int failed = posix_spawn(&child_, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // If we kept the read end, a write to a stopped ffmpeg would block on a full pipe instead of
  // failing with EPIPE.
  close(pipe[0]);
  if (failed != 0) {
    // The pid is unspecified after a failure; -1 keeps endPass and the destructor away from it.
    child_ = -1;
    close(pipe[1]);
    error = ffmpeg_ + ": cannot be started: " + std::strerror(failed);
    return false;
  }
  input_ = pipe[1];
  return true;
}

bool VideoEncoder::add(const LTRImage& frame, std::string& error) {
  if (input_ < 0 || frame.width != width_ || frame.height != height_) {
    error = file_.string() + ": a frame of the wrong size, or no pass begun";
    return false;
  }
  // ffmpeg cuts the stream into frames by size alone, so rgba must hold exactly width x height x 4
  // bytes: 8294400 for 1920 x 1080.
  const std::uint8_t* bytes = frame.rgba.data();
  std::size_t left = frame.rgba.size();
  // A pipe may take only part of a frame, so the rest is offered again; a full pipe blocks here
  // until ffmpeg catches up.
  while (left > 0) {
    ssize_t written = write(input_, bytes, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // Saved first, because the calls in endPass may change errno.
      std::string why = std::strerror(errno);
      // ffmpeg has stopped; its own message says why.
      if (!endPass(error)) return false;
      // Reached when ffmpeg left with status 0 before taking all the frames, which is still a
      // failure here.
      error = file_.string() + ": ffmpeg stopped reading frames (" + why + ")";
      return false;
    }
    bytes += written;
    left -= static_cast<std::size_t>(written);
  }
  return true;
}

bool VideoEncoder::endPass(std::string& error) {
  // Closing the pipe is what tells ffmpeg that the frames are over. It must come before the wait,
  // or each side would wait for the other.
  if (input_ >= 0) close(input_);
  input_ = -1;
  if (child_ <= 0) return true;
  int status = 0;
  while (waitpid(child_, &status, 0) < 0 && errno == EINTR) {
  }
  // Once reaped, the pid may go to another process, so it must not be signalled again.
  child_ = -1;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  std::string said = lastLine(errors_);
  std::string how = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                      : "signal " + std::to_string(WTERMSIG(status));
  error = file_.string() + ": ffmpeg failed (" + how + ")" + (said.empty() ? "" : ": " + said);
  return false;
}

bool VideoEncoder::finish(std::string& error) {
  if (!endPass(error)) return false;
  // Reached only after endPass succeeded, so a failing ffmpeg never replaces an existing video.
  if (!out_->commit(0644)) {
    error = file_.string() + ": " + std::strerror(out_->error());
    return false;
  }
  return true;
}
