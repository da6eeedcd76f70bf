/*
 * Implements the render command, from its arguments to the written picture, picture sequence or
 * video. runRenderCommand() parses the line, answers help and version, checks the ranges and then
 * calls run(). That opens the collection, builds one artwork from a game and a seed, sets up an
 * off-screen OpenGL device and hands a Painter to one of three writers. The writers differ in
 * where frames go; each asks the Painter for the picture at a time in seconds. Errors travel up as
 * Failure values, and fail() prints them and gives the exit status.
 */
#include "render_command.hpp"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "arguments.hpp"
#include "artwork/artwork.hpp"
#include "base/command_line.hpp"
#include "base/random.hpp"
#include "collection/archive.hpp"
#include "render/egl_device.hpp"
#include "render/gl.hpp"
#include "render/image.hpp"
#include "render/tiled.hpp"
#include "settings/settings.hpp"
#include "settings/table.hpp"
#include "video.hpp"

namespace {

namespace fs = std::filesystem;

constexpr const char* Synopsis =
    "Usage: lumitrace render --data DIR --game N|ID [--at SECONDS | --progress F]\n"
    "                        [--shape S] [--style L] [--palette P] [--camera C]\n"
    "                        [--draw SECONDS] [--size WxH] [--shader FILE] [--seed N]\n"
    "                        -o FILE.png | -o -\n"
    "       lumitrace render ... -o FILE.mp4 | FILE.webm | FILE.gif [--fps N] [--seconds S]\n"
    "       lumitrace render ... --frames DIR [--fps N] [--seconds S]\n"
    "\n";

constexpr const char* ExitStatus =
    "\n"
    "Exit status: 0 when everything asked for was written, 1 when an input or an\n"
    "output cannot be used, 2 for a bad command line.\n";

constexpr int MaxSide = 16384;  // pixels
constexpr int MaxFPS = 240;
constexpr double MaxSeconds = 3600;  // of a video or a sequence

// An empty optional or path means the option was not given, so that a default or a random draw can
// take its place later. The numbers are unchecked until checkRanges() has passed.
struct Options {
  fs::path data, shader, output, frames;
  std::optional<double> at, progress, draw, seconds;
  std::optional<std::int64_t> game, palette, fps, seed;
  std::string gameId;  // --game as an identifier, when it is not a number
  std::optional<std::int64_t> shape, style, camera;  // as the artwork numbers them
  std::int64_t width = 1920, height = 1080;
};

// What went wrong: 1 for an input or output that cannot be used, 2 for usage.
struct Failure {
  int status;
  std::string message;
};

int fail(const Failure& failure) {
  if (failure.status == 2)
    std::fputs(ltr::usageErrorLine("lumitrace render", failure.message).c_str(), stderr);
  else
    std::fprintf(stderr, "lumitrace render: %s\n", failure.message.c_str());
  return failure.status;
}

Failure usage(const std::string& message) {
  return {2, message};
}

// The whole text must be a number: "1.5s" is refused because parsing stops before the end.
// from_chars also accepts "inf" and "nan", which the last test keeps out, so later range checks
// meet finite values only.
std::optional<double> realValue(std::string_view text) {
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

// Decimal digits with an optional minus sign. Trailing text, an empty text and a number beyond 64
// bits all give nothing.
std::optional<std::int64_t> integerValue(std::string_view text) {
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return out;
}

// A menu item of the settings table named by its title (lower case, words
// joined by '-'), by one word of it, or by its number; `offset` turns the
// menu's value into the artwork's number.
std::optional<std::int64_t> menuChoice(std::span<const ltr::MenuItem> items, std::string_view text,
                                       std::int64_t offset) {
  std::string wanted = lowered(text);
  for (const auto& item : items) {
    // With offset -1 the menu value 0 becomes -1 and is skipped, and the menu value 1 becomes the
    // artwork's 0.
    if (item.value + offset < 0) continue;  // "Vary by game"
    std::string title = lowered(item.title);
    std::string joined = title;
    for (char& c : joined) c = c == ' ' ? '-' : c;
    bool word = false;
    // Steps through the words between spaces. For "twin filament" it compares "twin" (0 to 4),
    // then "filament" (5 to 13), and stops at 14. Since the first matching item wins, a word
    // shared by two titles picks the earlier one.
    for (std::size_t at = 0; at <= title.size();) {
      std::size_t end = std::min(title.find(' ', at), title.size());
      word = word || title.substr(at, end - at) == wanted;
      at = end + 1;
    }
    if (joined == wanted || word) return item.value + offset;
  }
  // Numbers are tried after the titles and must belong to an item of the menu. A result is
  // therefore a listed choice, which is why checkRanges() does not look at shape, style or camera.
  auto number = integerValue(text);
  for (const auto& item : items)
    if (number && item.value + offset >= 0 && *number == item.value + offset) return number;
  return std::nullopt;
}

std::optional<Failure> choiceInto(std::optional<std::int64_t>& field,
                                  std::span<const ltr::MenuItem> items, std::int64_t offset,
                                  const char* name, std::string_view text) {
  // The field is overwritten even on failure, which does no harm as parsing then ends in an error.
  field = menuChoice(items, text, offset);
  if (!field) return usage(std::string("unknown ") + name + " '" + std::string(text) + "'");
  return std::nullopt;
}

std::optional<Failure> realInto(std::optional<double>& field, std::string_view option,
                                std::string_view text) {
  field = realValue(text);
  if (!field)
    return usage(std::string(option) + " needs a number, not '" + std::string(text) + "'");
  return std::nullopt;
}

std::optional<Failure> integerInto(std::optional<std::int64_t>& field, std::string_view option,
                                   std::string_view text) {
  field = integerValue(text);
  if (!field)
    return usage(std::string(option) + " needs a whole number, not '" + std::string(text) + "'");
  return std::nullopt;
}

std::optional<Failure> sizeInto(Options& o, std::string_view text) {
  auto x = text.find('x');
  auto w = x == std::string_view::npos ? std::nullopt : integerValue(text.substr(0, x));
  auto h = x == std::string_view::npos ? std::nullopt : integerValue(text.substr(x + 1));
  // "1920x1080" splits at the first x. In "10x20x30" the height would be "20x30", which is no
  // number, so it is refused here; "0x5" gets through and is left to checkRanges().
  if (!w || !h) return usage("--size needs WIDTHxHEIGHT, not '" + std::string(text) + "'");
  o.width = *w;
  o.height = *h;
  return std::nullopt;
}

bool isPicture(const fs::path& file) {
  return lowered(file.extension().string()) == ".png";
}

// The options of `lumitrace render`, read into `o`.
std::vector<ltr::CommandOption> renderOptions(Options& o, bool& help, bool& version) {
  using R = std::optional<std::string>;
  // Failures while parsing are all usage errors; `message` keeps the text.
  auto checked = [](std::optional<Failure> failure) -> R {
    if (failure) return failure->message;
    return std::nullopt;
  };
  // These helpers make the handlers that store an option's value. A handler holds its field by
  // reference, so the Options must outlive the returned list, but it copies `checked` and the
  // other arguments, which are gone once this function returns.
  auto path = [](fs::path& field) {
    return [&field](const std::string& v) -> R {
      field = v;
      return std::nullopt;
    };
  };
  auto real = [&](std::optional<double>& field, const char* name) {
    return
        [&field, name, checked](const std::string& v) { return checked(realInto(field, name, v)); };
  };
  auto integer = [&](std::optional<std::int64_t>& field, const char* name) {
    return [&field, name, checked](const std::string& v) {
      return checked(integerInto(field, name, v));
    };
  };
  auto choice = [&](std::optional<std::int64_t>& field, std::span<const ltr::MenuItem> items,
                    std::int64_t offset, const char* name) {
    return [&field, items, offset, name, checked](const std::string& v) {
      return checked(choiceInto(field, items, offset, name, v));
    };
  };
  return {
      {0, "data", "DIR",
       "a game collection (default: $LUMITRACE_DATA, else your\n"
       "own in $XDG_DATA_HOME/lumitrace/Data when there is one,\n"
       "else the installed Data folder)",
       path(o.data)},
      {0, "game", "N|ID",
       "the game's index in the collection, from 0 (default 0), or\n"
       "its identifier (lumitrace-pack list shows both)",
       [&o, checked](const std::string& v) -> R {
         // Text that does not read as a whole number is taken as an identifier, and that includes
         // a number too large for 64 bits. Whether it exists is found out in makeArtwork().
         if (integerValue(v)) return checked(integerInto(o.game, "--game", v));
         o.gameId = v;
         return std::nullopt;
       }},
      {0, "at", "SECONDS", "the moment of the drawing shown (default: when it is complete)",
       real(o.at, "--at")},
      {0, "progress", "F", "the same as a fraction of the draw time, 0 ... 1",
       real(o.progress, "--progress")},
      {0, "shape", "S", "straight, piece-aware, chamfer or rounded (or 0 ... 3)",
       choice(o.shape, ltr::ShapeItems, -1, "shape")},
      {0, "style", "L", "neon, wire, twin-filament or calligraphy (or 0 ... 3)",
       choice(o.style, ltr::StyleItems, -1, "style")},
      {0, "palette", "P", "0 ... 5", integer(o.palette, "--palette")},
      {0, "camera", "C", "cinematic, orbit or still (or 0 ... 2; default cinematic)",
       choice(o.camera, ltr::CameraItems, 0, "camera")},
      {0, "draw", "SECONDS", "draw time, 4 ... 300 (default 8 or 16)", real(o.draw, "--draw")},
      {0, "size", "WxH", "pixels (default 1920x1080)",
       [&o, checked](const std::string& v) { return checked(sizeInto(o, v)); }},
      {0, "shader", "FILE", "the trail shader (default: the installed Trails.glsl)",
       path(o.shader)},
      {0, "seed", "N",
       "fixes every draw left open (camera course, height, half-life,\n"
       "and the look, shape and palette not given), so the same\n"
       "command makes the same picture; printed when not given",
       integer(o.seed, "--seed")},
      {'o', "", "FILE",
       "by its extension: .png one picture (- writes it to standard\n"
       "output); .mp4, .webm or .gif a video, made by ffmpeg",
       path(o.output)},
      {0, "frames", "DIR", "a picture sequence DIR/frame-00001.png ...", path(o.frames)},
      {0, "fps", "N",
       "frames a second of a video or a sequence, 1 ... " + std::to_string(MaxFPS) +
           " (default 30)",
       integer(o.fps, "--fps")},
      {0, "seconds", "S", "length of a video or a sequence (default: the draw time and 2 s)",
       real(o.seconds, "--seconds")},
      ltr::switchOption('h', "help", "show this help", help),
      ltr::switchOption(0, "version", "show the version", version),
  };
}

// The option list needs fields to refer to, so the help is made with throwaway ones that are never
// filled.
std::string usageText() {
  Options o;
  bool help = false, version = false;
  return Synopsis + ltr::optionsHelp(renderOptions(o, help, version)) + ExitStatus;
}

// The command line read into options; nothing more is checked after --help
// or --version.
std::optional<Failure> parse(int argc, char** argv, Options& o, bool& help, bool& version) {
  // The first element is the word "render" itself, as main() passes the arguments on from there.
  std::vector<std::string> args(argv + 1, argv + argc), operands;
  if (auto error = ltr::parseCommandLine(renderOptions(o, help, version), args, operands))
    return usage(*error);
  if (help || version) return std::nullopt;
  if (!operands.empty()) return usage("unexpected argument '" + operands.front() + "'");
  // The two are equal when both are missing or both are given, and either case is an error.
  if (o.output.empty() == o.frames.empty()) return usage("give either -o FILE or --frames DIR");
  // Runs before anything is drawn, so an extension that cannot be written costs no rendering time.
  if (!o.output.empty() && o.output != "-" && !isPicture(o.output) &&
      !VideoEncoder::isVideo(o.output))
    return usage(o.output.string() + ": -o takes a .png picture, a " + VideoEncoder::extensions() +
                 " video, or - (a PNG on standard output)");
  if (o.at && o.progress) return usage("give --at or --progress, not both");
  return std::nullopt;
}

// Values that parse but cannot be drawn.
std::optional<Failure> checkRanges(const Options& o) {
  // Status 1, not 2: the line was well formed, but its values cannot be used.
  auto bad = [](const std::string& what) { return Failure{1, what}; };
  if (o.width < 1 || o.height < 1 || o.width > MaxSide || o.height > MaxSide)
    return bad("size " + std::to_string(o.width) + "x" + std::to_string(o.height) +
               ": width and height must be 1 ... " + std::to_string(MaxSide) + " pixels");
  // A negative result proves that the option was given, so reading *o.game in the message is
  // allowed.
  if (o.game.value_or(0) < 0)
    return bad("game " + std::to_string(*o.game) + ": indices start at 0");
  if (o.palette && (*o.palette < 0 || *o.palette > 5))
    return bad("palette " + std::to_string(*o.palette) + ": palettes are 0 ... 5");
  if (o.at && *o.at < 0) return bad("--at " + std::to_string(*o.at) + ": a time from 0 on");
  if (o.progress && (*o.progress < 0 || *o.progress > 1))
    return bad("--progress " + std::to_string(*o.progress) + ": a fraction 0 ... 1");
  if (o.draw && (*o.draw < ltr::MinDrawSeconds || *o.draw > ltr::MaxDrawSeconds))
    return bad("--draw " + std::to_string(*o.draw) + ": draw times are " +
               std::to_string(ltr::MinDrawSeconds) + " ... " + std::to_string(ltr::MaxDrawSeconds) +
               " seconds");
  if (o.seed && *o.seed < 0)
    return bad("--seed " + std::to_string(*o.seed) + ": a whole number from 0 on");
  if (o.fps && (*o.fps < 1 || *o.fps > MaxFPS))
    return bad("--fps " + std::to_string(*o.fps) + ": 1 ... " + std::to_string(MaxFPS));
  // Together with MaxFPS this limits a run to 3600 x 240 = 864000 frames.
  if (o.seconds && (*o.seconds <= 0 || *o.seconds > MaxSeconds))
    return bad("--seconds " + std::to_string(*o.seconds) + ": more than 0, at most " +
               std::to_string(static_cast<int>(MaxSeconds)));
  return std::nullopt;
}

// `failure` is written only when null is returned. The error_code form of is_directory reports an
// unreadable path as false instead of throwing.
std::shared_ptr<LTRArchive> openCollection(const fs::path& data, Failure& failure) {
  std::error_code ec;
  if (!fs::is_directory(data, ec)) {
    failure = {1, data.string() + ": no such folder"};
    return nullptr;
  }
  auto archive = LTRArchive::initWithDirectory(data);
  if (!archive) failure = {1, data.string() + ": not a readable game collection"};
  return archive;
}

// The game's artwork with the chosen parameters, the others drawn as usual.
std::shared_ptr<LTRArtwork> makeArtwork(const LTRArchive& archive, const Options& o,
                                        Failure& failure) {
  std::int64_t number = o.game.value_or(0);
  // An identifier wins over a number when both were given, whatever their order. If several games
  // match, the first is used.
  if (!o.gameId.empty()) {
    auto found = archive.indicesForIDs(ltr::Dictionary::array({o.gameId}));
    if (found.empty()) {
      failure = {1, "game " + o.gameId + ": no game of the collection has this identifier"};
      return nullptr;
    }
    number = static_cast<std::int64_t>(found.front());
  }
  // The cast keeps the value because checkRanges() has refused negative numbers.
  auto index = static_cast<std::uint64_t>(number);
  if (index >= archive.count()) {
    failure = {1, "game " + std::to_string(number) + ": out of range, the collection has " +
                      std::to_string(archive.count()) + " games (0 ... " +
                      std::to_string(archive.count() - 1) + ")"};
    return nullptr;
  }
  auto game = archive.gameAt(index);
  if (!game) {
    failure = {1, "game " + std::to_string(number) + ": its record cannot be read"};
    return nullptr;
  }
  // Every draw below comes from this seed, so it makes the same picture again.
  std::uint64_t seed = o.seed ? static_cast<std::uint64_t>(*o.seed) : ltr::freshSeed();
  if (!o.seed) {
    // With -o - standard output carries the PNG, and a line of text in it would spoil the picture.
    std::FILE* note = o.output == "-" ? stderr : stdout;
    std::fprintf(note, "seed %llu (--seed %llu draws this picture again)\n",
                 static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed));
    // Flushed now, so the seed can be read while a long rendering is still running, even through a
    // pipe.
    std::fflush(note);
  }
  // Must come before LTRArtwork::draw(), which takes its random choices from this generator;
  // seeded later, the printed seed would not give the picture again.
  ltr::seedRandom(seed);
  ltr::ShowSettings settings;
  if (o.shape) settings.shape = static_cast<ltr::Shape>(*o.shape);
  if (o.style) settings.look = static_cast<ltr::Look>(*o.style);
  // Left empty when --draw is missing, so the draw time is then chosen along with the rest.
  settings.draw = o.draw;
  LTRArtwork::Drawn drawn = LTRArtwork::draw(game->plies(), settings, nullptr);
  // Set after the draw, which knows nothing of it: with the same seed, giving --palette changes
  // the palette and leaves the other drawn values as they are.
  if (o.palette) drawn.palette = static_cast<std::uint64_t>(*o.palette);
  auto artwork = LTRArtwork::initWithDrawn(game, drawn);
  if (!artwork) failure = {1, "game " + std::to_string(number) + ": its moves cannot be drawn"};
  return artwork;
}

// Draws the frames of one artwork at the size asked for.
struct Painter {
  // The references point to objects owned by run(), which must stay alive as long as the painter
  // does.
  LTRGL& gl;
  LTREGLDevice& device;
  std::shared_ptr<LTRArtwork> artwork;
  const Options& options;

