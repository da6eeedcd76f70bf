/*
 * Turns the saver's arguments and two environment variables into one SaverArguments value, and
 * separately picks the folders for resources and the game collection. saverOptions builds a single
 * table that serves both the parser and the help text, so an option added there appears in both.
 * The table's handlers write through references into the SaverArguments being filled, so that
 * object has to outlive the table. The handlers first record what the command line says;
 * parseSaverArguments then fills gaps from the environment and settles the mode last, once every
 * source has been read.
 */
#include "arguments.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "base/command_line.hpp"
#include "base/files.hpp"
#include "settings/table.hpp"

namespace {

using Mode = SaverArguments::Mode;

using R = std::optional<std::string>;

constexpr int kMaxFPS = 1000;

// A window id as XScreenSaver writes it: decimal or 0x-prefixed hex.
std::optional<std::uint64_t> parseWindowID(const std::string& text) {
  // A sign in first place is refused here because strtoull would accept "-1" and wrap it to the
  // largest value.
  if (text.empty() || text[0] == '-' || text[0] == '+') return std::nullopt;
  // strtoull leaves errno alone on success, so an older error would otherwise look like an
  // overflow.
  errno = 0;
  char* end = nullptr;
  // Base 0 takes the radix from the prefix: "0x2a" and "42" both give 42.
  unsigned long long value = std::strtoull(text.c_str(), &end, 0);
  // errno catches overflow, and `end` catches text without digits or with a tail, such as "12ab".
  // Zero is refused too, so a returned id is nonzero.
  if (errno != 0 || end == text.c_str() || *end != '\0' || value == 0) return std::nullopt;
  return value;
}

std::optional<int> parseCount(const std::string& text, int low, int high) {
  // Digits only, so signs and spaces give no value. Nine digits reach 999999999 at most, which
  // fits a 32-bit int, so std::stoi cannot throw.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  int value = std::stoi(text);
  if (value < low || value > high) return std::nullopt;
  return value;
}

// "a, b or c": the words of a menu, by value.
std::string wordList(std::span<const ltr::MenuItem> items) {
  // Sorts a copy, since the span's items are const; items of equal value keep their table order.
  std::vector<ltr::MenuItem> sorted(items.begin(), items.end());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.value < b.value; });
  std::string out;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    // The separator goes in before the word: of three words, i = 1 adds ", " and i = 2 adds " or
    // ".
    if (i > 0) out += i + 1 == sorted.size() ? " or " : ", ";
    out += sorted[i].word;
  }
  return out;
}

// The options made from the settings table: one with a value for each menu,
// a pair of switches for each boolean. XScreenSaver's settings page gives
// them all, so each is a hack option too.
void addSettingOptions(std::vector<ltr::CommandOption>& out, SaverArguments& a) {
  // Makes a handler that stores a fixed boolean and ignores its text. The key and value are copied
  // because the handler outlives this call; `a` stays a reference to the caller's object.
  auto set = [&a](std::string key, bool value) {
    return [&a, key, value](const std::string&) -> R {
      a.settings[key] = value;
      return std::nullopt;
    };
  };
  for (const ltr::Setting& setting : ltr::Settings) {
    std::string key(setting.key);
    if (!setting.items.empty()) {
      std::string words = wordList(setting.items);
      // One word starting with a digit is enough to make the placeholder SECONDS; otherwise it is
      // the key in capitals.
      bool seconds =
          std::any_of(setting.items.begin(), setting.items.end(),
                      [](const ltr::MenuItem& item) { return std::isdigit(item.word[0]); });
      std::string help = std::string(setting.row) + " for this run: " + words;
      help[0] = static_cast<char>(std::tolower(help[0]));
      std::string name = key;
      for (char& c : name) c = static_cast<char>(std::toupper(c));
      out.push_back({0, key, seconds ? "SECONDS" : name, help,
                     [&a, setting, key, words](const std::string& value) -> R {
                       for (const ltr::MenuItem& item : setting.items) {
                         // The word must match exactly, but what gets stored is the item's value,
                         // not the word typed.
                         if (item.word != value) continue;
                         a.settings[key] = item.value;
                         return std::nullopt;
                       }
                       return "--" + key + " takes " + words + ", not '" + value + "'";
                     },
                     words, true});
    } else if (setting.kind() == ltr::SettingKind::Switch) {
      // Any switch other than "shuffle" gets the caption wording, so another switch in the table
      // needs this choice extended.
      bool shuffle = key == "shuffle";
      // Both switches write the same key, so whichever handler runs last decides.
      out.push_back({0, key, "",
                     shuffle ? "play in shuffled order, for this run"
                             : "introduce each game with a caption, for this run",
                     set(key, true), "", true});
      out.push_back(
          {0, "no-" + key, "",
           shuffle ? "play in the collection's order, for this run" : "no captions, for this run",
           set(key, false), "", true});
    }
  }
}

