/*
 * Edits an X resource file as a list of lines: the text is split, the line range of the programs
 * list is found, one entry goes in and the lines are joined again. installXScreenSaverProgram does
 * the file reading and writing around withLumitraceProgram, which works on strings alone and
 * returns nothing when there is no need to write. A resource runs over several lines through
 * trailing backslashes, so an inserted entry must keep that chain unbroken. xscreensaverCommand
 * stands apart and builds command text for such an entry.
 */
#include "xscreensaver_file.hpp"

#include <cerrno>
#include <cstring>
#include <sstream>
#include <system_error>
#include <vector>

#include "base/durable.hpp"
#include "base/files.hpp"

namespace {

// Line ends are dropped: "a\nb" and "a\nb\n" both give {"a", "b"}. joined() puts an end after each
// line, so a last line without one gains it.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string trimmed(const std::string& text) {
  std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool continued(const std::string& line) {
  std::string t = trimmed(line);
  return !t.empty() && t.back() == '\\' && !t.ends_with("\\n");
}

// Where the resource `key` ("programs:" or "*programs:") lies in `lines`:
// its first line and one past its last (a line ending in a backslash goes
// on on the next one). Empty when there is none.
std::optional<std::pair<std::size_t, std::size_t>> resource(const std::vector<std::string>& lines,
                                                            const std::string& key) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // A line that continues the one before belongs to that value, so text there that happens to
    // start with the key is not taken for the resource.
    bool insideValue = i > 0 && continued(lines[i - 1]);
    if (insideValue || !trimmed(lines[i]).starts_with(key)) continue;
    std::size_t end = i;
    while (end < lines.size() && continued(lines[end])) ++end;
    // If the last line of the file itself ends in a backslash, `end` is already lines.size() and
    // must not go past it.
    return std::make_pair(i, std::min(end + 1, lines.size()));
  }
  return std::nullopt;
}

// The program each entry runs: "- GL: "Name" lumitrace --root \n" -> "lumitrace".
bool runsLumitrace(std::string value) {
  for (std::size_t at; (at = value.find("\\\n")) != std::string::npos;) value.erase(at, 2);
  value.erase(0, value.find(':') + 1);  // the resource's name
  std::size_t start = 0;
  while (start <= value.size()) {
    // This looks for the two characters backslash and n that end an entry, not for a line end.
    std::size_t end = value.find("\\n", start);
    if (end == std::string::npos) end = value.size();
    std::string entry = trimmed(value.substr(start, end - start));
    // XScreenSaver marks a switched-off entry with "-". It still counts here, so a lumitrace the
    // user disabled is not added a second time.
    if (entry.starts_with("-")) entry = trimmed(entry.substr(1));
    std::size_t colon = entry.find(':');
    // Only a colon before the first blank or quote ends a visual: in `GL: "Name" x` the colon is
    // at 2 and the blank at 3, while in `x --a b:c` the blank comes first and nothing is cut.
    if (colon != std::string::npos && entry.find_first_of(" \t\"") > colon) {
      entry = trimmed(entry.substr(colon + 1));  // the visual: "GL:"
    }
    // Without a closing quote find() gives npos, npos + 1 wraps to 0, and the entry stays whole.
    if (entry.starts_with("\"")) entry = trimmed(entry.substr(entry.find('"', 1) + 1));
    std::string program = entry.substr(0, entry.find_first_of(" \t"));
    if (program.starts_with("\"")) program = program.substr(1, program.find('"', 1) - 1);
    // Comparing the file name alone lets a full path such as /usr/bin/lumitrace match too.
    if (std::filesystem::path(program).filename() == "lumitrace") return true;
    start = end + 2;
  }
  return false;
}

// Appends the entry to the resource lines[first, end). XScreenSaver ends its
// own list with "\n\" and an empty line: the entry goes before that line,
// and no other line changes.
void appendEntry(std::vector<std::string>& lines, std::size_t first, std::size_t end,
                 const std::string& command) {
  const std::string entry = "  GL:  \t\t\t\"Lumitrace\"  " + command + "\t\t    \\n";
  auto at = [&](std::size_t i) { return lines.begin() + static_cast<std::ptrdiff_t>(i); };
  // The entry takes a backslash of its own here, so that the empty line after it still belongs to
  // the list.
  if (end - 1 > first && trimmed(lines[end - 1]).empty()) {
    lines.insert(at(end - 1), entry + "\\");
    return;
  }
  std::string& last = lines[end - 1];
  std::string t = trimmed(last);
  last.erase(last.find_last_not_of(" \t") + 1);
  if (t.ends_with("\\n")) {
    // The last entry is already ended, so it lacks only the backslash that carries the list on to
    // the new line.
    last += "\\";
  } else if (end - 1 == first && t.ends_with(":")) {
    last += "\t\t\t\t\t\t\t\t      \\";
  } else {
    last += "\t\t\t    \\n\\";
  }
  // No backslash follows the entry, or the next resource in the file would be read as part of the
  // list. The insertion may move the strings, so `last` must not be used after it.
  lines.insert(at(end), entry);
}

