#pragma once
// Text encodings met in game files.

#include <string>
#include <string_view>

namespace ltr::pack {

// Text in Windows-1252 (the Latin-1 of most databases), written as UTF-8.
std::string windows1252ToUTF8(std::string_view text);
// `text` when it is UTF-8, else its Windows-1252 reading.
std::string asUTF8(std::string_view text);
// White space runs made one space, ends trimmed.
std::string collapseSpaces(std::string_view text);

}  // namespace ltr::pack
