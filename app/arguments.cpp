#include "arguments.hpp"

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace {

// "--name" or "-name" for the hack options; our own options take two dashes.
bool hackOption(const std::string& arg, const char* name) {
  return arg == std::string("--") + name || arg == std::string("-") + name;
}

// A window id as XScreenSaver writes it: decimal or 0x-prefixed hex.
std::optional<std::uint64_t> parseWindowID(const std::string& text) {
  if (text.empty() || text[0] == '-' || text[0] == '+') return std::nullopt;
  errno = 0;
  char* end = nullptr;
  unsigned long long value = std::strtoull(text.c_str(), &end, 0);
  if (errno != 0 || end == text.c_str() || *end != '\0' || value == 0) return std::nullopt;
  return value;
}

}  // namespace

ParsedArguments parseSaverArguments(const std::vector<std::string>& args,
                                    const std::function<const char*(const char*)>& environment) {
  auto env = [&](const char* name) { return environment ? environment(name) : std::getenv(name); };
  SaverArguments result;
  bool forceWindow = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&]() -> const std::string* { return i + 1 < args.size() ? &args[++i] : nullptr; };
    if (arg == "--help" || arg == "-h") {
      result.help = true;
    } else if (arg == "--version") {
      result.version = true;
    } else if (arg == "--preview") {
      result.preview = true;
    } else if (arg == "--configure") {
      result.mode = SaverArguments::Mode::Configure;
    } else if (arg == "--reduce-motion") {
      result.reduceMotion = true;
    } else if (arg == "--data") {
      const std::string* dir = value();
      if (!dir || dir->empty()) return {std::nullopt, "--data needs a folder"};
      result.data = *dir;
    } else if (hackOption(arg, "root")) {
      result.root = true;
    } else if (hackOption(arg, "window")) {
      forceWindow = true;
    } else if (hackOption(arg, "fps")) {
      result.fps = true;
    } else if (hackOption(arg, "window-id")) {
      const std::string* text = value();
      if (!text) return {std::nullopt, "--window-id needs an X window id"};
      result.windowID = parseWindowID(*text);
      if (!result.windowID) return {std::nullopt, "'" + *text + "' is not an X window id"};
    } else {
      return {std::nullopt, "unknown option '" + arg + "'"};
    }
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
  if (result.mode != SaverArguments::Mode::Configure && !forceWindow &&
      (result.windowID || result.root)) {
    result.mode = SaverArguments::Mode::Hack;
  }
  return {result, {}};
}

std::string saverUsage() {
  return R"(Usage: lumitrace [OPTIONS]
       lumitrace render [OPTIONS]   (pictures without a display; see lumitrace render --help)

Plays the show of chess games as moving light: in a window, or as an
XScreenSaver hack drawing into the window that XSCREENSAVER_WINDOW names.

Options:
  --data DIR        the game collection (a folder holding Games.ltr);
                    default $LUMITRACE_DATA, else the shipped collection
  --preview         behave as the small preview: 15 ticks a second, no captions
  --configure       open the options dialog alone and store what is saved
  --reduce-motion   still camera and no cross-fades, whatever the desktop says
                    (LUMITRACE_REDUCE_MOTION=1 or 0 overrides the desktop too)
  --fps             show frames per second
  --root            draw into the root window, or into XSCREENSAVER_WINDOW
                    when it is set (hack mode)
  --window-id ID    draw into the X window ID (hack mode; wins over --root)
  --window          open a window of its own even when XSCREENSAVER_WINDOW is set
  --help            show this help
  --version         show the version

In the window: Space pause/resume, Right or N next game, R replay, I inspect
(complete and pause), drag to turn, wheel to zoom, 0 reset the view,
O or Ctrl+, options, F or F11 full screen, Escape leave full screen or quit.

Exit status: 0 on success (also when ended by SIGTERM or SIGINT),
1 when the program cannot start, 2 for a bad command line.
)";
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
  return resources / "Data";
}

std::filesystem::path saverDataDirectory(const SaverArguments& arguments,
                                         const std::filesystem::path& resources) {
  return dataDirectory(arguments.data.value_or(std::filesystem::path()), resources);
}