std::string joined(const std::vector<std::string>& lines, std::size_t first, std::size_t end) {
  std::string out;
  for (std::size_t i = first; i < end; ++i) out += lines[i] + "\n";
  return out;
}

}  // namespace

std::optional<std::string> withLumitraceProgram(const std::string& text,
                                                const std::string& defaults,
                                                const std::string& command) {
  std::vector<std::string> lines = splitLines(text);
  if (auto own = resource(lines, "programs:")) {
    if (runsLumitrace(joined(lines, own->first, own->second))) return std::nullopt;
    appendEntry(lines, own->first, own->second, command);
    return joined(lines, 0, lines.size());
  }
  // No list of its own: XScreenSaver's list with ours at its end.
  std::vector<std::string> list = {"programs:"};
  std::vector<std::string> system = splitLines(defaults);
  if (auto found = resource(system, "*programs:")) {
    list.assign(system.begin() + static_cast<std::ptrdiff_t>(found->first),
                system.begin() + static_cast<std::ptrdiff_t>(found->second));
    // The app-defaults name "*programs:" becomes "programs:", the key looked for in the user's
    // file.
    list[0].erase(0, list[0].find('*') + 1);
    if (runsLumitrace(joined(list, 0, list.size()))) list = {"programs:"};
  }
  appendEntry(list, 0, list.size(), command);
  std::string out = text;
  if (!out.empty() && !out.ends_with("\n")) out += "\n";
  // The empty line also absorbs a backslash at the end of the old text, which would otherwise
  // swallow "programs:".
  if (!out.empty()) out += "\n";
  return out + joined(list, 0, list.size()) + "\n";
}

XScreenSaverInstall installXScreenSaverProgram(const std::filesystem::path& file,
                                               const std::filesystem::path& defaults,
                                               const std::string& command) {
  std::error_code error;
  std::filesystem::path target = file;
  if (std::filesystem::is_symlink(file, error)) {
    // canonical() fails when the link's target does not exist, which ends the installation before
    // anything is written.
    target = std::filesystem::canonical(file, error);
    if (error)
      return {false, file.string() + ": a symbolic link to nothing (" + error.message() + ")"};
  }
  std::string text;
  if (std::filesystem::exists(target, error)) {
    if (!std::filesystem::is_regular_file(target, error))
      return {false, target.string() + ": not a file"};
    std::optional<ltr::Bytes> bytes = ltr::readFile(target);
    if (!bytes) return {false, target.string() + ": cannot be read (" + std::strerror(errno) + ")"};
    text.assign(bytes->begin(), bytes->end());
  }
  std::string system;
  // Unreadable defaults are no error: the new list then holds the lumitrace entry alone.
  if (std::optional<ltr::Bytes> bytes = ltr::readFile(defaults))
    system.assign(bytes->begin(), bytes->end());
  std::optional<std::string> updated = withLumitraceProgram(text, system, command);
  // Unchanged with an empty error means that the list already runs lumitrace.
  if (!updated) return {false, {}};
  if (!ltr::replaceFileDurably(target, *updated)) {
    return {false, target.string() + ": cannot be written (" + std::strerror(errno) + ")"};
  }
  return {true, {}};
}

std::string xscreensaverCommand(const std::filesystem::path& program, const char* path) {
  std::error_code error;
  // Links are resolved on both sides of the comparison below, so a link in a PATH folder to this
  // program counts as the same one.
  std::filesystem::path self = std::filesystem::weakly_canonical(program, error);
  std::stringstream folders(path ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (folder.empty()) continue;
    std::filesystem::path found = std::filesystem::path(folder) / "lumitrace";
    if (!std::filesystem::exists(found, error)) continue;
    if (std::filesystem::weakly_canonical(found, error) == self) return "lumitrace --root";
    break;  // the PATH finds another lumitrace first
  }
  std::string text = self.string();
  if (text.find_first_of(" \t\"'\\$`") != std::string::npos) {
    std::string quoted = "\"";
    for (char c : text) {
      // These four keep their meaning inside double quotes in a shell: /opt/a$b/lumitrace becomes
      // "/opt/a\$b/lumitrace". A single quote needs the quoting but no backslash.
      if (c == '"' || c == '\\' || c == '$' || c == '`') quoted += '\\';
      quoted += c;
    }
    text = quoted + "\"";
  }
  return text + " --root";
}
