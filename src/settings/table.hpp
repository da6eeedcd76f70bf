#pragma once
// The one table of settings: every key with its kind, its default and, where
// the options dialog offers a menu, the menu's items (title, value, and the
// word that names the item on the command line) in order. The store, the
// dialog, the command line and XScreenSaver's settings page all read it.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

#include "base/dictionary.hpp"

namespace ltr {

// In the order of a setting's default: a Switch is stored as a boolean; the
// store takes a number for it too, as it takes a boolean for a Number.
enum class SettingKind { String, Number, Switch };

struct MenuItem {
  std::string_view title;
  std::int64_t value;
  std::string_view word;  // `lumitrace --camera orbit`
};

struct Setting {
  std::string_view key;  // also the command-line option: --camera, --shuffle/--no-shuffle
  std::string_view row;  // the dialog's row title; empty when not a menu
  std::span<const MenuItem> items;
  std::variant<std::string_view, std::int64_t, bool> fallback;  // the default

  constexpr SettingKind kind() const { return static_cast<SettingKind>(fallback.index()); }
};

inline constexpr std::array<MenuItem, 3> CameraItems{
    {{"Cinematic", 0, "cinematic"}, {"Orbit", 1, "orbit"}, {"Still", 2, "still"}}};
inline constexpr std::array<MenuItem, 7> DrawItems{{{"Vary · 8 or 16 seconds", 0, "vary"},
                                                    {"8 seconds", 8, "8"},
                                                    {"16 seconds", 16, "16"},
                                                    {"32 seconds", 32, "32"},
                                                    {"1 minute", 60, "60"},
                                                    {"2 minutes", 120, "120"},
                                                    {"5 minutes", 300, "300"}}};
inline constexpr std::array<MenuItem, 7> HoldItems{{{"12 seconds", 12, "12"},
                                                    {"3 seconds", 3, "3"},
                                                    {"6 seconds", 6, "6"},
                                                    {"30 seconds", 30, "30"},
                                                    {"1 minute · Gallery", 60, "60"},
                                                    {"2 minutes", 120, "120"},
                                                    {"5 minutes", 300, "300"}}};
inline constexpr std::array<MenuItem, 5> ShapeItems{{{"Vary by game", 0, "vary"},
                                                     {"Straight", 1, "straight"},
                                                     {"Piece-aware", 2, "piece-aware"},
                                                     {"45° chamfer", 3, "chamfer"},
                                                     {"Rounded", 4, "rounded"}}};
inline constexpr std::array<MenuItem, 5> StyleItems{{{"Vary by game", 0, "vary"},
                                                     {"Neon", 1, "neon"},
                                                     {"Wire", 2, "wire"},
                                                     {"Twin filament", 3, "twin-filament"},
                                                     {"Calligraphy", 4, "calligraphy"}}};

// The hold of the defaults, and of any settings whose hold is not one a user
// could have chosen on purpose (outside 3 ... 600 s, or not a number).
inline constexpr std::int64_t DefaultHoldSeconds = 12;
inline constexpr std::int64_t MinHoldSeconds = 3, MaxHoldSeconds = 600;
// The draw times a setting or `lumitrace render --draw` may fix.
inline constexpr std::int64_t MinDrawSeconds = 4, MaxDrawSeconds = 300;

// The eight stored keys, in the order of the defaults dictionary. `custom`
// (the imported show) is not among them: it has no default.
inline constexpr std::array<Setting, 8> Settings{{
    {"show", "Collection", {}, std::string_view("all")},
    {"camera", "Camera", CameraItems, std::int64_t{0}},
    {"draw", "Draw time", DrawItems, std::int64_t{0}},
    {"hold", "Hold time", HoldItems, DefaultHoldSeconds},
    {"shape", "Geometry", ShapeItems, std::int64_t{0}},
    {"style", "Light", StyleItems, std::int64_t{0}},
    {"shuffle", "", {}, true},
    {"captions", "", {}, false},
}};

// The table's defaults as a settings dictionary.
const Dictionary& defaultSettings();

}  // namespace ltr