  // The frame `seconds` into the drawing.
  std::optional<LTRImage> at(double seconds, std::string& error) const {
    // Without --camera the value is 0, the cinematic one. The casts to int lose nothing, since
    // both sides are at most MaxSide.
    return LTRRenderPicture(
        gl, device, artwork,
        artwork->frameAt(seconds, static_cast<ltr::Camera>(options.camera.value_or(0))),
        static_cast<int>(options.width), static_cast<int>(options.height), 0, &error);
  }
};

// "WHAT: frame N of M" on standard error while frames are made, when that is
// a terminal; the line ends with finish().
class Progress {
 public:
  // The total must be at least 1, as step() divides by it; frameCount() sees to that.
  Progress(std::int64_t total, std::string what)
      : total_(total), what_(std::move(what)), shown_(isatty(STDERR_FILENO) == 1) {}
  // Ends the line on an early return too, so that an error message printed afterwards starts on a
  // line of its own.
  ~Progress() { finish(); }
  void step() {
    ++done_;
    // Whole percents keep the terminal output small: of 300 frames, the first prints 0%, the
    // second nothing and the third 1%. Starting percent_ at -1 is what lets the 0% through. The
    // carriage return makes each text overwrite the last.
    auto percent = done_ * 100 / total_;
    if (!shown_ || percent == percent_) return;
    percent_ = percent;
    std::fprintf(stderr, "\r%s: frame %lld of %lld (%lld%%)", what_.c_str(),
                 static_cast<long long>(done_), static_cast<long long>(total_),
                 static_cast<long long>(percent));
    std::fflush(stderr);
  }
  void finish() {
    if (shown_ && done_ > 0) std::fputc('\n', stderr);
    // Clearing the flag makes a second call, such as the destructor's, print nothing.
    shown_ = false;
  }

