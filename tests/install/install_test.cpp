// The installed programs: everything they need comes from the installed tree,
// which has been moved away from where it was installed, while the build tree
// is out of reach.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <regex>
#include <set>
#include <thread>

#include "base/dictionary.hpp"
#include "base/files.hpp"
#include "collection/archive.hpp"
#include "installed.hpp"
#include "support/collection_writer.hpp"

namespace ltr::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Two short games, so that 0 and 1 are valid game numbers and 2 is the first beyond the end.
const char* kGames = R"([Event "Install check"]
[Site "Here"]
[Date "1901.02.03"]
[Round "1"]
[White "Alpha, Ann"]
[Black "Beta, Bob"]
[Result "1-0"]

1. e4 e5 2. Qh5 Nc6 3. Bc4 Nf6 4. Qxf7# 1-0

[Event "Install check"]
[Site "Here"]
[Date "1901.02.04"]
[Round "2"]
[White "Beta, Bob"]
[Black "Alpha, Ann"]
[Result "1/2-1/2"]

1. d4 d5 2. c4 e6 3. Nc3 Nf6 4. Bg5 Be7 5. e3 O-O 6. Nf3 Nbd7 1/2-1/2
)";

// Gives each test its own installed tree below a temporary root, with the programs started from
// there. Most tests go through run(), which sets up drawing without a display and a private
// configuration folder, and judge the exit status, the two output streams and the files written.
// The test with a window builds its own environment, since it needs a real display.
class Installed : public ::testing::Test {
 protected:
  void SetUp() override {
    // A value inherited from the caller's shell would otherwise choose the collection for tests
    // that expect the shipped one.
    unsetenv("LUMITRACE_DATA");
    root = freshFolder("install");
    prefix = root / "elsewhere" / "lumitrace";
    auto failure = installInto(root / "stage", prefix);
    ASSERT_FALSE(failure) << *failure;
    // Not a failure: the tests still run, but a program that reads from the build tree would then
    // go unnoticed.
    if (!buildTreeHidden()) {
      std::cerr << "note: no private mount namespace here; the programs run from / with the "
                   "build tree in reach\n";
    }
  }

  void TearDown() override {
    std::error_code ignored;
    // The root is still empty if SetUp failed before making it. The error code keeps a failed
    // removal from throwing.
    if (!root.empty()) fs::remove_all(root, ignored);
  }

  std::string program(const std::string& name) const { return (prefix / "bin" / name).string(); }

  Finished run(const std::string& name, std::vector<std::string> args,
               const std::map<std::string, std::string>& environment = {}) const {
    args.insert(args.begin(), program(name));
    // Software rendering without a surface lets pictures be drawn with no graphics card or
    // display, and the configuration folder keeps the user's own settings out.
    std::map<std::string, std::string> all = {{"LIBGL_ALWAYS_SOFTWARE", "1"},
                                              {"EGL_PLATFORM", "surfaceless"},
                                              {"XDG_CONFIG_HOME", (root / "config").string()}};
    // insert leaves existing keys alone, so a caller can add LUMITRACE_DATA but cannot replace any
    // of the three settings above.
    all.insert(environment.begin(), environment.end());
    return runOutside(args, all);
  }

  fs::path root, prefix;
};

