// The installed shell completions, run in bash, fish and zsh: each sits where
// its shell looks, offers every option the programs' --help names, and the
// values and commands that go with them.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>

#include "installed.hpp"
#include "support/collection_writer.hpp"

namespace ltr::test {
namespace {

namespace fs = std::filesystem;

// Installs the programs once for the whole suite and asks the installed completion scripts what
// they offer. The bash and fish helpers run the real shell on a script and turn its output into a
// set of words, so order and repeats do not matter. The tests compare those sets with the options
// found in --help, with fixed lists, and with folders and files made under the shared root_. For
// zsh the script's specs are printed instead of being completed.
class Completions : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Set before the install, so that TearDownTestSuite has a folder to remove and a pointer to
    // delete even when the install fails.
    root_ = new fs::path(freshFolder("completions"));
    auto failure = installInto(*root_ / "stage", *root_ / "usr");
    ASSERT_FALSE(failure) << *failure;
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    fs::remove_all(*root_, ignored);
    delete root_;
  }

  static fs::path file(const std::string& path) { return *root_ / "usr/share" / path; }

  // Gives the name of the function that the bash script defines: "lumitrace-ctl" becomes
  // "_lumitrace_ctl".
  static std::string function(std::string program) {
    for (char& c : program) c = c == '-' ? '_' : c;
    return "_" + program;
  }

  // What bash offers for the last of `words` (the word being completed).
  static std::set<std::string> bash(const std::string& program,
                                    const std::vector<std::string>& words) {
    // The "bash" after the script text becomes $0 and the completion file $1, which is sourced and
    // shifted away. What remains is the command line: for render and --se, COMP_WORDS is
    // "lumitrace render --se" and COMP_CWORD is 3 - 1 = 2, the last word.
    std::vector<std::string> argv = {
        "bash",
        "-c",
        "source \"$1\"; shift; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); " + function(program) +
            "; printf '%s\\n' \"${COMPREPLY[@]}\"",
        "bash",
        file("bash-completion/completions/" + program).string(),
        program};
    // An empty last word is kept as an argument of its own and asks for what can start a new word.
    argv.insert(argv.end(), words.begin(), words.end());
    Finished done = runProgram(argv, {});
    EXPECT_EQ(done.status, 0) << done.err;
    // With nothing to offer, printf still writes one empty line, which lines() drops, so the set
    // comes out empty.
    return lines(done.out);
  }

  // What fish offers for `line` (its completions without their descriptions).
  static std::set<std::string> fish(const std::string& program, const std::string& line) {
    Finished done =
        runProgram({"fish", "--no-config", "-c", "source $argv[1]; complete -C $argv[2]",
                    file("fish/vendor_completions.d/" + program + ".fish").string(), line},
                   {});
    EXPECT_EQ(done.status, 0) << done.err;
    std::set<std::string> words;
    // Fish puts a tab between a word and its description. Without a tab, find gives npos and
    // substr keeps the whole line.
    for (const auto& word : lines(done.out)) words.insert(word.substr(0, word.find('\t')));
    return words;
  }

  static std::set<std::string> lines(const std::string& text) {
    std::set<std::string> all;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) all.insert(line);
    return all;
  }

  static fs::path* root_;
};

fs::path* Completions::root_ = nullptr;