 private:
  std::int64_t total_, done_ = 0, percent_ = -1;
  std::string what_;
  bool shown_;
};

std::optional<Failure> writeStill(const Painter& painter, const Options& o) {
  const double duration = painter.artwork->duration();
  // --at is in seconds and used as it is, --progress is scaled: 0.25 of an 8 second drawing is the
  // moment at 2 seconds. With neither, the factor 1 shows the end of the drawing.
  double t = o.at ? *o.at : (o.progress ? *o.progress : 1.0) * duration;
  std::string error;
  auto image = painter.at(t, error);
  if (!image) return Failure{1, "the picture cannot be drawn: " + error};
  if (o.output != "-") {
    if (!LTRWritePNG(*image, o.output, &error)) return Failure{1, error};
    return std::nullopt;
  }
  // PNG bytes would only garble a terminal, so they are refused there.
  if (isatty(STDOUT_FILENO) == 1)
    return Failure{1, "-o -: standard output is a terminal; send the PNG to a file or a program"};
  if (!LTRWritePNG(*image, stdout, &error)) return Failure{1, error};
  return std::nullopt;
}

std::int64_t frameCount(const Painter& painter, const Options& o) {
  double seconds = o.seconds ? *o.seconds : painter.artwork->duration() + 2.0;
  // A drawing of 8 seconds gets 2 more, and 10 seconds at 30 frames make 300. A very short length,
  // such as 0.01 seconds, rounds to 0 and is raised to one frame.
  return std::max<std::int64_t>(1, std::llround(seconds * static_cast<double>(o.fps.value_or(30))));
}

// Frame i of a sequence or a video, i from 0, at the frame rate asked for.
std::optional<LTRImage> frame(const Painter& painter, std::int64_t i, std::string& error) {
  // The time is worked out from the index rather than summed up, so rounding errors do not grow:
  // frame 45 at 30 a second is at 1.5 seconds. The last of 300 is at 299/30, just under 10.
  return painter.at(static_cast<double>(i) / static_cast<double>(painter.options.fps.value_or(30)),
                    error);
}

// PNG files written on worker threads while the next frames are drawn; at
// most two frames a worker wait in memory.
class FrameWriter {
 public:
  FrameWriter() {
    // Gives 1 to 8 workers, one fewer than the hardware threads to leave room for the drawing
    // thread: 8 threads make 7 workers and a queue of 14. hardware_concurrency() may return 0,
    // which the clamp turns into one worker.
    unsigned workers = std::clamp(std::thread::hardware_concurrency(), 2u, 9u) - 1;
    limit_ = 2 * workers;
    for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
  }
  // The threads must be joined before they are destroyed, or the program would be terminated. This
  // covers the return from writeFrames() when a frame cannot be drawn; files already queued are
  // still written then.
  ~FrameWriter() { finish(); }