TEST_F(Installed, TreeHoldsTheProgramsResourcesAndDesktopFiles) {
  for (const char* name : {"lumitrace", "lumitrace-ctl", "lumitrace-pack"}) {
    struct stat info {};
    ASSERT_EQ(stat(program(name).c_str(), &info), 0) << name;
    // Asks for the execute bit of other users, since the owner's alone would not let everybody run
    // the program.
    EXPECT_TRUE(info.st_mode & S_IXOTH) << name;
  }
  for (const char* file :
       {"share/lumitrace/Trails.glsl", "share/lumitrace/SOURCES.md",
        "share/lumitrace/Data/Games.ltr", "share/lumitrace/Data/Shows.json",
        "share/lumitrace/Data/GameKeys.json", "share/applications/org.lumitrace.Lumitrace.desktop",
        "share/metainfo/org.lumitrace.Lumitrace.metainfo.xml", "share/doc/lumitrace/copyright",
        "share/doc/lumitrace/changelog.Debian.gz",
        "share/icons/hicolor/scalable/apps/org.lumitrace.Lumitrace.svg",
        "share/icons/hicolor/48x48/apps/org.lumitrace.Lumitrace.png",
        "share/icons/hicolor/256x256/apps/org.lumitrace.Lumitrace.png",
        "share/xscreensaver/config/lumitrace.xml", "share/man/man1/lumitrace.1.gz",
        "share/man/man1/lumitrace-ctl.1.gz", "share/man/man1/lumitrace-pack.1.gz"}) {
    EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file;
  }
  // Being there is not enough: the picture has to decode and have the size its folder promises.
  auto icon = pictureLight(prefix / "share/icons/hicolor/48x48/apps/org.lumitrace.Lumitrace.png");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 48);
  EXPECT_EQ(icon->height, 48);

  // The validators are separate programs that must be on the machine; the failure text says what
  // installs them.
  Finished desktop = runProgram(
      {"desktop-file-validate", (prefix / "share/applications/org.lumitrace.Lumitrace.desktop")},
      {});
  EXPECT_EQ(desktop.status, 0) << "desktop-file-validate (scripts/setup installs it): "
                               << desktop.out << desktop.err;
  Finished xml =
      runProgram({"xmllint", "--noout", (prefix / "share/xscreensaver/config/lumitrace.xml")}, {});
  EXPECT_EQ(xml.status, 0) << "xmllint (scripts/setup installs it): " << xml.err;
  // --no-net keeps the result independent of a network connection, and --pedantic reports even
  // minor remarks.
  Finished metainfo = runProgram({"appstreamcli", "validate", "--no-net", "--pedantic",
                                  (prefix / "share/metainfo/org.lumitrace.Lumitrace.metainfo.xml")},
                                 {});
  EXPECT_EQ(metainfo.status, 0) << "appstreamcli (scripts/setup installs it): " << metainfo.out
                                << metainfo.err;
}

TEST_F(Installed, ManPagesAreCleanRoff) {
  for (const char* page : {"lumitrace", "lumitrace-ctl", "lumitrace-pack"}) {
    fs::path file = prefix / "share/man/man1" / (std::string(page) + ".1.gz");
    // The file name arrives as $0, the first argument after the script, so it needs no quoting of
    // its own. -ww turns on every warning and -z drops the formatted page, leaving only
    // complaints. The status is that of groff, the last command of the pipe.
    Finished groff =
        runProgram({"sh", "-c", "gzip -dc \"$0\" | groff -man -ww -z -Tutf8", file.string()}, {});
    EXPECT_EQ(groff.status, 0) << page << ": " << groff.err;
    // Warnings need not change groff's exit status, so its error output has to be empty as well.
    EXPECT_EQ(groff.err, "") << page;
  }
}

TEST_F(Installed, RendersAPictureOfTheShippedCollection) {
  fs::path picture = root / "shipped.png";
  // Neither --data nor LUMITRACE_DATA is given, so the collection has to be found in the installed
  // tree.
  Finished done = run("lumitrace", {"render", "--game", "0", "--size", "192x108", "-o", picture});
  ASSERT_EQ(done.status, 0) << done.err;
  auto light = pictureLight(picture);
  ASSERT_TRUE(light);
  EXPECT_EQ(light->width, 192);
  EXPECT_EQ(light->height, 108);
  // A blank picture would also have the right size.
  EXPECT_GT(light->lit, 50);
}