std::set<std::string> optionsIn(const std::string& help) {
  // An option must start the text or follow a space, a bracket, a bar or a comma, so the dash
  // inside "no-shuffle" starts none. The second group leaves that leading character out.
  static const std::regex option(R"((^|[\s\[(|,])(--?[A-Za-z][A-Za-z0-9-]*))");
  std::set<std::string> found;
  for (auto it = std::sregex_iterator(help.begin(), help.end(), option);
       it != std::sregex_iterator(); ++it) {
    std::string name = (*it)[2];
    // "FIRST[-LAST]" is a value, not an option.
    if (std::any_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
      found.insert(name);
  }
  return found;
}

// Every option that a --help names is offered by the completion of the
// program or of one of its commands: they are made from the same text.
TEST_F(Completions, OfferEveryOptionTheHelpNames) {
  const struct {
    std::string program;
    std::vector<std::string> commands;
  } programs[] = {
      {"lumitrace", {"render"}},
      {"lumitrace-ctl", {"status", "preview"}},
      {"lumitrace-pack", {"show", "list"}},
  };
  for (const auto& p : programs) {
    SCOPED_TRACE(p.program);
    std::string binary = (*root_ / "usr/bin" / p.program).string();
    std::set<std::string> named = optionsIn(runProgram({binary, "--help"}, {}).out);
    std::set<std::string> offered = bash(p.program, {"-"});
    for (const auto& command : p.commands) {
      auto own = optionsIn(runProgram({binary, command, "--help"}, {}).out);
      named.insert(own.begin(), own.end());
      auto more = bash(p.program, {command, "-"});
      offered.insert(more.begin(), more.end());
      // An empty first word must offer the command itself, not just the options that follow it.
      EXPECT_TRUE(bash(p.program, {""}).count(command)) << command;
    }
    // Were the help empty or its layout changed, the loop below would have nothing to check and
    // would pass.
    ASSERT_GT(named.size(), 3u);
    for (const auto& option : named) EXPECT_TRUE(offered.count(option)) << option;
  }
}

TEST_F(Completions, OfferValuesCommandsAndFilesInBashAndFish) {
  // The offered set is exact for bash, while fish may offer more. "--draw 1" shows the filtering
  // by what is already typed: only values starting with 1 are left.
  const struct {
    std::string program;
    std::vector<std::string> words;
    std::set<std::string> offered;
  } cases[] = {
      {"lumitrace", {"--ca"}, {"--camera", "--captions"}},
      {"lumitrace", {"--camera", ""}, {"cinematic", "orbit", "still"}},
      {"lumitrace", {"--draw", "1"}, {"16", "120"}},
      {"lumitrace", {"render", "--style", ""}, {"neon", "wire", "twin-filament", "calligraphy"}},
      {"lumitrace", {"render", "--se"}, {"--seconds", "--seed"}},
      {"lumitrace-ctl", {"st"}, {"status"}},
      {"lumitrace-ctl", {"status", "--"}, {"--json"}},
      {"lumitrace-pack", {"--k"}, {"--keep-duplicates"}},
      {"lumitrace-pack", {"show", "--camera", ""}, {"Cinematic", "Orbit", "Still"}},
  };
  for (const auto& c : cases) {
    std::string line = c.program;
    // An empty last word leaves a space at the end of the line, as in "lumitrace --camera ", which
    // tells fish that a new word has begun.
    for (const auto& word : c.words) line += " " + word;
    SCOPED_TRACE(line);
    EXPECT_EQ(bash(c.program, c.words), c.offered);
    auto fished = fish(c.program, line);
    for (const auto& word : c.offered) EXPECT_TRUE(fished.count(word)) << word;
  }
  // Folders and files where the help asks for them.
  fs::create_directories(*root_ / "place/games");
  writeText(*root_ / "place/one.pgn", "");
  std::string place = (*root_ / "place").string() + "/";
  // --data takes a folder, so one.pgn beside it must not be offered.
  EXPECT_EQ(bash("lumitrace", {"--data", place}), (std::set<std::string>{place + "games"}));
  EXPECT_EQ(bash("lumitrace-pack", {place + "o"}), (std::set<std::string>{place + "one.pgn"}));
  EXPECT_TRUE(fish("lumitrace", "lumitrace --data " + place).count(place + "games/"));
}

// zsh's specs, read by stand-ins for its completion functions: options with
// their values, commands as the first word.
TEST_F(Completions, GiveZshTheOptionsAndTheirValues) {
  for (const char* program : {"lumitrace", "lumitrace-ctl", "lumitrace-pack"}) {
    fs::path script = file(std::string("zsh/vendor-completions/_") + program);
    // With -n zsh only parses the script, so syntax errors show without running it.
    Finished checked = runProgram({"zsh", "-n", script.string()}, {});
    EXPECT_EQ(checked.status, 0) << program << ": " << checked.err;
  }
  Finished specs =
      runProgram({"zsh", "-f", "-c",
                  "_arguments() { print -rl -- \"$@\" }; _describe() { print -rl -- \"$@\" }; "
                  "source $1",
                  "zsh", file("zsh/vendor-completions/_lumitrace").string()},
                 {});
  EXPECT_EQ(specs.status, 0) << specs.err;
  std::set<std::string> said = lines(specs.out);
  // Colons separate the fields of a spec, so the one inside the camera description has to arrive
  // escaped.
  for (
      const char* spec :
      {R"(*--camera[camera for this run\: cinematic, orbit or still]:value:(cinematic orbit still))",
       "*--data[the game collection]:folder:_files -/",
       "*--no-shuffle[play in the collection's "
       "order, for this run]",
       "(-): :->command"})
    EXPECT_TRUE(said.count(spec)) << spec << " in\n" << specs.out;
}

}  // namespace
}  // namespace ltr::test
