#include "text.hpp"

#include <unicode/ucnv.h>

#include "base/utf8.hpp"

namespace ltr::pack {

std::string windows1252ToUTF8(std::string_view text) {
  // Its C1 range holds the curly quotes and dashes that databases write;
  // three bytes of UTF-8 a byte at most.
  std::string out(text.size() * 3 + 1, '\0');
  UErrorCode e = U_ZERO_ERROR;
  int32_t n = ucnv_convert("UTF-8", "windows-1252", out.data(), static_cast<int32_t>(out.size()),
                           text.data(), static_cast<int32_t>(text.size()), &e);
  out.resize(U_SUCCESS(e) ? static_cast<std::size_t>(n) : 0);
  return out;
}

std::string asUTF8(std::string_view text) {
  return isUTF8(text) ? std::string(text) : windows1252ToUTF8(text);
}

std::string collapseSpaces(std::string_view text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f') {
      space = !out.empty();
    } else {
      if (space) out.push_back(' ');
      space = false;
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace ltr::pack
