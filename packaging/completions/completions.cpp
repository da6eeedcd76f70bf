// Shell completions for bash, zsh and fish, made at build time from the
// programs' own --help, so they offer exactly the options the programs take.
//
//   lumitrace-completions OUTDIR NAME=PROGRAM...
//
// writes OUTDIR/bash/NAME, OUTDIR/zsh/_NAME and OUTDIR/fish/NAME.fish.
//
// What is read from a help text, paragraph by paragraph (a paragraph's first
// line is its heading):
//   Usage lines      "NAME WORD ..." names a command WORD (`NAME WORD --help`
//                    is asked for its own options), and a FILE... operand of
//                    NAME itself means it takes files;
//   "Options:"       the options of the program (or, in a command's own help,
//                    of the command); a help without that heading lists them
//                    all at the top;
//   "Commands:"      one command a line, with the options and FILE operands
//                    its line shows;
//   "The WORD command ..."  the options of WORD, when its help is the program's.
// An option cell is "-x, --name PLACEHOLDER" followed, two spaces on, by its
// summary; a placeholder with DIR or FILE in it completes folders or files,
// one like "A|B|C", or a summary listing "a, b or c", completes those words.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Option {
  std::vector<std::string> names;  // "-o", "--output"
  enum class Value { None, Free, File, Directory, Choice } value = Value::None;
  std::vector<std::string> choices;
  std::string summary;
};

struct Command {
  std::string word, summary;
  std::vector<Option> options;
  bool files = false;  // takes file operands
};

struct Program {
  std::string name;
  Command top;  // the program's own options; word empty
  std::vector<Command> commands;
};