  // Queues `image` for `file`; false once a file could not be written.
  bool add(LTRImage image, fs::path file) {
    std::unique_lock lock(mutex_);
    // Blocks the drawing thread while the queue is full, which bounds the memory used. An error
    // ends the wait as well, and the image is then dropped.
    room_.wait(lock, [&] { return queue_.size() < limit_ || !error_.empty(); });
    if (!error_.empty()) return false;
    queue_.push_back({std::move(image), std::move(file)});
    ready_.notify_one();
    return true;
  }

  // Waits for every file; the first failure, or nothing.
  std::optional<std::string> finish() {
    {
      std::lock_guard lock(mutex_);
      // Set under the mutex, so that a worker which has just found the queue empty cannot miss the
      // wake-up before it starts to wait.
      done_ = true;
    }
    ready_.notify_all();
    for (auto& worker : workers_) worker.join();
    // With no workers left, a later call joins nothing, so the destructor may follow an explicit
    // finish(). The error is read without the lock because the threads that could write it have
    // ended.
    workers_.clear();
    if (error_.empty()) return std::nullopt;
    return error_;
  }

 private:
  struct Job {
    LTRImage image;
    fs::path file;
  };

  void work() {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !queue_.empty() || done_; });
        // Checked after the wait and regardless of done_, so what is still queued gets written
        // before a worker ends.
        if (queue_.empty()) return;
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      // The slot is free as soon as the job is taken, and the lock is released by now, so encoding
      // and writing run in parallel with the other workers.
      room_.notify_one();
      std::string error;
      if (!LTRWritePNG(job.image, job.file, &error)) {
        std::lock_guard lock(mutex_);
        // Keeps the first error, as later ones often follow from it. The worker goes on with the
        // queue, and add() refuses new frames from here on.
        if (error_.empty()) error_ = error;
        room_.notify_all();
      }
    }
  }

  // Guards the queue, done_ and error_ while workers run. Workers wait on ready_ for jobs, and
  // add() waits on room_ for space.
  std::mutex mutex_;
  std::condition_variable ready_, room_;
  std::deque<Job> queue_;
  std::size_t limit_ = 2;
  bool done_ = false;
  // Empty as long as no write has failed; the tests above rely on that.
  std::string error_;
  std::vector<std::thread> workers_;
};

