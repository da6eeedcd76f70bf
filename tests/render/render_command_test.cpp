// `lumitrace render`, run as a program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "support/collection_writer.hpp"
#include "support/games.hpp"

namespace {

namespace fs = std::filesystem;

// A status of -1 stands for a program that never exited normally, for instance one ended by a
// signal, so it matches no status a test expects.
struct Outcome {
  int status = -1;
  std::string out, err;
};

// The whole file as bytes. A null result from readFile becomes an empty string, so callers see a
// file that could not be read as an empty one.
std::string contents(const fs::path& file) {
  auto bytes = ltr::readFile(file);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// Runs `argv` with its output caught in files in `dir` and, when `path` is
// given, that as its PATH.
Outcome runProgram(const fs::path& dir, std::vector<std::string> all,
                   const std::string& path = "") {
  // These pointers borrow the strings in `all`, which must stay alive and unchanged until execv.
  // It is taken by value because execv wants writable char pointers.
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  fs::path out = dir / "stdout.txt", err = dir / "stderr.txt";
  pid_t child = fork();
  if (child == 0) {
    // Opened in the child, so the test's own output stays where it was. O_TRUNC drops the text of
    // an earlier run, since each run in the same folder uses these two files again.
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(o, 1);
    dup2(e, 2);
    // Changes the child's environment only. execv itself does not search PATH, so this decides
    // what the program finds, not which program starts, and argv[0] must be a path.
    if (!path.empty()) setenv("PATH", path.c_str(), 1);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and buffered output copied from
    // the test process, which exit would run and print a second time.
    _exit(127);
  }
  Outcome run;
  int status = 0;
  // The files are read only after the child has ended; read earlier, they could lack its last
  // output.
  waitpid(child, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = contents(out);
  run.err = contents(err);
  return run;
}

// `lumitrace render <args>`.
Outcome render(const fs::path& dir, const std::vector<std::string>& args,
               const std::string& path = "") {
  std::vector<std::string> all = {LUMITRACE_PROGRAM, "render"};
  all.insert(all.end(), args.begin(), args.end());
  return runProgram(dir, all, path);
}

// Width and height from a PNG's header; zero when it is no PNG.
std::pair<int, int> pngSize(const fs::path& file) {
  std::string bytes = contents(file);
  // 24 bytes are the 8 of the signature, 4 of chunk length, 4 of chunk type, and 4 each for width
  // and height, which puts the two sizes at 16 and 20.
  if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
  // Reads four bytes, highest first. 4320 is stored as 00 00 10 E0: 16 << 8 is 4096, and 224 makes
  // 4320. Without the cast to unsigned char, E0 could be taken as -32 and spoil the higher bits.
  auto be = [&](int at) {
    return static_cast<unsigned char>(bytes[at]) << 24 |
           static_cast<unsigned char>(bytes[at + 1]) << 16 |
           static_cast<unsigned char>(bytes[at + 2]) << 8 |
           static_cast<unsigned char>(bytes[at + 3]);
  };
  return {be(16), be(20)};
}

// Gives each test a folder with a collection of two games, "a" then "b", and removes it
// afterwards. Game numbers count from 0, so 1 is the last valid one and 2 is out of range.
class RenderCommand : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = ltr::test::freshFolder("render-command");
    data_ = dir_ / "Data";
    ltr::test::writeCollection(data_, {{ltr::test::shortOpening(), ltr::test::gameInfo("a")},
                                       {ltr::test::knightShuffle(12), ltr::test::gameInfo("b")}});
  }
  void TearDown() override { fs::remove_all(dir_); }

  // dir_ also receives stdout.txt and stderr.txt of each run, so tests that list a folder's files
  // use a subfolder of it.
  fs::path dir_, data_;
};

TEST_F(RenderCommand, WritesOnePicture) {
  fs::path png = dir_ / "still.png";
  // The game by its identifier, as lumitrace-pack list shows it.
  Outcome run = render(dir_, {"--data", data_.string(), "--game", "b", "--style", "twin-filament",
                              "--shape", "rounded", "--palette", "2", "--camera", "still",
                              "--progress", "0.5", "--size", "96x64", "-o", png.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(pngSize(png), (std::pair{96, 64}));
}

TEST_F(RenderCommand, WritesAPictureSequence) {
  // The folder does not exist yet; the program has to make it. 4 frames a second for 1.5 seconds
  // give 6 frames, numbered from 1.
  fs::path frames = dir_ / "frames";
  Outcome run = render(dir_, {"--data", data_.string(), "--size", "48x32", "--frames",
                              frames.string(), "--fps", "4", "--seconds", "1.5"});
  EXPECT_EQ(run.status, 0) << run.err;
  for (int i = 1; i <= 6; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05d.png", i);
    EXPECT_EQ(pngSize(frames / name), (std::pair{48, 32})) << name;
  }
  EXPECT_FALSE(fs::exists(frames / "frame-00007.png"));
  // Counting the entries also catches files under other names, such as a temporary one left
  // behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(frames), fs::directory_iterator()), 6);
  EXPECT_NE(run.out.find("wrote 6 frames"), std::string::npos) << run.out;
}

// Frames are written on worker threads; one that cannot be written (a folder
// stands in its place) still ends the run with its name and status 1.
TEST_F(RenderCommand, AFrameThatCannotBeWrittenEndsTheSequence) {
  fs::path frames = dir_ / "blocked";
  // A folder under the third frame's name blocks that frame alone, early in a run of 10 x 2 = 20
  // frames.
  fs::create_directories(frames / "frame-00003.png");
  Outcome run = render(dir_, {"--data", data_.string(), "--size", "48x32", "--frames",
                              frames.string(), "--fps", "10", "--seconds", "2", "--seed", "1"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("frame-00003.png: not a regular file"), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("wrote"), std::string::npos) << run.out;
}

// On a terminal the frames are counted on standard error, on one line that
// ends when they are done; elsewhere nothing is said there.
TEST_F(RenderCommand, CountsTheFramesOnATerminal) {
  fs::path frames = dir_ / "counted";
  std::vector<std::string> all = {LUMITRACE_PROGRAM, "render", "--data",    data_.string(),
                                  "--size",          "32x24",  "--frames",  frames.string(),
                                  "--fps",           "4",      "--seconds", "1.5"};
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  int terminal = -1;
  // The child gets a new pseudo-terminal as its standard input, output and error, so the program
  // finds a terminal on standard error. The parent reads the other end through `terminal`.
  pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Standard output goes to a file, so that what is read from the terminal is standard error
    // alone.
    int out = open((dir_ / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  std::string said;
  char buffer[512];
  // Read to the end before waitpid: a child that fills the terminal's buffer would wait for a
  // reader while the test waited for it. The loop ends when read returns 0 or fails, as it does on
  // Linux once the child's side is closed.
  for (ssize_t got; (got = read(terminal, buffer, sizeof buffer)) > 0;) said.append(buffer, got);
  close(terminal);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
  const std::string counted = frames.string() + ": frame ";
  // The percentage is cut, not rounded: 100 / 6 is 16.67 and shows as 16. The leading \r returns
  // to the start of the line, so each count overwrites the one before.
  EXPECT_NE(said.find("\r" + counted + "1 of 6 (16%)"), std::string::npos) << said;
  // The program's single newline arrives as \r\n because the terminal adds the carriage return.
  EXPECT_NE(said.find("\r" + counted + "6 of 6 (100%)\r\n"), std::string::npos) << said;

  // The same kind of run with standard error going to a file, where no count may appear.
  Outcome quiet = render(dir_, {"--data", data_.string(), "--size", "32x24", "--frames",
                                frames.string(), "--fps", "4", "--seconds", "1.5"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
}

// What ffprobe reads in a video's first stream: codec, width, height and the
// frames it decodes, as "h264 64x48 6".
std::string probe(const fs::path& dir, const fs::path& video) {
  // This run overwrites stdout.txt and stderr.txt in `dir`; an earlier Outcome keeps its own copy
  // of the text. The file: prefix makes ffprobe take the rest as a plain path.
  Outcome run =
      runProgram(dir, {"/usr/bin/ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                       "-show_entries", "stream=codec_name,width,height,nb_read_frames", "-of",
                       "default=noprint_wrappers=1:nokey=1", "file:" + video.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  std::string words[4];
  std::istringstream lines(run.out);
  // ffprobe prints bare values, one a line. A missing line leaves its word empty, so the joined
  // text then fails the caller's comparison.
  for (auto& word : words) std::getline(lines, word);
  return words[0] + " " + words[1] + "x" + words[2] + " " + words[3];
}

std::set<std::string> filesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

// Each kind of video through the real ffmpeg, under names that ffmpeg would
// otherwise read as options or protocols; nothing else is left beside them.
TEST_F(RenderCommand, MakesVideosThatFfprobeReads) {
  ASSERT_EQ(access("/usr/bin/ffmpeg", X_OK), 0) << "ffmpeg is needed (scripts/setup installs it)";
  ASSERT_EQ(access("/usr/bin/ffprobe", X_OK), 0) << "ffprobe comes with ffmpeg";
  fs::path videos = dir_ / "videos";
  fs::create_directories(videos);
  // Each video has 4 x 1.5 = 6 frames. VP9 keeps the odd 65x49, while H.264 drops to the even
  // 64x48. The first name also shows that the ending may be in capitals.
  const struct {
    std::string name, size, probed;
  } cases[] = {
      {"-one: h264.MP4", "64x48", "h264 64x48 6"},
      {"two, vp9.webm", "65x49", "vp9 65x49 6"},
      {"pipe:three.gif", "40x30", "gif 40x30 6"},
      {"odd.mp4", "65x49", "h264 64x48 6"},  // 4:2:0 takes even sides
  };
  std::set<std::string> made;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path video = videos / c.name;
    Outcome run = render(dir_, {"--data", data_.string(), "--game", "1", "--size", c.size, "--fps",
                                "4", "--seconds", "1.5", "-o", video.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("wrote " + video.string() + " (6 frames)"), std::string::npos)
        << run.out;
    EXPECT_EQ(probe(dir_, video), c.probed);
    made.insert(c.name);
  }
  // Compared after the last case, so a leftover from any of the runs shows up as an extra name.
  EXPECT_EQ(filesIn(videos), made);
}

// Videos that cannot be made say why in one line and leave no file.
TEST_F(RenderCommand, AVideoThatCannotBeMadeLeavesNothing) {
  fs::path bin = dir_ / "bin", videos = dir_ / "videos";
  fs::create_directories(bin);
  fs::create_directories(videos);
  ltr::test::writeText(bin / "ffmpeg",
                       "#!/bin/sh\necho 'frame size is not right' >&2\necho 'Unknown encoder' >&2\n"
                       "exit 1\n");
  fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
  fs::path video = videos / "show.webm";
  // Each path replaces PATH whole: the first holds just the failing script, the second names a
  // folder that does not exist, so no ffmpeg is found.
  const struct {
    std::string path;
    std::string says;
  } cases[] = {
      {bin.string(), "show.webm: ffmpeg failed (exit status 1): Unknown encoder"},
      {(dir_ / "nowhere").string(),
       "show.webm: videos are made with ffmpeg, which is not installed"},
  };
  for (const auto& c : cases) {
    Outcome run = render(dir_,
                         {"--data", data_.string(), "--size", "32x24", "--fps", "5", "--seconds",
                          "2", "-o", video.string()},
                         c.path);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("lumitrace render: " + video.string()), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_TRUE(filesIn(videos).empty());
  }
}

TEST_F(RenderCommand, APictureGoesToStandardOutput) {
  Outcome run = render(dir_, {"--data", data_.string(), "--size", "80x60", "-o", "-"});
  EXPECT_EQ(run.status, 0) << run.err;
  // The signature must be at byte 0, so this also fails if any text is printed ahead of the
  // picture.
  EXPECT_EQ(pngSize(dir_ / "stdout.txt"), (std::pair{80, 60}));
  EXPECT_EQ(run.err.find("lumitrace render:"), std::string::npos) << run.err;
}

// A print size, beyond any screen.
TEST_F(RenderCommand, PicturesLargerThanTheScreen) {
  fs::path png = dir_ / "print.png";
  Outcome run = render(dir_, {"--data", data_.string(), "--size", "7680x4320", "-o", png.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(pngSize(png), (std::pair{7680, 4320}));
}

TEST_F(RenderCommand, ASeedMakesTheSamePictureAgain) {
  // Renders one picture and returns the file's bytes with what the program printed, so pictures
  // are compared byte for byte.
  auto still = [&](const std::string& name, std::vector<std::string> extra) {
    fs::path png = dir_ / name;
    std::vector<std::string> args = {"--data", data_.string(), "--game", "1",  "--progress",
                                     "0.7",    "--size",       "64x48",  "-o", png.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    Outcome run = render(dir_, args);
    EXPECT_EQ(run.status, 0) << run.err;
    return std::pair{contents(png), run.out};
  };
  auto [drawn, said] = still("drawn.png", {});
  auto at = said.find("seed ");
  ASSERT_NE(at, std::string::npos) << said;
  // Cuts out the word after "seed ". With "seed 42 x" at 0, the next space is at 7, and 7 - 0 - 5
  // = 2 characters give "42".
  std::string seed = said.substr(at + 5, said.find(' ', at + 5) - at - 5);
  auto [again, quiet] = still("again.png", {"--seed", seed});
  EXPECT_EQ(again, drawn);
  // A seed is reported only when the program chose it.
  EXPECT_EQ(quiet, "");
  std::set<std::string> pictures;
  for (const char* other : {"1", "2", "3", "4"})
    pictures.insert(still(std::string("seed") + other + ".png", {"--seed", other}).first);
  // Two seeds may happen to give the same picture, so three different ones out of four are enough.
  EXPECT_GT(pictures.size(), 2u);
  EXPECT_EQ(render(dir_, {"--data", data_.string(), "--seed", "-1", "-o", "x.png"}).status, 1);
}

TEST_F(RenderCommand, BadInputNamesTheThingAndTheReason) {
  fs::path png = dir_ / "out.png";
  // Status 1 is for well-formed arguments whose value cannot be used, such as size 0x10, and 2 for
  // a command line that cannot be understood, such as size "big".
  const struct {
    std::vector<std::string> args;
    int status;
    std::string says;
  } cases[] = {
      {{"--data", (dir_ / "nowhere").string(), "-o", png.string()}, 1, "nowhere: no such folder"},
      {{"--data", dir_.string(), "-o", png.string()}, 1, "not a readable game collection"},
      {{"--data", data_.string(), "--game", "2", "-o", png.string()}, 1, "game 2: out of range"},
      {{"--data", data_.string(), "--game", "zz", "-o", png.string()},
       1,
       "game zz: no game of the collection has this identifier"},
      {{"--data", data_.string(), "--size", "0x10", "-o", png.string()}, 1, "size 0x10"},
      {{"--data", data_.string(), "-o", (dir_ / "no" / "x.png").string()},
       1,
       "x.png: No such file or directory"},
      {{"--data", data_.string(), "--palette", "6", "-o", png.string()}, 1, "palette 6"},
      {{"--data", data_.string(), "--size", "big", "-o", png.string()}, 2, "--size"},
      {{"--data", data_.string(), "--style", "pastel", "-o", png.string()}, 2, "unknown style"},
      {{"--data", data_.string(), "--colour", "red", "-o", png.string()}, 2, "unknown option"},
      {{"--data", data_.string()}, 2, "-o FILE or --frames DIR"},
      {{"--data", data_.string(), "-o", (dir_ / "x.avi").string()}, 2, "x.avi: -o takes a .png"},
      {{"--data", data_.string(), "-o", (dir_ / "x").string()}, 2, "x: -o takes a .png"},
      {{"--data", data_.string(), "--at", "1", "--progress", "0.5", "-o", png.string()},
       2,
       "not both"},
      {{"--data", data_.string(), "-o"}, 2, "-o needs a value"},
  };
  for (const auto& c : cases) {
    Outcome run = render(dir_, c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    // rfind from position 0 matches only at the very start, so the message must open with the
    // program's name.
    EXPECT_EQ(run.err.rfind("lumitrace render: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  EXPECT_FALSE(fs::exists(png));
}

TEST_F(RenderCommand, HelpGoesToStandardOutput) {
  Outcome run = render(dir_, {"--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("--frames DIR"), std::string::npos);
  EXPECT_EQ(run.err, "");
}

}  // namespace