// The saver's options, read into `a`; --window into `forceWindow`.
std::vector<ltr::CommandOption> saverOptions(SaverArguments& a, bool& forceWindow) {
  // Adapts an action without arguments to the handler signature; returning no string means
  // success.
  auto flag = [](auto set) {
    return [set](const std::string&) -> R {
      set();
      return std::nullopt;
    };
  };
  std::vector<ltr::CommandOption> t = {
      {0, "data", "DIR",
       "the game collection (a folder holding Games.ltr);\n"
       "default $LUMITRACE_DATA, else your own collection in\n"
       "$XDG_DATA_HOME/lumitrace/Data when there is one, else the shipped one",
       [&a](const std::string& dir) -> R {
         // dataDirectory reads an empty path as "not given" and would quietly move on to another
         // folder, so an empty one is refused here.
         if (dir.empty()) return "--data needs a folder";
         a.data = dir;
         return std::nullopt;
       },
       "a folder"},
      ltr::switchOption(0, "preview", "behave as the small preview: 15 ticks a second, no captions",
                        a.preview),
      {0, "configure", "", "open the options dialog alone and store what is saved",
       flag([&a] { a.mode = Mode::Configure; })},
      {0, "install-xscreensaver", "", "add Lumitrace to the programs in ~/.xscreensaver (once)",
       flag([&a] { a.mode = Mode::InstallXScreenSaver; })},
      {0, "reduce-motion", "",
       "still camera and no cross-fades, whatever the desktop says\n"
       "(LUMITRACE_REDUCE_MOTION=1 or 0 overrides the desktop too)",
       flag([&a] { a.reduceMotion = true; })},
  };
  // Appended between the two fixed lists, so the settings options stay one run, which the usage
  // text calls "--camera to --no-captions".
  addSettingOptions(t, a);
  std::vector<ltr::CommandOption> rest = {
      {0, "max-fps", "N",
       "draw at most N frames a second (the show ticks 30 times a\n"
       "second, 15 in the preview)",
       [&a](const std::string& text) -> R {
         a.maxFPS = parseCount(text, 1, kMaxFPS);
         if (!a.maxFPS)
           return "--max-fps takes a whole number from 1 to " + std::to_string(kMaxFPS) +
                  ", not '" + text + "'";
         return std::nullopt;
       },
       "a whole number", true},
      {0, "fps", "", "show frames per second", flag([&a] { a.fps = true; }), "", true},
      {0, "root", "",
       "draw into the root window, or into XSCREENSAVER_WINDOW\n"
       "when it is set (hack mode)",
       flag([&a] { a.root = true; }), "", true},
      {0, "window-id", "ID", "draw into the X window ID (hack mode; wins over --root)",
       [&a](const std::string& text) -> R {
         a.windowID = parseWindowID(text);
         if (!a.windowID) return "'" + text + "' is not an X window id";
         return std::nullopt;
       },
       "an X window id", true},
      {0, "window", "", "open a window of its own even when XSCREENSAVER_WINDOW is set",
       flag([&forceWindow] { forceWindow = true; }), "", true},
      ltr::switchOption('h', "help", "show this help", a.help),
      ltr::switchOption(0, "version", "show the version", a.version),
  };
  t.insert(t.end(), rest.begin(), rest.end());
  return t;
}

}  // namespace