TEST_F(Installed, PacksPGNIntoACollectionThatRendersAndMakesShowFiles) {
  writeText(root / "games.pgn", kGames);
  fs::path mine = root / "mine";
  Finished pack = run("lumitrace-pack", {"--quiet", "--out", mine, root / "games.pgn"});
  ASSERT_EQ(pack.status, 0) << pack.err;
  // Read back by the library in the test itself, which checks the packed files apart from the
  // installed renderer.
  auto archive = LTRArchive::initWithDirectory(mine);
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->count(), 2u);

  // The collection is chosen by --data or, without it, by LUMITRACE_DATA.
  fs::path byOption = root / "option.png", byEnvironment = root / "environment.png";
  Finished option = run(
      "lumitrace", {"render", "--data", mine, "--game", "1", "--size", "96x54", "-o", byOption});
  ASSERT_EQ(option.status, 0) << option.err;
  Finished environment =
      run("lumitrace", {"render", "--game", "1", "--size", "96x54", "-o", byEnvironment},
          {{"LUMITRACE_DATA", mine}});
  ASSERT_EQ(environment.status, 0) << environment.err;
  for (const fs::path& picture : {byOption, byEnvironment}) {
    auto light = pictureLight(picture);
    ASSERT_TRUE(light) << picture;
    EXPECT_GT(light->lit, 10) << picture;
  }
  // Game numbers start at 0, so 2 is the first beyond two games. The command line is well formed,
  // hence status 1 and not the 2 of a usage error.
  Finished beyond = run("lumitrace", {"render", "--game", "2", "-o", root / "no.png"},
                        {{"LUMITRACE_DATA", mine}});
  EXPECT_EQ(beyond.status, 1);
  EXPECT_NE(beyond.err.find("the collection has 2 games"), std::string::npos) << beyond.err;

  fs::path show = root / "all.ltrshow.json";
  Finished made = run("lumitrace-pack", {"show", "--data", mine, "--name", "All", "-o", show});
  ASSERT_EQ(made.status, 0) << made.err;
  auto bytes = readFile(show);
  ASSERT_TRUE(bytes);
  auto parsed = parseJSON(*bytes);
  ASSERT_TRUE(parsed && parsed->is_object());
  EXPECT_EQ((*parsed)["format"], "lumitrace");
}

// One way of calling a program that has a help text of its own, with the man page that must cover
// it. A command shares its program's page, so "lumitrace render" is looked up in lumitrace.
struct Command {
  std::string name;
  std::vector<std::string> words;  // before the options
  const char* page;
};

const Command kCommands[] = {{"lumitrace", {}, "lumitrace"},
                             {"lumitrace", {"render"}, "lumitrace"},
                             {"lumitrace-ctl", {}, "lumitrace-ctl"},
                             {"lumitrace-pack", {}, "lumitrace-pack"},
                             {"lumitrace-pack", {"show"}, "lumitrace-pack"}};

// The command as typed, for failure messages that tell "lumitrace" from "lumitrace render".
std::string shown(const Command& command) {
  std::string text = command.name;
  for (const auto& word : command.words) text += " " + word;
  return text;
}

TEST_F(Installed, HelpAndUnknownOptionsFollowTheConventions) {
  for (const Command& command : kCommands) {
    std::vector<std::string> help = command.words, bad = command.words;
    help.push_back("--help");
    bad.push_back("--no-such-option");
    Finished helped = run(command.name, help);
    EXPECT_EQ(helped.status, 0) << shown(command);
    // rfind from position 0 can match only at the start, so this asks whether the help begins with
    // the usage line. The name after "Usage: " is followed up to the program only, which holds for
    // its commands too.
    EXPECT_EQ(helped.out.rfind("Usage: " + command.name, 0), 0u) << shown(command);
    EXPECT_NE(helped.out.find("Exit status"), std::string::npos) << shown(command);
    EXPECT_EQ(helped.err, "") << shown(command);

    Finished refused = run(command.name, bad);
    EXPECT_EQ(refused.status, 2) << shown(command);
    EXPECT_NE(refused.err.find("--no-such-option"), std::string::npos) << shown(command);
    // A usage error is one line that names the option, not the whole help.
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
    EXPECT_EQ(refused.out, "") << shown(command);

    std::vector<std::string> version = command.words;
    version.push_back("--version");
    Finished told = run(command.name, version);
    EXPECT_EQ(told.status, 0) << shown(command);
    // regex_match must cover the entire output, so anything beyond the name, the number and one
    // newline fails. A command gives the program's name, without its own word.
    EXPECT_TRUE(std::regex_match(told.out, std::regex(command.name + " [0-9.]+\n"))) << told.out;
  }
}

