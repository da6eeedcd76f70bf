#include "arguments.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "base/files.hpp"
#include "settings/table.hpp"

namespace {

using Mode = SaverArguments::Mode;

// One option of the table: `apply` takes its value (empty for a switch) and
// returns why it cannot be used, or nothing.
struct Option {
  std::string name;   // without dashes
  std::string value;  // the value's name in the help; empty for a switch
  std::string needs;  // what the value must be, for the message when it is missing
  bool hack;          // also taken with a single dash
  std::string help;   // lines after the first are indented under it
  std::function<std::optional<std::string>(SaverArguments&, const std::string&)> apply;
};

constexpr int kMaxFPS = 1000;

// A window id as XScreenSaver writes it: decimal or 0x-prefixed hex.
std::optional<std::uint64_t> parseWindowID(const std::string& text) {
  if (text.empty() || text[0] == '-' || text[0] == '+') return std::nullopt;
  errno = 0;
  char* end = nullptr;
  unsigned long long value = std::strtoull(text.c_str(), &end, 0);
  if (errno != 0 || end == text.c_str() || *end != '\0' || value == 0) return std::nullopt;
  return value;
}

std::optional<int> parseCount(const std::string& text, int low, int high) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  int value = std::stoi(text);
  if (value < low || value > high) return std::nullopt;
  return value;
}

// "a, b or c": the words of a menu, by value.
std::string wordList(std::span<const ltr::MenuItem> items) {
  std::vector<ltr::MenuItem> sorted(items.begin(), items.end());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.value < b.value; });
  std::string out;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    if (i > 0) out += i + 1 == sorted.size() ? " or " : ", ";
    out += sorted[i].word;
  }
  return out;
}

// The options made from the settings table: one with a value for each menu,
// a pair of switches for each boolean.
void addSettingOptions(std::vector<Option>& out) {
  for (const ltr::Setting& setting : ltr::Settings) {
    std::string key(setting.key);
    if (!setting.items.empty()) {
      std::string words = wordList(setting.items);
      bool seconds =
          std::any_of(setting.items.begin(), setting.items.end(),
                      [](const ltr::MenuItem& item) { return std::isdigit(item.word[0]); });
      std::string help = std::string(setting.row) + " for this run: " + words;
      help[0] = static_cast<char>(std::tolower(help[0]));
      std::string name = key;
      for (char& c : name) c = static_cast<char>(std::toupper(c));
      out.push_back({key, seconds ? "SECONDS" : name, words, true, help,
                     [setting, key, words](SaverArguments& a,
                                           const std::string& value) -> std::optional<std::string> {
                       for (const ltr::MenuItem& item : setting.items) {
                         if (item.word != value) continue;
                         a.settings[key] = item.value;
                         return std::nullopt;
                       }
                       return "--" + key + " takes " + words + ", not '" + value + "'";
                     }});
    } else if (setting.kind == ltr::SettingKind::Number) {
      bool shuffle = key == "shuffle";
      out.push_back({key, "", "", true,
                     shuffle ? "play in shuffled order, for this run"
                             : "introduce each game with a caption, for this run",
                     [key](SaverArguments& a, const std::string&) -> std::optional<std::string> {
                       a.settings[key] = true;
                       return std::nullopt;
                     }});
      out.push_back(
          {"no-" + key, "", "", true,
           shuffle ? "play in the collection's order, for this run" : "no captions, for this run",
           [key](SaverArguments& a, const std::string&) -> std::optional<std::string> {
             a.settings[key] = false;
             return std::nullopt;
           }});
    }
  }
}

const std::vector<Option>& optionTable() {
  static const std::vector<Option> table = [] {
    using R = std::optional<std::string>;
    auto flag = [](auto set) {
      return [set](SaverArguments& a, const std::string&) -> R {
        set(a);
        return std::nullopt;
      };
    };
    std::vector<Option> t = {
        {"data", "DIR", "a folder", false,
         "the game collection (a folder holding Games.ltr);\n"
         "default $LUMITRACE_DATA, else your own collection in\n"
         "$XDG_DATA_HOME/lumitrace/Data when there is one, else the shipped one",
         [](SaverArguments& a, const std::string& dir) -> R {
           if (dir.empty()) return "--data needs a folder";
           a.data = dir;
           return std::nullopt;
         }},
        {"preview", "", "", false, "behave as the small preview: 15 ticks a second, no captions",
         flag([](SaverArguments& a) { a.preview = true; })},
        {"configure", "", "", false, "open the options dialog alone and store what is saved",
         flag([](SaverArguments& a) { a.mode = Mode::Configure; })},
        {"install-xscreensaver", "", "", false,
         "add Lumitrace to the programs in ~/.xscreensaver (once)",
         flag([](SaverArguments& a) { a.mode = Mode::InstallXScreenSaver; })},
        {"reduce-motion", "", "", false,
         "still camera and no cross-fades, whatever the desktop says\n"
         "(LUMITRACE_REDUCE_MOTION=1 or 0 overrides the desktop too)",
         flag([](SaverArguments& a) { a.reduceMotion = true; })},
    };
    addSettingOptions(t);
    std::vector<Option> rest = {
        {"max-fps", "N", "a whole number", true,
         "draw at most N frames a second (the show ticks 30 times a\n"
         "second, 15 in the preview)",
         [](SaverArguments& a, const std::string& text) -> R {
           a.maxFPS = parseCount(text, 1, kMaxFPS);
           if (!a.maxFPS)
             return "--max-fps takes a whole number from 1 to 1000, not '" + text + "'";
           return std::nullopt;
         }},
        {"fps", "", "", true, "show frames per second",
         flag([](SaverArguments& a) { a.fps = true; })},
        {"root", "", "", true,
         "draw into the root window, or into XSCREENSAVER_WINDOW\n"
         "when it is set (hack mode)",
         flag([](SaverArguments& a) { a.root = true; })},
        {"window-id", "ID", "an X window id", true,
         "draw into the X window ID (hack mode; wins over --root)",
         [](SaverArguments& a, const std::string& text) -> R {
           a.windowID = parseWindowID(text);
           if (!a.windowID) return "'" + text + "' is not an X window id";
           return std::nullopt;
         }},
        {"window", "", "", true, "open a window of its own even when XSCREENSAVER_WINDOW is set",
         nullptr},
        {"help", "", "", false, "show this help", flag([](SaverArguments& a) { a.help = true; })},
        {"version", "", "", false, "show the version",
         flag([](SaverArguments& a) { a.version = true; })},
    };
    t.insert(t.end(), rest.begin(), rest.end());
    return t;
  }();
  return table;
}