// The standard output of `argv`, or empty when it does not run or fails.
std::optional<std::string> output(const std::vector<std::string>& argv) {
  int pipe[2];
  if (::pipe(pipe) != 0) return std::nullopt;
  pid_t child = fork();
  if (child == 0) {
    dup2(pipe[1], 1);
    close(pipe[0]);
    close(pipe[1]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(pipe[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = read(pipe[0], buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  close(pipe[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (child < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

std::vector<std::string> split(const std::string& text, const std::regex& separator) {
  std::vector<std::string> parts;
  std::sregex_token_iterator it(text.begin(), text.end(), separator, -1), end;
  for (; it != end; ++it)
    if (!it->str().empty()) parts.push_back(*it);
  return parts;
}

bool isPlaceholder(const std::string& word) {
  return !word.empty() && word[0] >= 'A' && word[0] <= 'Z';
}

bool hasLowerCase(const std::string& word) {
  return std::any_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// A summary as short as a shell shows it: up to its first parenthesis or
// semicolon.
std::string shortened(std::string summary) {
  summary = summary.substr(0, std::min(summary.find(" ("), summary.find(';')));
  while (!summary.empty() && (summary.back() == ' ' || summary.back() == ',')) summary.pop_back();
  return summary;
}

// "cinematic, orbit or still" in a summary (before any parenthesis).
std::vector<std::string> listedChoices(const std::string& summary) {
  static const std::regex list(R"(([\w-]+(?:, [\w-]+)+),? or ([\w-]+))");
  std::smatch found;
  std::string head = summary.substr(0, summary.find('('));
  if (!std::regex_search(head, found, list)) return {};
  auto words = split(found[1].str(), std::regex(", "));
  words.push_back(found[2]);
  return words;
}

// One option cell with the summary that follows it on its line.
std::optional<Option> optionOf(const std::string& cell, const std::string& summary) {
  static const std::regex shape(
      R"(^(-{1,2}[A-Za-z][\w-]*(?:, -{1,2}[A-Za-z][\w-]*)*)(?: (\S+))?$)");
  std::smatch found;
  if (!std::regex_match(cell, found, shape)) return std::nullopt;
  Option option;
  option.names = split(found[1].str(), std::regex(", "));
  option.summary = shortened(summary);
  std::string placeholder = found[2];
  if (placeholder.empty()) return option;
  if (placeholder.find("DIR") != std::string::npos) {
    option.value = Option::Value::Directory;
  } else if (placeholder.find("FILE") != std::string::npos) {
    option.value = Option::Value::File;
  } else if (auto parts = split(placeholder, std::regex("\\|"));
             parts.size() > 1 && std::all_of(parts.begin(), parts.end(), hasLowerCase)) {
    option.value = Option::Value::Choice;
    option.choices = parts;
  } else if (auto listed = listedChoices(summary); !listed.empty()) {
    option.value = Option::Value::Choice;
    option.choices = listed;
  } else {
    option.value = Option::Value::Free;
  }
  return option;
}

// Adds `option`, or what it adds to an option of the same name ("-o FILE" in
// a usage line, "-o, --output FILE" in the list).
void addOption(Command& command, const Option& option) {
  for (auto& have : command.options) {
    bool same = false;
    for (const auto& name : option.names)
      same = same || std::find(have.names.begin(), have.names.end(), name) != have.names.end();
    if (!same) continue;
    for (const auto& name : option.names)
      if (std::find(have.names.begin(), have.names.end(), name) == have.names.end())
        have.names.push_back(name);
    if (have.summary.empty()) have.summary = option.summary;
    if (have.value == Option::Value::None || have.value == Option::Value::Free) {
      if (option.value != Option::Value::None) {
        have.value = option.value;
        have.choices = option.choices;
      }
    }
    return;
  }
  command.options.push_back(option);
}

Command& commandNamed(Program& program, const std::string& word) {
  for (auto& command : program.commands)
    if (command.word == word) return command;
  program.commands.push_back({word, "", {}, false});
  return program.commands.back();
}

// The paragraphs of a help text, each a list of lines.
std::vector<std::vector<std::string>> paragraphs(const std::string& help) {
  std::vector<std::vector<std::string>> all(1);
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    if (line.find_first_not_of(' ') == std::string::npos) {
      if (!all.back().empty()) all.emplace_back();
    } else {
      all.back().push_back(line);
    }
  }
  if (all.back().empty()) all.pop_back();
  return all;
}

// The option cells of `line`, with their summaries, into `command`. A line
// without one continues the summary of `last` (the previous line's option),
// which is read whole before it is shortened.
void optionsOfLine(const std::string& line, Command& command, std::string& last,
                   std::string& summary) {
  auto cells = split(line.substr(line.find_first_not_of(' ')), std::regex("  +"));
  if (cells.empty() || cells[0][0] != '-') {
    if (last.empty()) return;
    summary += " " + line.substr(line.find_first_not_of(' '));
    for (auto& option : command.options)
      if (option.names.front() == last && option.summary.empty() == false)
        option.summary = shortened(summary);
    return;
  }
  last.clear();
  for (std::size_t i = 0; i < cells.size(); ++i) {
    std::string text = i + 1 < cells.size() && cells[i + 1][0] != '-' ? cells[i + 1] : "";
    if (auto option = optionOf(cells[i], text)) {
      addOption(command, *option);
      last = option->names.front();
      summary = text;
    }
  }
}

// A usage line "NAME WORD --opt X [--opt2 Y] FILE...": its command word (empty
// for NAME itself), its options and whether it takes files.
void usageLine(const std::string& line, Program& program) {
  auto words = split(line, std::regex("[ \\[\\]|]+"));
  std::size_t at = 0;
  while (at < words.size() && words[at] != program.name) ++at;
  if (at == words.size()) return;
  ++at;
  bool isCommand = at < words.size() && words[at][0] >= 'a' && words[at][0] <= 'z';
  Command& command = isCommand ? commandNamed(program, words[at++]) : program.top;
  for (; at < words.size(); ++at) {
    const std::string& word = words[at];
    if (word[0] == '-' && word.size() > 1) {
      bool valued = at + 1 < words.size() && isPlaceholder(words[at + 1]);
      if (auto option = optionOf(valued ? word + " " + words[at + 1] : word, "")) {
        addOption(command, *option);
        if (valued) ++at;
      }
    } else if (!isCommand && word.find("FILE") != std::string::npos) {
      command.files = true;
    }
  }
}

// "  status [--json]      what is on screen" under "Commands:".
void commandLine(const std::string& line, Program& program) {
  auto cells = split(line.substr(line.find_first_not_of(' ')), std::regex("  +"));
  auto words = split(cells[0], std::regex("[ \\[\\]|]+"));
  if (words.empty() || words[0][0] < 'a' || words[0][0] > 'z') return;
  Command& command = commandNamed(program, words[0]);
  if (command.summary.empty() && cells.size() > 1) command.summary = cells[1];
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (words[i][0] == '-') {
      if (auto option = optionOf(words[i], "")) addOption(command, *option);
    } else if (words[i].find("FILE") != std::string::npos) {
      command.files = true;
    }
  }
}

// Reads a help text into `program`: the program's own, or command `into`'s
// when it is that command's own help.
void readHelp(const std::string& help, Program& program, Command* into) {
  bool hasOptionsHeading = help.find("\nOptions:") != std::string::npos;
  for (const auto& paragraph : paragraphs(help)) {
    const std::string& heading = paragraph.front();
    std::smatch named;
    Command* target = nullptr;
    if (heading.rfind("Usage:", 0) == 0) {
      for (const auto& line : paragraph) usageLine(line, program);
      target = into && !hasOptionsHeading ? into : nullptr;
    } else if (heading == "Options:") {
      target = into ? into : &program.top;
    } else if (heading == "Commands:") {
      for (const auto& line : paragraph) commandLine(line, program);
      continue;
    } else if (std::regex_search(heading, named, std::regex("^The ([a-z]+) command "))) {
      target = &commandNamed(program, named[1]);
    } else if (!hasOptionsHeading) {
      target = into ? into : &program.top;
    }
    if (!target) continue;
    std::string last, summary;
    for (const auto& line : paragraph) {
      if (line[0] == ' ')
        optionsOfLine(line, *target, last, summary);
      else
        last.clear();
    }
  }
}

std::optional<Program> readProgram(const std::string& name, const std::string& path) {
  auto help = output({path, "--help"});
  if (!help) {
    std::fprintf(stderr, "lumitrace-completions: %s --help failed\n", path.c_str());
    return std::nullopt;
  }
  Program program;
  program.name = name;
  readHelp(*help, program, nullptr);
  for (std::size_t i = 0; i < program.commands.size(); ++i) {
    std::string word = program.commands[i].word;
    auto own = output({path, word, "--help"});
    if (own && *own != *help) readHelp(*own, program, &commandNamed(program, word));
  }
  return program;
}

// Text safe inside single quotes in every shell here.
std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string joined(const std::vector<std::string>& words, const std::string& between = " ") {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : between) + w;
  return out;
}

std::string functionName(const Program& program) {
  std::string name = "_" + program.name;
  for (char& c : name) c = c == '-' ? '_' : c;
  return name;
}

std::vector<std::string> wordsOf(const Command& command) {
  std::vector<std::string> words;
  for (const auto& option : command.options)
    words.insert(words.end(), option.names.begin(), option.names.end());
  return words;
}

// The completions of one command's words in bash: values after an option,
// else its options (and commands, files).
void bashCommand(std::ostream& out, const Command& command, const std::vector<std::string>& extra,
                 const char* indent) {
  auto words = wordsOf(command);
  words.insert(words.end(), extra.begin(), extra.end());
  if (words.empty() && !command.files) {
    out << indent << "COMPREPLY=()\n";
    return;
  }
  out << indent << "case $prev in\n";
  for (const auto& option : command.options) {
    if (option.value == Option::Value::None) continue;
    out << indent << "  " << joined(option.names, "|") << ")\n" << indent << "    ";
    switch (option.value) {
      case Option::Value::Directory:
        out << "compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -d -- \"$cur\"))";
        break;
      case Option::Value::File:
        out << "compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -f -- \"$cur\"))";
        break;
      case Option::Value::Choice:
        out << "COMPREPLY=($(compgen -W " << shellQuoted(joined(option.choices))
            << " -- \"$cur\"))";
        break;
      default:
        out << "COMPREPLY=()";
    }
    out << "\n" << indent << "    return ;;\n";
  }
  out << indent << "  *) ;;\n" << indent << "esac\n";
  out << indent << "COMPREPLY=($(compgen -W " << shellQuoted(joined(words)) << " -- \"$cur\"))\n";
  if (command.files) {
    out << indent << "if [[ $cur != -* ]]; then\n"
        << indent << "  compopt -o filenames 2>/dev/null\n"
        << indent << "  COMPREPLY+=($(compgen -f -- \"$cur\"))\n"
        << indent << "fi\n";
  }
}

void writeBash(std::ostream& out, const Program& program) {
  std::vector<std::string> commandWords;
  for (const auto& c : program.commands) commandWords.push_back(c.word);
  const std::string function = functionName(program);
  out << "# bash completion for " << program.name << ", made from its --help by the build\n"
      << function << "() {\n"
      << "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} command= i\n";
  if (!commandWords.empty()) {
    out << "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
        << "    case ${COMP_WORDS[i]} in\n"
        << "      " << joined(commandWords, "|") << ") command=${COMP_WORDS[i]}; break ;;\n"
        << "    esac\n"
        << "  done\n";
  }
  out << "  case $command in\n";
  for (const auto& command : program.commands) {
    out << "    " << command.word << ")\n";
    bashCommand(out, command, {}, "      ");
    out << "      ;;\n";
  }
  out << "    *)\n";
  bashCommand(out, program.top, commandWords, "      ");
  out << "      ;;\n  esac\n}\ncomplete -F " << function << " " << program.name << "\n";
}

// One option as _arguments specs, one a name.
std::vector<std::string> zshSpecs(const Option& option) {
  std::string summary = option.summary;
  std::string plain;
  for (char c : summary) {
    if (c == '[' || c == ']' || c == ':' || c == '\\') plain += '\\';
    plain += c;
  }
  std::string action;
  switch (option.value) {
    case Option::Value::None:
      break;
    case Option::Value::Directory:
      action = ":folder:_files -/";
      break;
    case Option::Value::File:
      action = ":file:_files";
      break;
    case Option::Value::Choice:
      action = ":value:(" + joined(option.choices) + ")";
      break;
    case Option::Value::Free:
      action = ":value: ";
      break;
  }
  std::vector<std::string> specs;
  for (const auto& name : option.names)
    specs.push_back(shellQuoted("*" + name + "[" + plain + "]" + action));
  return specs;
}

void zshArguments(std::ostream& out, const Command& command, const std::string& rest,
                  const char* indent) {
  out << indent << "_arguments -S :";
  for (const auto& option : command.options)
    for (const auto& spec : zshSpecs(option)) out << " \\\n" << indent << "  " << spec;
  if (!rest.empty()) out << " \\\n" << indent << "  " << rest;
  out << "\n";
}

void writeZsh(std::ostream& out, const Program& program) {
  const std::string function = functionName(program);
  out << "#compdef " << program.name << "\n"
      << "# zsh completion for " << program.name << ", made from its --help by the build\n\n"
      << function << "() {\n";
  if (program.commands.empty()) {
    zshArguments(out, program.top, program.top.files ? "'*:file:_files'" : "", "  ");
    out << "}\n\n" << function << " \"$@\"\n";
    return;
  }
  out << "  local curcontext=$curcontext state line\n"
      << "  local -a commands=(";
  for (const auto& c : program.commands) {
    std::string summary = c.summary;
    for (std::size_t i = 0; (i = summary.find(':', i)) != std::string::npos; i += 2)
      summary.insert(i, "\\");
    out << "\n    " << shellQuoted(c.word + ":" + summary);
  }
  out << "\n  )\n";
  zshArguments(out, program.top, "'(-): :->command' '(-)*:: :->argument'", "  ");
  out << "  case $state in\n"
      << "    command)\n";
  if (program.top.files)
    out << "      _alternative 'commands:command:_describe -t commands command commands' "
           "'files:file:_files' ;;\n";
  else
    out << "      _describe -t commands command commands ;;\n";
  out << "    argument)\n"
      << "      case $words[1] in\n";
  for (const auto& command : program.commands) {
    out << "        " << command.word << ")\n";
    zshArguments(out, command, command.files ? "'*:file:_files'" : "", "          ");
    out << "          ;;\n";
  }
  if (program.top.files) out << "        *) _files ;;\n";
  out << "      esac ;;\n"
      << "  esac\n"
      << "}\n\n"
      << function << " \"$@\"\n";
}

void fishOption(std::ostream& out, const Program& program, const Option& option,
                const std::string& condition) {
  out << "complete -c " << program.name;
  if (!condition.empty()) out << " -n " << shellQuoted(condition);
  for (const auto& name : option.names) {
    if (name.rfind("--", 0) == 0)
      out << " -l " << name.substr(2);
    else if (name.size() == 2)
      out << " -s " << name.substr(1);
    else
      out << " -o " << name.substr(1);
  }
  switch (option.value) {
    case Option::Value::None:
      break;
    case Option::Value::Directory:
      out << " -x -a '(__fish_complete_directories)'";
      break;
    case Option::Value::File:
      out << " -r -F";
      break;
    case Option::Value::Choice:
      out << " -x -a " << shellQuoted(joined(option.choices));
      break;
    case Option::Value::Free:
      out << " -x";
      break;
  }
  if (!option.summary.empty()) out << " -d " << shellQuoted(option.summary);
  out << "\n";
}

void writeFish(std::ostream& out, const Program& program) {
  std::vector<std::string> words;
  for (const auto& c : program.commands) words.push_back(c.word);
  out << "# fish completion for " << program.name << ", made from its --help by the build\n"
      << "complete -c " << program.name << (program.top.files ? "" : " -f") << "\n";
  std::string top = words.empty() ? "" : "not __fish_seen_subcommand_from " + joined(words);
  for (const auto& c : program.commands) {
    out << "complete -c " << program.name << " -n " << shellQuoted(top) << " -f -a "
        << shellQuoted(c.word);
    if (!c.summary.empty()) out << " -d " << shellQuoted(c.summary);
    out << "\n";
  }
  for (const auto& option : program.top.options) fishOption(out, program, option, top);
  for (const auto& c : program.commands) {
    std::string inside = "__fish_seen_subcommand_from " + c.word;
    if (c.files) out << "complete -c " << program.name << " -n " << shellQuoted(inside) << " -F\n";
    for (const auto& option : c.options) fishOption(out, program, option, inside);
  }
}

bool write(const fs::path& file, const Program& program,
           void (*writer)(std::ostream&, const Program&)) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  std::ofstream out(file);
  writer(out, program);
  out.close();
  if (!out) std::fprintf(stderr, "lumitrace-completions: %s cannot be written\n", file.c_str());
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "Usage: lumitrace-completions OUTDIR NAME=PROGRAM...\n");
    return 2;
  }
  fs::path folder = argv[1];
  for (int i = 2; i < argc; ++i) {
    std::string pair = argv[i];
    auto equals = pair.find('=');
    if (equals == std::string::npos) {
      std::fprintf(stderr, "lumitrace-completions: %s: not NAME=PROGRAM\n", argv[i]);
      return 2;
    }
    auto program = readProgram(pair.substr(0, equals), pair.substr(equals + 1));
    if (!program) return 1;
    if (!write(folder / "bash" / program->name, *program, writeBash) ||
        !write(folder / "zsh" / ("_" + program->name), *program, writeZsh) ||
        !write(folder / "fish" / (program->name + ".fish"), *program, writeFish))
      return 1;
  }
  return 0;
}
