#pragma once
// Folding of names and queries: case- and diacritic-insensitive under the
// POSIX English locale, then split at every character that is not a letter,
// a mark or a digit (Unicode categories L, M, N). "Zoë Ångström-Lé" gives
// zoe, angstrom, le; "D'Arcy-Vane, T." gives d, arcy, vane, t.

#include <string>
#include <string_view>
#include <vector>

namespace ltr {

// The folded tokens of UTF-8 text, each UTF-8. Ill-formed bytes count as
// separators.
std::vector<std::string> foldedTokens(std::string_view text);

}  // namespace ltr
