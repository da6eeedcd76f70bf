#pragma once
// The lists of archive indices that the show catalogue and the careers index
// hold: each element a JSON number whose integer value (truncated toward zero)
// is at least 0 and below the game count. Booleans are not numbers here.

#include <cstdint>

#include "base/dictionary.hpp"

namespace ltr {

bool isGameIndex(const Dictionary& value, std::uint64_t gameCount);

// A non-empty array of game indices.
bool isGameList(const Dictionary* value, std::uint64_t gameCount);

}  // namespace ltr
