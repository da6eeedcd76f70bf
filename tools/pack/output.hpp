#pragma once
// Writing a data directory so that a failed run never leaves half of one:
// everything goes into a new folder beside the target, is read back with the
// saver's own readers, and only then takes the target's place. A program
// that has the old Games.ltr mapped keeps valid pages, because the old file
// is unlinked, never rewritten.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/dictionary.hpp"
#include "base/files.hpp"

namespace ltr::pack {

struct CollectionParts {
  Bytes records;                    // the game records back to back
  std::vector<std::uint64_t> ends;  // where each record stops
  Dictionary keys;                  // GameKeys.json
  Dictionary shows;                 // the "shows" array of Shows.json
  Dictionary careers;               // Careers.json; left out when empty
};

// Games.ltr's header and offset table for records ending at `ends`; empty
// when the archive would pass 4 GiB or hold no game.
Bytes archiveHeader(const std::vector<std::uint64_t>& ends);

// Opens `dir` with the readers: the archive and its shows, every game and
// its trails, every identifier, and the careers when `careers` is set.
bool verifyCollection(const std::filesystem::path& dir, bool careers, std::string& error);

// Whether `dir` may be replaced: missing, empty, or a data directory that
// holds nothing but a collection's own files.
bool replaceable(const std::filesystem::path& dir, std::string& error);

// Whether `file` lies inside the folder `dir` (links resolved).
bool within(const std::filesystem::path& file, const std::filesystem::path& dir);

// Writes, checks and puts the collection in place of `dir`. An existing
// `dir` is replaced only if it is empty or holds just a collection's files.
// Each part is let go once written, before the check reads the files back.
bool publishCollection(CollectionParts parts, const std::filesystem::path& dir, std::string& error);

// Writes `bytes` to `file` through a temporary file and a rename.
bool writeFileAtomically(const std::filesystem::path& file, std::string_view bytes,
                         std::string& error);

}  // namespace ltr::pack
