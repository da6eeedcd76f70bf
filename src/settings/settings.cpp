/*
 * Turns a settings dictionary into a ShowSettings field by field, so a bad value costs only its
 * own field.
 */
#include "settings/settings.hpp"

#include <cmath>

namespace ltr {

std::optional<Shape> shapeSetting(std::int64_t value) {
  // Checked before the shift to zero-based enumerators: 1 gives Straight, 4 gives Rounded, 0 gives
  // empty.
  if (value < 1 || value > 4) return std::nullopt;
  return static_cast<Shape>(value - 1);
}

std::optional<Look> lookSetting(std::int64_t value) {
  if (value < 1 || value > 4) return std::nullopt;
  return static_cast<Look>(value - 1);
}

bool isWellFormedCustom(const Dictionary& custom) {
  const Dictionary* ids = member(custom, "ids");
  return stringMember(custom, "name") && ids && ids->is_array();
}

ShowSettings showSettings(const Dictionary& settings) {
  ShowSettings s;
  if (const std::string* show = stringMember(settings, "show")) s.show = *show;
  if (const Dictionary* custom = member(settings, "custom"); custom && isWellFormedCustom(*custom))
    s.customIDs = (*custom)["ids"];
  // Unchecked cast: the enum's fixed 64-bit type can hold any stored number, so 7 stays 7.
  s.camera = static_cast<Camera>(integerValue(settings, "camera").value_or(0));
  if (auto shape = integerValue(settings, "shape")) s.shape = shapeSetting(*shape);
  if (auto look = integerValue(settings, "style")) s.look = lookSetting(*look);
  // NaN fails both comparisons, as it fails every range below.
  if (auto draw = numberValue(settings, "draw");
      draw && *draw >= MinDrawSeconds && *draw <= MaxDrawSeconds)
    s.draw = *draw;
  // A rejected value isn't clamped: 700 leaves the member's initial DefaultHoldSeconds, not 600.
  if (auto hold = numberValue(settings, "hold");
      hold && std::isfinite(*hold) && *hold >= MinHoldSeconds && *hold <= MaxHoldSeconds)
    s.hold = *hold;
  // Must follow the assignment of `s.show`, which decides the fallback.
  s.shuffle = boolValue(settings, "shuffle").value_or(!s.show);
  s.captions = boolValue(settings, "captions").value_or(false);
  return s;
}

}  // namespace ltr
