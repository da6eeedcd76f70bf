#pragma once
// The one check of UTF-8 text, through ICU.

#include <string_view>

namespace ltr {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isUTF8(std::string_view text);

}  // namespace ltr
