#pragma once
// Show files (.ltrshow.json): a strict, all-or-nothing reader.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/dictionary.hpp"

// The imported show dictionary of a show file: `custom` {name, ids},
// `show` "custom", `shuffle`, and with a presentation also `camera`, `hold`,
// `draw`, `captions`, `shape`, `style`. Empty when `data` is absent or is not
// a valid show file of at most 3,145,728 bytes.
std::optional<ltr::Dictionary> LTRReadShow(std::optional<std::span<const std::uint8_t>> data);

namespace ltr {

// A game identifier as GameKeys.json and show files name games: 1 to 96
// letters, digits, "-" and "_".
bool isIdentifier(std::string_view text);

// Why a show file cannot carry `name` (not UTF-8, longer than 80 UTF-16 code
// units, a control or format character, nothing but white space), or empty
// when it can.
std::optional<std::string> showNameProblem(std::string_view name);

}  // namespace ltr
