#pragma once
// The command-line convention of every Lumitrace program: `--name VALUE` or
// `--name=VALUE`, `-x VALUE` for a letter, `--` ends the options, and a
// program's options listed once, for its parser and its --help alike.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ltr {

struct CommandOption {
  char letter = 0;    // taken as -x; 0 for none
  std::string name;   // taken as --name; empty for none
  std::string value;  // the value's name in the help; empty for a switch
  std::string help;   // lines after the first are indented under the first
  // Takes the value (empty for a switch); returns why it cannot be used.
  std::function<std::optional<std::string>(const std::string&)> take;
  std::string needs = "a value";  // what is missing when no value follows
  bool singleDash = false;        // also taken as -name (XScreenSaver starts hacks so)
};

// Gives the options of `args` to their `take` in order, and the other words
// (operands) to `operands`: every word after `--`, a lone `-`, and words that
// read as negative numbers. With `stopAtOperand` the first operand ends the
// options. Returns the first error: an unknown option, a missing value, a
// value for a switch, or what `take` said.
std::optional<std::string> parseCommandLine(std::span<const CommandOption> options,
                                            std::span<const std::string> args,
                                            std::vector<std::string>& operands,
                                            bool stopAtOperand = false);

// The options as --help lists them: "  -x, --name VALUE  help", one a line,
// the help texts in one column, from `column` on at least.
std::string optionsHelp(std::span<const CommandOption> options, std::size_t column = 0);

// A switch that sets `flag`.
CommandOption switchOption(char letter, std::string name, std::string help, bool& flag);

// The one line a bad command line is answered with on standard error.
std::string usageErrorLine(const std::string& program, const std::string& message);

}  // namespace ltr
