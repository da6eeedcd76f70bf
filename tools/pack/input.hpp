#pragma once
// Game files as text, streamed: compressed files (gzip, bzip2, xz, zstd,
// told by their first bytes, not their names) are read as their contents,
// UTF-16 is turned into UTF-8, and binary data is refused before any of it
// reaches the PGN reader.

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace ltr::pack {

using TextHandler = std::function<void(std::string_view)>;

// Reads `in` to its end and hands its text to `deliver` in chunks. False,
// with the reason in `error` (to follow the file's name in a message), when
// the file cannot be read, is not text, or its compressed data is damaged or
// cut short; what came before a fault has been delivered by then.
bool readText(std::FILE* in, const TextHandler& deliver, std::string& error);

}  // namespace ltr::pack
