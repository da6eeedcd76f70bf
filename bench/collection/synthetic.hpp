#pragma once
// Synthetic data directories for the collection benchmarks, written once per
// process into folders under the temp dir and removed at exit.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/files.hpp"

namespace bench {

// A fresh folder, removed when the process ends.
std::filesystem::path scratchFolder(const std::string& name);

// One record of `plies` move words and `text` padded with spaces to a
// multiple of 4 bytes, at least `minimumBytes` long.
ltr::Bytes record(std::uint32_t plies, const std::string& text, std::size_t minimumBytes = 0);

// The information text of an ordinary game, about 250 bytes.
std::string typicalInfo(std::uint64_t i);

// Games.ltr holding `games` copies of `record`, beside an empty Shows.json.
void writeArchive(const std::filesystem::path& dir, std::uint64_t games, const ltr::Bytes& record);

// GameKeys.json with the identifiers `ids`.
void writeKeys(const std::filesystem::path& dir, const std::vector<std::string>& ids);

// Careers.json with `careers` careers "career/i" named "Player i", each of
// two games below `games` and one alias.
void writeCareers(const std::filesystem::path& dir, std::uint64_t careers, std::uint64_t games);

// The identifier of game i, about 20 characters, unique.
std::string gameID(std::uint64_t i);

}  // namespace bench