const Option* findOption(const std::string& arg) {
  for (const Option& option : optionTable()) {
    if (arg == "--" + option.name || (option.hack && arg == "-" + option.name)) return &option;
  }
  return nullptr;
}

}  // namespace

ParsedArguments parseSaverArguments(const std::vector<std::string>& args,
                                    const std::function<const char*(const char*)>& environment) {
  auto env = [&](const char* name) { return environment ? environment(name) : std::getenv(name); };
  SaverArguments result;
  bool forceWindow = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const Option* option = arg == "-h" ? findOption("--help") : findOption(arg);
    if (!option) return {std::nullopt, "unknown option '" + arg + "'"};
    if (option->name == "window") {
      forceWindow = true;
      continue;
    }
    std::string value;
    if (!option->value.empty()) {
      if (i + 1 >= args.size())
        return {std::nullopt, "--" + option->name + " needs " + option->needs};
      value = args[++i];
    }
    if (auto error = option->apply(result, value)) return {std::nullopt, *error};
  }
  if (!result.reduceMotion) {
    const char* reduce = env("LUMITRACE_REDUCE_MOTION");
    if (reduce && std::string(reduce) == "1") result.reduceMotion = true;
    if (reduce && std::string(reduce) == "0") result.reduceMotion = false;
  }
  // XScreenSaver starts its hacks with -root and names its own window in
  // XSCREENSAVER_WINDOW: that window is the root a hack draws into.
  if (!result.windowID && !forceWindow) {
    if (const char* id = env("XSCREENSAVER_WINDOW"); id && *id) {
      result.windowID = parseWindowID(id);
      if (!result.windowID) {
        return {std::nullopt,
                std::string("XSCREENSAVER_WINDOW '") + id + "' is not an X window id"};
      }
      result.root = false;
    }
  }
  if (result.mode == Mode::Window && !forceWindow && (result.windowID || result.root)) {
    result.mode = Mode::Hack;
  }
  return {result, {}};
}

std::string saverUsage() {
  std::string text = R"(Usage: lumitrace [OPTIONS]
       lumitrace render [OPTIONS]   (pictures without a display; see lumitrace render --help)

Plays the show of chess games as moving light: in a window, or as an
XScreenSaver hack drawing into the window that XSCREENSAVER_WINDOW names.
The settings options (--camera to --no-captions) change this run only: the
stored settings (lumitrace --configure) stay as they are.

Options:
)";
  constexpr std::size_t kColumn = 24;
  for (const Option& option : optionTable()) {
    std::string head = "  --" + option.name + (option.value.empty() ? "" : " " + option.value);
    head.resize(std::max(head.size() + 2, kColumn), ' ');
    std::string help = option.help;
    for (std::size_t at = help.find('\n'); at != std::string::npos; at = help.find('\n', at + 1)) {
      help.insert(at + 1, std::string(kColumn, ' '));
    }
    text += head + help + "\n";
  }
  text += R"(
In the window: Space pause/resume, Right or N next game, R replay, I inspect
(complete and pause), drag to turn, wheel to zoom, 0 reset the view,
O or Ctrl+, options, F or F11 full screen, Escape leave full screen or quit.

Exit status: 0 on success (also when ended by SIGTERM or SIGINT),
1 when the program cannot start, 2 for a bad command line.
)";
  return text;
}

std::filesystem::path saverResources() {
  std::error_code error;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    auto beside = exe.parent_path().parent_path() / "share" / "lumitrace";
    if (std::filesystem::is_directory(beside, error)) return beside;
  }
  return LUMITRACE_INSTALLED_RESOURCES;
}

std::filesystem::path dataDirectory(const std::filesystem::path& data,
                                    const std::filesystem::path& resources) {
  if (!data.empty()) return data;
  if (const char* env = std::getenv("LUMITRACE_DATA"); env && *env) return env;
  std::error_code error;
  auto mine = ltr::userCollectionFolder();
  if (!mine.empty() && std::filesystem::is_directory(mine, error)) return mine;
  return resources / "Data";
}

std::filesystem::path saverDataDirectory(const SaverArguments& arguments,
                                         const std::filesystem::path& resources) {
  return dataDirectory(arguments.data.value_or(std::filesystem::path()), resources);
}
