// The saver's command line.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "arguments.hpp"

namespace {

using Mode = SaverArguments::Mode;

// The lookup answers from `env` alone and gives null for a missing name, as getenv does, so the
// shell running the tests is never consulted through it. The lambda holds its own copy of the map,
// and the pointers it hands out stay good only while that copy lives.
ParsedArguments parse(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
  return parseSaverArguments(args, [env](const char* name) -> const char* {
    auto found = env.find(name);
    return found == env.end() ? nullptr : found->second.c_str();
  });
}

// The rows fix who wins when several sources speak. `--window` beats XSCREENSAVER_WINDOW, an id
// given as an option beats the variable (0x10 gives 16, not 99), and the variable beats `-root`,
// which then reads false. Ids may be decimal or hex.
TEST(SaverArguments, ModesFollowTheHackConventions) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    Mode mode;
    std::optional<std::uint64_t> window;
    bool root;
  };
  const Case cases[] = {
      {{}, {}, Mode::Window, std::nullopt, false},
      {{}, {{"XSCREENSAVER_WINDOW", "0x2a00007"}}, Mode::Hack, 0x2a00007, false},
      {{"--window"}, {{"XSCREENSAVER_WINDOW", "0x2a00007"}}, Mode::Window, std::nullopt, false},
      {{"-window-id", "1234"}, {}, Mode::Hack, 1234, false},
      {{"--window-id", "0x10"}, {{"XSCREENSAVER_WINDOW", "99"}}, Mode::Hack, 16, false},
      {{"-root"}, {}, Mode::Hack, std::nullopt, true},
      {{"-root"}, {{"XSCREENSAVER_WINDOW", "0x2a00007"}}, Mode::Hack, 0x2a00007, false},
      {{"--configure", "--root"}, {}, Mode::Configure, std::nullopt, true},
  };
  for (const Case& c : cases) {
    ParsedArguments parsed = parse(c.args, c.env);
    // An assertion rather than an expectation, because the lines below dereference the optional;
    // the first row that fails to parse ends the test.
    ASSERT_TRUE(parsed.arguments) << parsed.error;
    EXPECT_EQ(parsed.arguments->mode, c.mode);
    EXPECT_EQ(parsed.arguments->windowID, c.window);
    EXPECT_EQ(parsed.arguments->root, c.root);
  }
}

// The result has three states: true, false, and nullopt when nothing forces it. A value other than
// the tested "0" and "1", such as "yes", counts as unset instead of being an error, and the option
// wins over a "0" in the environment.
TEST(SaverArguments, ReduceMotionIsForcedByTheOptionOrTheEnvironment) {
  EXPECT_EQ(parse({}).arguments->reduceMotion, std::nullopt);
  EXPECT_EQ(parse({}, {{"LUMITRACE_REDUCE_MOTION", "1"}}).arguments->reduceMotion, true);
  EXPECT_EQ(parse({}, {{"LUMITRACE_REDUCE_MOTION", "0"}}).arguments->reduceMotion, false);
  EXPECT_EQ(parse({}, {{"LUMITRACE_REDUCE_MOTION", "yes"}}).arguments->reduceMotion, std::nullopt);
  EXPECT_EQ(parse({"--reduce-motion"}, {{"LUMITRACE_REDUCE_MOTION", "0"}}).arguments->reduceMotion,
            true);
}

// Messages are compared whole, so rewording one means changing its row. "-5" is taken as the value
// of `--window-id`, not as another option, and 20 is refused for `--hold` although it lies between
// allowed values. A single dash works for `-shape` but not for `-data`.
TEST(SaverArguments, BadCommandLinesAreRefusedWithTheReason) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    const char* error;
  };
  const Case cases[] = {
      {{"-geometry", "640x480"}, {}, "unknown option '-geometry'"},
      {{"--window-id"}, {}, "--window-id needs an X window id"},
      {{"--window-id", "-5"}, {}, "'-5' is not an X window id"},
      {{"--window-id", "0"}, {}, "'0' is not an X window id"},
      {{"--data"}, {}, "--data needs a folder"},
      {{"--camera", "sideways"}, {}, "--camera takes cinematic, orbit or still, not 'sideways'"},
      {{"--camera", "1"}, {}, "--camera takes cinematic, orbit or still, not '1'"},
      {{"--hold", "20"}, {}, "--hold takes 3, 6, 12, 30, 60, 120 or 300, not '20'"},
      {{"--shape"}, {}, "--shape needs vary, straight, piece-aware, chamfer or rounded"},
      {{"--max-fps", "0"}, {}, "--max-fps takes a whole number from 1 to 1000, not '0'"},
      {{"--max-fps", "12.5"}, {}, "--max-fps takes a whole number from 1 to 1000, not '12.5'"},
      {{"--max-fps"}, {}, "--max-fps needs a whole number"},
      {{"-data", "/x"}, {}, "unknown option '-data'"},
      {{}, {{"XSCREENSAVER_WINDOW", "root"}}, "XSCREENSAVER_WINDOW 'root' is not an X window id"},
  };
  for (const Case& c : cases) {
    ParsedArguments parsed = parse(c.args, c.env);
    EXPECT_FALSE(parsed.arguments);
    EXPECT_EQ(parsed.error, c.error);
  }
}

