#pragma once
// Replacing a small file so that a crash or a full disk at any moment leaves
// either the old content or the new one, never a mix.

#include <filesystem>
#include <string_view>

namespace ltr {

// Creates the missing folders of the absolute path `folder` with mode 0700,
// each one flushed into its parent. False when one cannot be made or a
// component is not a folder.
bool makePrivateFolders(const std::filesystem::path& folder);

// Writes `bytes` to a fresh temporary file beside `file` (mode 0600), flushes
// it, renames it over `file` and flushes the folder. On any failure the
// temporary file is removed and `file` is left as it was. Temporaries that
// saves killed part-way left beside `file` are removed by the next save.
bool replaceFileDurably(const std::filesystem::path& file, std::string_view bytes);

}  // namespace ltr