ParsedArguments parseSaverArguments(const std::vector<std::string>& args,
                                    const std::function<const char*(const char*)>& environment) {
  // A lookup passed in replaces getenv for both variables read below.
  auto env = [&](const char* name) { return environment ? environment(name) : std::getenv(name); };
  SaverArguments result;
  bool forceWindow = false;
  std::vector<std::string> operands;
  // The table lives only for this call, while its handlers write into `result` and `forceWindow`,
  // so both are declared before it.
  if (auto error = ltr::parseCommandLine(saverOptions(result, forceWindow), args, operands))
    return {std::nullopt, *error};
  if (!operands.empty()) return {std::nullopt, "unexpected argument '" + operands.front() + "'"};
  // The variable counts only when --reduce-motion was absent. Text other than "1" or "0" leaves
  // the optional empty, so the desktop's setting stands.
  if (!result.reduceMotion) {
    const char* reduce = env("LUMITRACE_REDUCE_MOTION");
    if (reduce && std::string(reduce) == "1") result.reduceMotion = true;
    if (reduce && std::string(reduce) == "0") result.reduceMotion = false;
  }
  // XScreenSaver starts its hacks with -root and names its own window in
  // XSCREENSAVER_WINDOW: that window is the root a hack draws into.
  if (!result.windowID && !forceWindow) {
    // A variable set to nothing counts as unset, but other text that does not parse stops the
    // start with an error.
    if (const char* id = env("XSCREENSAVER_WINDOW"); id && *id) {
      result.windowID = parseWindowID(id);
      if (!result.windowID) {
        return {std::nullopt,
                std::string("XSCREENSAVER_WINDOW '") + id + "' is not an X window id"};
      }
      // The named window takes the place of the root window: --root with XSCREENSAVER_WINDOW=0x2a
      // ends as windowID 42 and root false.
      result.root = false;
    }
  }
  // Only the default mode turns into Hack; Configure and InstallXScreenSaver stay as chosen even
  // when a window is named. --window keeps Window mode even beside --window-id.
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
  // The table needs objects to bind its handlers to; these two are thrown away, as only the text
  // is wanted.
  SaverArguments unused;
  bool window = false;
  text += ltr::optionsHelp(saverOptions(unused, window));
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
  // Names the running binary whatever the working folder or PATH. The error_code overloads turn a
  // failure into the fallback below instead of an exception.
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    // Two parent steps drop the program name and its folder: /opt/x/bin/lumitrace gives
    // /opt/x/share/lumitrace.
    auto beside = exe.parent_path().parent_path() / "share" / "lumitrace";
    if (std::filesystem::is_directory(beside, error)) return beside;
  }
  return LUMITRACE_INSTALLED_RESOURCES;
}

std::filesystem::path dataDirectory(const std::filesystem::path& data,
                                    const std::filesystem::path& resources) {
  // --data and LUMITRACE_DATA are returned without a look at the disk, so a mistyped folder is not
  // silently replaced by another. Only the user's own collection is tested for existence.
  if (!data.empty()) return data;
  if (const char* env = std::getenv("LUMITRACE_DATA"); env && *env) return env;
  std::error_code error;
  auto mine = ltr::userCollectionFolder();
  if (!mine.empty() && std::filesystem::is_directory(mine, error)) return mine;
  return resources / "Data";
}

std::filesystem::path saverDataDirectory(const SaverArguments& arguments,
                                         const std::filesystem::path& resources) {
  // An absent option becomes the empty path that dataDirectory takes as "not given".
  return dataDirectory(arguments.data.value_or(std::filesystem::path()), resources);
}
