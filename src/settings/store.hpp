#pragma once
// The settings store: the settings dictionary kept as {"Exhibition": {...}}
// in one JSON file per bundle identifier under $XDG_CONFIG_HOME (default
// ~/.config), with the kinds of its values kept. The program's own store is
// lumitrace/<identifier>.json there; a module loaded by a host keeps its own
// in lumitrace/modules/<identifier>.json, so the two never share a file.

#include <filesystem>
#include <optional>
#include <string>

#include "base/dictionary.hpp"

namespace ltr {

// The code's own bundle: who it is, where its resources are, and whether it
// is the running program itself (main bundle) or a module loaded by a host.
struct Bundle {
  std::string identifier;           // e.g. "org.lumitrace.Lumitrace"
  std::filesystem::path resources;  // the folder holding Data/ and Trails.glsl
  bool isMain = false;
};

// The defaults completed by the values of `stored` that have the expected
// kind (a string for `show`, a number or boolean for the others) and by a
// well-formed `custom`; every other member is left out. Never fails.
Dictionary settingsFromStored(const Dictionary& stored);

}  // namespace ltr

// Class operations of the options dialog that touch no window.
struct LTRSettingsStore {
  // The user's settings completed by the defaults; never fails.
  static ltr::Dictionary defaultsForBundle(const ltr::Bundle& bundle);
  // Stores `settings` unchanged; the module store is durable on return.
  static void save(const ltr::Dictionary& settings, const ltr::Bundle& bundle);
  // The file that holds the bundle's store; empty for an identifier that
  // could leave the configuration folder.
  static std::optional<std::filesystem::path> storePath(const ltr::Bundle& bundle);
};