// The same convention in every program: a value after the option or after
// '=', the hack's single dash, '--' before operands, negative numbers as
// operands. Each case is refused for its value, which shows how it was read.
TEST_F(Installed, OptionsAreSpeltTheSameWayInEveryProgram) {
  const std::string out = (root / "out").string();
  // The complaint tells how the words were read. In "turn -0.5 x 1" it is about 'x', so -0.5 was
  // taken as a number and not as an option. After "--", "--help" is an unexpected argument, not a
  // request for help. -window-id and -camera work with a single dash, but -data does not. The last
  // case gets as far as opening "--a.pgn" as a file, hence status 1.
  const struct {
    std::string name;
    std::vector<std::string> args;
    int status;
    std::string says;
  } cases[] = {
      {"lumitrace", {"--window-id", "zebra"}, 2, "'zebra' is not an X window id"},
      {"lumitrace", {"--window-id=zebra"}, 2, "'zebra' is not an X window id"},
      {"lumitrace", {"-window-id", "zebra"}, 2, "'zebra' is not an X window id"},
      {"lumitrace", {"-camera=sideways"}, 2, "--camera takes cinematic, orbit or still"},
      {"lumitrace", {"-data", "x"}, 2, "unknown option '-data'"},
      {"lumitrace", {"--fps=1"}, 2, "--fps takes no value"},
      {"lumitrace", {"--", "--help"}, 2, "unexpected argument '--help'"},
      {"lumitrace", {"render", "--fps", "x", "-o", "a.png"}, 2, "--fps needs a whole number"},
      {"lumitrace", {"render", "--fps=x", "-o", "a.png"}, 2, "--fps needs a whole number"},
      {"lumitrace", {"render", "-o", "a.png", "--", "--fps"}, 2, "unexpected argument '--fps'"},
      {"lumitrace-ctl", {"--instance", "0", "next"}, 2, "'0' is not an instance number"},
      {"lumitrace-ctl", {"next", "--instance=0"}, 2, "'0' is not an instance number"},
      {"lumitrace-ctl", {"turn", "-0.5", "x", "1"}, 2, "'x' is not a number"},
      {"lumitrace-ctl", {"turn", "--", "1", "x", "1"}, 2, "'x' is not a number"},
      {"lumitrace-ctl", {"--", "--help"}, 2, "unknown command '--help'"},
      {"lumitrace-pack", {"--threads", "0", "a.pgn"}, 2, "--threads needs a number from 1"},
      {"lumitrace-pack", {"--threads=0", "a.pgn"}, 2, "--threads needs a number from 1"},
      {"lumitrace-pack", {"--out=" + out, "--", "--a.pgn"}, 1, "--a.pgn: cannot read"},
  };
  for (const auto& c : cases) {
    std::string line = c.name;
    for (const auto& arg : c.args) line += " " + arg;
    SCOPED_TRACE(line);
    Finished done = run(c.name, c.args);
    EXPECT_EQ(done.status, c.status);
    EXPECT_NE(done.err.find(c.says), std::string::npos) << done.err;
    // Only usage errors are held to a single line; the failure to read a file may say more.
    if (c.status == 2) {
      EXPECT_EQ(std::count(done.err.begin(), done.err.end(), '\n'), 1) << done.err;
    }
  }
}

// The options a help text names: every "-x" or "--word" standing alone.
std::set<std::string> optionsIn(const std::string& help) {
  static const std::regex option(R"((^|[\s\[(|,])(--?[A-Za-z][A-Za-z0-9-]*))");
  std::set<std::string> found;
  for (auto it = std::sregex_iterator(help.begin(), help.end(), option);
       it != std::sregex_iterator(); ++it) {
    found.insert((*it)[2]);
  }
  return found;
}

