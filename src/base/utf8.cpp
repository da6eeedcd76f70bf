/*
 * Scans the text sequence by sequence and stops at the first malformed one; empty text passes.
 */
#include "base/utf8.hpp"

#include <unicode/utf8.h>

#include <cstdint>

namespace ltr {

bool isUTF8(std::string_view text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    if (s[i] < 0x80) {  // most text is ASCII
      ++i;
      continue;
    }
    UChar32 c;
    // Advances i itself, and makes c negative for a malformed or truncated sequence.
    U8_NEXT(s, i, n, c);
    if (c < 0) return false;
  }
  return true;
}

}  // namespace ltr