std::optional<Failure> writeFrames(const Painter& painter, const Options& o) {
  std::error_code ec;
  fs::create_directories(o.frames, ec);
  // Decides instead of the error code from the line before, so a folder that already exists is
  // accepted and a plain file of that name is not.
  if (!fs::is_directory(o.frames, ec))
    return Failure{1, o.frames.string() + ": cannot be made a folder"};
  const std::int64_t count = frameCount(painter, o);
  Progress progress(count, o.frames.string());
  // Declared after the progress line, so it is destroyed first and the files are finished before
  // that line ends.
  FrameWriter writer;
  for (std::int64_t i = 0; i < count; ++i) {
    std::string error;
    auto image = frame(painter, i, error);
    if (!image) return Failure{1, "frame " + std::to_string(i + 1) + " cannot be drawn: " + error};
    char name[32];
    // Names count from 1 and are padded to five digits, so index 0 gives frame-00001.png. From
    // 100000 on they have six digits, which still fits the buffer.
    std::snprintf(name, sizeof name, "frame-%05lld.png", static_cast<long long>(i + 1));
    // Refusal means that an earlier file failed; finish() below then returns the reason, so the
    // success message is not reached.
    if (!writer.add(std::move(*image), o.frames / name)) break;
    progress.step();
  }
  if (auto error = writer.finish()) return Failure{1, *error};
  progress.finish();
  std::printf("wrote %lld frames to %s\n", static_cast<long long>(count), o.frames.c_str());
  return std::nullopt;
}