// Named choices are stored as their zero-based place in the list: `orbit` is 1 in cinematic,
// orbit, still, and `piece-aware` is 2 in vary, straight, piece-aware. `--hold` keeps the number
// itself, 60, not its place among the allowed values.
TEST(SaverArguments, SettingsOptionsNameTheTablesValuesForThisRun) {
  ParsedArguments parsed =
      parse({"--camera", "orbit", "-shape", "piece-aware", "--style", "twin-filament", "--draw",
             "vary", "--hold", "60", "--no-shuffle", "-captions", "--max-fps", "12"});
  ASSERT_TRUE(parsed.arguments) << parsed.error;
  EXPECT_EQ(parsed.arguments->settings, (ltr::Dictionary{{"camera", 1},
                                                         {"shape", 2},
                                                         {"style", 3},
                                                         {"draw", 0},
                                                         {"hold", 60},
                                                         {"shuffle", false},
                                                         {"captions", true}}));
  // The frame limit has a field of its own and must not show up in the settings compared above.
  EXPECT_EQ(parsed.arguments->maxFPS, 12);
  EXPECT_EQ(parsed.arguments->mode, Mode::Window);
  // The last of a pair wins, as on any command line.
  EXPECT_EQ(parse({"--shuffle", "--no-shuffle", "--shuffle"}).arguments->settings,
            (ltr::Dictionary{{"shuffle", true}}));
  // Options that were not given leave no entry, so a default is never mistaken for a choice made
  // on the command line.
  EXPECT_TRUE(parse({}).arguments->settings.empty());
  EXPECT_EQ(parse({"--install-xscreensaver"}).arguments->mode, Mode::InstallXScreenSaver);
}

TEST(SaverArguments, TheHelpListsEveryOptionOfTheTable) {
  // A plain substring search tells the pairs apart: `--no-shuffle` has one dash before "shuffle",
  // so it cannot pass for `--shuffle`.
  std::string usage = saverUsage();
  for (const char* option :
       {"--camera CAMERA", "--shape SHAPE", "--style STYLE", "--draw SECONDS", "--hold SECONDS",
        "--shuffle", "--no-shuffle", "--captions", "--no-captions", "--max-fps N",
        "--install-xscreensaver", "--window-id ID", "--data DIR"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
  EXPECT_NE(usage.find("cinematic, orbit or still"), std::string::npos);
  EXPECT_NE(usage.find("vary, straight, piece-aware, chamfer or rounded"), std::string::npos);
}

// The steps climb from the weakest source to the strongest, and each relies on the folders and
// variables left by the one before. Unlike the parsing tests, this one changes the real
// environment of the process.
TEST(SaverArguments, DataComesFromTheOptionTheEnvironmentTheUserOrTheResources) {
  // The process id keeps test runs going on at the same time out of each other's folders.
  auto home =
      std::filesystem::temp_directory_path() / ("lumitrace-data-" + std::to_string(getpid()));
  setenv("XDG_DATA_HOME", (home / "share").c_str(), 1);
  SaverArguments given = *parse({"--data", "/tmp/games"}).arguments;
  EXPECT_EQ(saverDataDirectory(given, "/r"), "/tmp/games");
  unsetenv("LUMITRACE_DATA");
  // XDG_DATA_HOME already points below `home`, but the folder does not exist yet, so the
  // resources' own Data is used.
  EXPECT_EQ(saverDataDirectory(SaverArguments{}, "/r"), "/r/Data");
  // The user's own collection, once there is one.
  std::filesystem::create_directories(home / "share" / "lumitrace" / "Data");
  EXPECT_EQ(saverDataDirectory(SaverArguments{}, "/r"), home / "share" / "lumitrace" / "Data");
  // The value is copied because a later setenv may invalidate the pointer from getenv. Afterwards
  // `oldHome` serves only to tell an unset HOME from an empty one.
  const char* oldHome = getenv("HOME");
  std::string keptHome = oldHome ? oldHome : "";
  setenv("XDG_DATA_HOME", "relative", 1);  // ignored: HOME's default is used
  setenv("HOME", home.c_str(), 1);
  // The collection made under `share` still exists, but no variable leads to it any more, and HOME
  // has no `.local/share` folder yet.
  EXPECT_EQ(saverDataDirectory(SaverArguments{}, "/r"), "/r/Data");
  std::filesystem::create_directories(home / ".local" / "share" / "lumitrace" / "Data");
  EXPECT_EQ(saverDataDirectory(SaverArguments{}, "/r"),
            home / ".local" / "share" / "lumitrace" / "Data");
  // The user's folder is still there, so this shows the variable beating it, and the next check
  // shows `--data` beating both.
  setenv("LUMITRACE_DATA", "/srv/data", 1);
  EXPECT_EQ(saverDataDirectory(SaverArguments{}, "/r"), "/srv/data");
  EXPECT_EQ(saverDataDirectory(given, "/r"), "/tmp/games");
  unsetenv("LUMITRACE_DATA");
  unsetenv("XDG_DATA_HOME");
  oldHome ? setenv("HOME", keptHome.c_str(), 1) : unsetenv("HOME");
  std::filesystem::remove_all(home);
}

}  // namespace
