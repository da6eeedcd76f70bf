// The saver's command line.

#include <gtest/gtest.h>

#include <map>

#include "arguments.hpp"

namespace {

using Mode = SaverArguments::Mode;

ParsedArguments parse(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
  return parseSaverArguments(args, [env](const char* name) -> const char* {
    auto found = env.find(name);
    return found == env.end() ? nullptr : found->second.c_str();
  });
}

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
    ASSERT_TRUE(parsed.arguments) << parsed.error;
    EXPECT_EQ(parsed.arguments->mode, c.mode);
    EXPECT_EQ(parsed.arguments->windowID, c.window);
    EXPECT_EQ(parsed.arguments->root, c.root);
  }
}

TEST(SaverArguments, ReduceMotionIsForcedByTheOptionOrTheEnvironment) {
  EXPECT_EQ(parse({}).arguments->reduceMotion, std::nullopt);
  EXPECT_EQ(parse({}, {{"LUMITRACE_REDUCE_MOTION", "1"}}).arguments->reduceMotion, true);
  EXPECT_EQ(parse({}, {{"LUMITRACE_REDUCE_MOTION", "0"}}).arguments->reduceMotion, false);
  EXPECT_EQ(parse({}, {{"LUMITRACE_REDUCE_MOTION", "yes"}}).arguments->reduceMotion, std::nullopt);
  EXPECT_EQ(parse({"--reduce-motion"}, {{"LUMITRACE_REDUCE_MOTION", "0"}}).arguments->reduceMotion,
            true);
}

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
      {{}, {{"XSCREENSAVER_WINDOW", "root"}}, "XSCREENSAVER_WINDOW 'root' is not an X window id"},
  };
  for (const Case& c : cases) {
    ParsedArguments parsed = parse(c.args, c.env);
    EXPECT_FALSE(parsed.arguments);
    EXPECT_EQ(parsed.error, c.error);
  }
}

TEST(SaverArguments, DataComesFromTheOptionTheEnvironmentOrTheResources) {
  SaverArguments given = *parse({"--data", "/tmp/games"}).arguments;
  EXPECT_EQ(saverDataDirectory(given, "/r"), "/tmp/games");
  unsetenv("LUMITRACE_DATA");
  EXPECT_EQ(saverDataDirectory(SaverArguments{}, "/r"), "/r/Data");
  setenv("LUMITRACE_DATA", "/srv/data", 1);
  EXPECT_EQ(saverDataDirectory(SaverArguments{}, "/r"), "/srv/data");
  unsetenv("LUMITRACE_DATA");
}

}  // namespace