// Roff text as a reader sees it: escaped dashes plain, font changes gone.
std::string plainRoff(std::string text) {
  // "\fB\-\-out\fR" turns into "\-\-out" here and into "--out" in the next step, the spelling that
  // the help uses.
  text = std::regex_replace(text, std::regex(R"(\\f[BIRP])"), "");
  return std::regex_replace(text, std::regex(R"(\\-)"), "-");
}

TEST_F(Installed, ManPagesDescribeEveryOptionOfTheHelp) {
  for (const Command& command : kCommands) {
    std::vector<std::string> help = command.words;
    help.push_back("--help");
    Finished helped = run(command.name, help);
    ASSERT_EQ(helped.status, 0) << shown(command);
    auto page = gunzip(prefix / "share/man/man1" / (std::string(command.page) + ".1.gz"));
    ASSERT_TRUE(page) << command.page;
    std::string text = plainRoff(*page);
    for (const std::string& option : optionsIn(helped.out)) {
      // The character before must not be a letter, digit or dash, so "-o" is not found inside
      // "--out", and the word must end after the option, so "--seeds" would not do for "--seed".
      EXPECT_TRUE(std::regex_search(text, std::regex("(^|[^A-Za-z0-9-])" + option + "\\b")))
          << shown(command) << " --help names " << option << ", its man page does not";
    }
  }
}

TEST_F(Installed, SaverPlaysTheShippedCollectionInAWindow) {
  if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
    GTEST_SKIP() << "needs an X display and a session D-Bus";
  }
  // Read by the library to know how many games the saver should report.
  auto shipped = LTRArchive::initWithDirectory(prefix / "share/lumitrace/Data");
  ASSERT_TRUE(shipped);
  // The saver and lumitrace-ctl get this bus's address through the same environment, so they meet
  // each other and not a saver already running in the user's session.
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty());
  std::map<std::string, std::string> environment = {
      {"QT_QPA_PLATFORM", "xcb"},
      {"LIBGL_ALWAYS_SOFTWARE", "1"},
      {"DBUS_SESSION_BUS_ADDRESS", bus.address()},
      {"XDG_CONFIG_HOME", (root / "config").string()}};
#ifdef LUMITRACE_KEEP_LOADED
  // A copy: the build tree is hidden from the installed programs.
  std::filesystem::copy_file(LUMITRACE_KEEP_LOADED, root / "keep_loaded.so");
  environment["LD_PRELOAD"] = (root / "keep_loaded.so").string();
#endif
  Child saver(outsideBuildTree({program("lumitrace")}), environment, (root / "saver.err").string());

  std::optional<Dictionary> status;
  // Asks every 100 ms for up to 30 seconds, because the saver needs time to open its window and
  // answer on the bus.
  for (auto deadline = std::chrono::steady_clock::now() + 30s;
       std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(100ms)) {
    Finished asked = runOutside({program("lumitrace-ctl"), "status", "--json"}, environment);
    // A failed call clears the status, so an earlier answer cannot stand in for a saver that has
    // since stopped answering.
    status = asked.status == 0 ? parseJSON(asked.out) : std::nullopt;
    // Ready alone does not end the wait: at least one frame must have been drawn too.
    if (status && (*status)["ready"] == 1 && (*status)["frames"] > 0u) break;
  }
  ASSERT_TRUE(status) << readFile(root / "saver.err").value_or(Bytes()).size();
  EXPECT_EQ((*status)["ready"], 1);  // a player and a renderer: Data and Trails.glsl found
  EXPECT_EQ((*status)["count"], shipped->count());
  EXPECT_GT((*status)["frames"], 0u);

  saver.signal(SIGTERM);
  Bytes said = readFile(root / "saver.err").value_or(Bytes());
  // SIGTERM has to lead to an orderly end with status 0 within ten seconds. What the saver wrote
  // to its error file goes into the failure message.
  EXPECT_EQ(saver.wait(10s), 0) << std::string(said.begin(), said.end());
}

}  // namespace
}  // namespace ltr::test
