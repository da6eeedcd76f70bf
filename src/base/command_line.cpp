/*
 * Matches a program's argument words against its table of options and lays the same table out as
 * help text. parseCommandLine walks the words once, looks each option up with find and hands the
 * value to that option's take at once, so what earlier options did stands even when a later word
 * fails. optionsHelp builds its lines from cellOf, which it also uses to measure them.
 */
#include "command_line.hpp"

#include <algorithm>

namespace ltr {

namespace {

// Words such as "-5" and "-.5" count as operands, so an option whose letter is a digit is not
// reached by a plain "-5".
bool isNegativeNumber(const std::string& word) {
  return word.size() > 1 && word[0] == '-' &&
         ((word[1] >= '0' && word[1] <= '9') || word[1] == '.');
}

// The option `-name` (`singleDash`) or `--name` spells.
const CommandOption* find(std::span<const CommandOption> options, const std::string& name,
                          bool singleDash) {
  for (const CommandOption& option : options) {
    // One character after a single dash is compared with letters only. The test for an empty name
    // matters for "--=x", which would otherwise match the first option that has no long name.
    if (singleDash && name.size() == 1
            ? option.letter == name[0]
            : !name.empty() && option.name == name && (!singleDash || option.singleDash))
      return &option;
  }
  return nullptr;
}

std::string cellOf(const CommandOption& option) {
  std::string cell;
  if (option.letter) cell = std::string("-") + option.letter;
  if (!option.name.empty()) cell += (cell.empty() ? "--" : ", --") + option.name;
  if (!option.value.empty()) cell += " " + option.value;
  return cell;
}

}  // namespace

std::optional<std::string> parseCommandLine(std::span<const CommandOption> options,
                                            std::span<const std::string> args,
                                            std::vector<std::string>& operands,
                                            bool stopAtOperand) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      operands.insert(operands.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                      args.end());
      return std::nullopt;
    }
    if (arg.size() < 2 || arg[0] != '-' || isNegativeNumber(arg)) {
      if (stopAtOperand) {
        // Starts at i, not i + 1 as after "--", because this word is itself an operand.
        operands.insert(operands.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
        return std::nullopt;
      }
      operands.push_back(arg);
      continue;
    }
    bool doubleDash = arg[1] == '-';
    // Only the first '=' splits, so "--size=a=b" gives the value "a=b". Without one, npos makes
    // the substr below take the whole word.
    std::size_t equals = arg.find('=');
    std::string spelling = arg.substr(0, equals);
    std::string name = spelling.substr(doubleDash ? 2 : 1);
    const CommandOption* option = find(options, name, !doubleDash);
    if (!option) return "unknown option '" + spelling + "'";
    std::string value;
    if (option->value.empty()) {
      if (equals != std::string::npos) return spelling + " takes no value";
    } else if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      // The next word is taken whatever it looks like, even "--" or another option, and the
      // increment keeps the loop from reading it again.
      value = args[++i];
    } else {
      return spelling + " needs " + option->needs;
    }
    if (auto error = option->take(value)) return error;
  }
  return std::nullopt;
}

std::string optionsHelp(std::span<const CommandOption> options, std::size_t column) {
  // The cap applies to the column alone: a cell of 14 characters asks for column 18, one of 25
  // asks for 24 and starts its own help at 29.
  constexpr std::size_t kWidest = 20;  // longer cells push their own help on
  for (const CommandOption& option : options)
    column = std::max(column, std::min(cellOf(option).size(), kWidest) + 4);
  std::string text;
  for (const CommandOption& option : options) {
    std::string line = "  " + cellOf(option);
    line.resize(std::max(line.size() + 2, column), ' ');
    std::string help = option.help;
    // The search resumes inside the spaces just inserted, so it finds the next line break and not
    // the same one.
    for (std::size_t at = help.find('\n'); at != std::string::npos; at = help.find('\n', at + 1))
      help.insert(at + 1, std::string(column, ' '));
    text += line + help + "\n";
  }
  return text;
}

// The flag is captured by reference and must outlive the option.
CommandOption switchOption(char letter, std::string name, std::string help, bool& flag) {
  return {letter, std::move(name), "", std::move(help),
          [&flag](const std::string&) -> std::optional<std::string> {
            flag = true;
            return std::nullopt;
          }};
}

std::string usageErrorLine(const std::string& program, const std::string& message) {
  return program + ": " + message + " (see " + program + " --help)\n";
}

}  // namespace ltr
