#pragma once
// The settings as a value: what one show needs, read once from a settings
// dictionary. Dictionaries stay where they are handed over (the store, the
// options sheet, the control protocol, previews); the player, the artwork and
// `lumitrace render` take this.

#include <cstdint>
#include <optional>
#include <string>

#include "base/dictionary.hpp"
#include "settings/table.hpp"

namespace ltr {

// Camera modes as the frame record's course knows them. The setting is not
// limited: a stored number other than these keeps its value and draws as Still.
enum class Camera : std::int64_t { Cinematic = 0, Orbit = 1, Still = 2 };

// Trail geometries, as LTRMakePath numbers them.
enum class Shape : std::int32_t { Straight = 0, PieceAware = 1, Chamfer = 2, Rounded = 3 };

// Looks, as the shader numbers them.
enum class Look : std::uint64_t { Neon = 0, Wire = 1, TwinFilament = 2, Calligraphy = 3 };

struct ShowSettings {
  std::optional<std::string> show;      // what plays; absent: the whole collection
  std::optional<Dictionary> customIDs;  // the imported show's `ids`, when it is well formed
  Camera camera = Camera::Cinematic;
  std::optional<Shape> shape;        // empty: drawn for each game
  std::optional<Look> look;          // empty: drawn for each game
  std::optional<double> draw;        // seconds, 4 ... 300; empty: 8 or 16 for each game
  double hold = DefaultHoldSeconds;  // 3 ... 600
  bool shuffle = true;
  bool captions = false;
};

// The settings dictionary read into a value; never fails. A value of the
// wrong kind counts as missing; a missing one takes the table's default, but
// `shuffle` whose default, when `show` is given, is false (a chosen show plays
// in order unless told). A `hold` outside 3 ... 600, a `draw` outside 4 ...
// 300 and a `shape` or `style` outside 1 ... 4 leave their choice open.
ShowSettings showSettings(const Dictionary& settings);

// The settings numbers of a geometry and a look (0 varies, 1 ... 4 a fixed
// choice) as the artwork's; empty for any other number.
std::optional<Shape> shapeSetting(std::int64_t value);
std::optional<Look> lookSetting(std::int64_t value);

// A well-formed imported show: a dictionary whose `name` is a string and whose
// `ids` is a list (its elements are checked where they are looked up).
bool isWellFormedCustom(const Dictionary& custom);

}  // namespace ltr
