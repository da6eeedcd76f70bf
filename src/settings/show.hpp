#pragma once
// Show files (.ltrshow.json): a strict, all-or-nothing reader.

#include <cstdint>
#include <optional>
#include <span>

#include "base/dictionary.hpp"

// The imported show dictionary of a show file: `custom` {name, ids},
// `show` "custom", `shuffle`, and with a presentation also `camera`, `hold`,
// `draw`, `captions`, `shape`, `style`. Empty when `data` is absent or is not
// a valid show file of at most 3,145,728 bytes.
std::optional<ltr::Dictionary> LTRReadShow(std::optional<std::span<const std::uint8_t>> data);
