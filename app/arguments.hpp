#pragma once
// The command line of `lumitrace` (the saver) and where it finds its
// resources. No Qt here, so it can be checked without a display.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/dictionary.hpp"

struct SaverArguments {
  enum class Mode { Window, Hack, Configure, InstallXScreenSaver };
  Mode mode = Mode::Window;
  bool preview = false;
  bool fps = false;
  bool root = false;
  std::optional<std::uint64_t> windowID;  // the X window to draw into
  std::optional<std::filesystem::path> data;
  std::optional<bool> reduceMotion;  // overrides the desktop's setting
  // --camera, --draw, ... --captions: laid over the stored settings for this
  // run only, never stored.
  ltr::Dictionary settings = ltr::Dictionary::object();
  std::optional<int> maxFPS;  // ticks a second at most
  bool help = false;
  bool version = false;
};

struct ParsedArguments {
  std::optional<SaverArguments> arguments;
  std::string error;  // set when `arguments` is empty
};

// Parses `args` (without the program name) by the one table of options that
// also makes saverUsage(). Hack options (those XScreenSaver passes: --root,
// --fps, the settings page's) are taken with one or two dashes, as hacks are
// started either way. `environment` supplies
// XSCREENSAVER_WINDOW and LUMITRACE_REDUCE_MOTION (getenv when empty).
ParsedArguments parseSaverArguments(
    const std::vector<std::string>& args,
    const std::function<const char*(const char*)>& environment = {});

std::string saverUsage();

// The resource folder (Data/ and Trails.glsl): ../share/lumitrace beside the
// running program's bin/ folder, in the build tree and installed alike; the
// install prefix's folder when the program was moved away from it.
std::filesystem::path saverResources();

// The collection folder: `data` (from --data) when given, else
// $LUMITRACE_DATA, else the user's own (userCollectionFolder()) when it
// exists, else <resources>/Data.
std::filesystem::path dataDirectory(const std::filesystem::path& data,
                                    const std::filesystem::path& resources);
std::filesystem::path saverDataDirectory(const SaverArguments& arguments,
                                         const std::filesystem::path& resources);