std::optional<Failure> writeVideo(const Painter& painter, const Options& o) {
  std::string error;
  const std::int64_t count = frameCount(painter, o);
  auto video = VideoEncoder::start(o.output, static_cast<int>(o.width), static_cast<int>(o.height),
                                   static_cast<int>(o.fps.value_or(30)), error);
  if (!video) return Failure{1, error};
  // Each pass draws the full sequence again from the first frame, so two passes over 300 frames
  // cost 600 drawings. The frames are not kept in between, which would take far more memory.
  for (int pass = 0; pass < video->passes(); ++pass) {
    if (!video->beginPass(pass, error)) return Failure{1, error};
    bool palette = pass + 1 < video->passes();
    // Made anew in each pass, so the count restarts and the pass ends its own line. Passes before
    // the last are labelled as gathering colours.
    Progress progress(count, (palette ? "colours of " : "") + o.output.string());
    for (std::int64_t i = 0; i < count; ++i) {
      auto image = frame(painter, i, error);
      if (!image)
        return Failure{1, "frame " + std::to_string(i + 1) + " cannot be drawn: " + error};
      if (!video->add(*image, error)) return Failure{1, error};
      progress.step();
    }
  }
  // The success message waits for this, since the encoder can still fail after it has taken the
  // last frame.
  if (!video->finish(error)) return Failure{1, error};
  std::printf("wrote %s (%lld frames)\n", o.output.c_str(), static_cast<long long>(count));
  return std::nullopt;
}

// Takes its own copy of the options because it fills in the data folder and the shader path; the
// painter refers to this copy.
std::optional<Failure> run(Options o) {
  fs::path resources = saverResources();
  o.data = dataDirectory(o.data, resources);
  if (o.shader.empty()) o.shader = resources / "Trails.glsl";
  Failure failure{1, ""};
  auto archive = openCollection(o.data, failure);
  if (!archive) return failure;
  // Comes before the OpenGL device is made, so a wrong game number is reported even on a machine
  // without a usable driver.
  auto artwork = makeArtwork(*archive, o, failure);
  if (!artwork) return failure;
  std::string error;
  // The target takes the picture's size (or a tile's) when the first frame is drawn.
  auto device = LTREGLDevice::initWithSize(1, 1, &error);
  if (!device) return Failure{1, "no headless OpenGL 3.3 core context: " + error};
  auto gl = LTRGL::initWithDevice(device.get(), o.shader);
  if (!gl) return Failure{1, o.shader.string() + ": no renderer can be built from it"};
  Painter painter{*gl, *device, artwork, o};
  // parse() has made sure that exactly one of --frames and -o is set, so the order of these tests
  // does not hide a request.
  if (!o.frames.empty()) return writeFrames(painter, o);
  if (VideoEncoder::isVideo(o.output)) return writeVideo(painter, o);
  return writeStill(painter, o);
}

}  // namespace

int runRenderCommand(int argc, char** argv) {
  Options options;
  bool help = false, version = false;
  // Parse errors come first, even with --help on the line. Ranges are checked after help and
  // version, so --help --size 0x0 still prints the help.
  if (auto failure = parse(argc, argv, options, help, version)) return fail(*failure);
  if (help) {
    std::fputs(usageText().c_str(), stdout);
    return 0;
  }
  if (version) {
    std::printf("lumitrace %s\n", LUMITRACE_VERSION);
    return 0;
  }
  if (auto failure = checkRanges(options)) return fail(*failure);
  if (auto failure = run(options)) return fail(*failure);
  return 0;
}
