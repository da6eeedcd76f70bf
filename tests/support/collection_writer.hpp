#pragma once
// Writes small data directories for tests: Games.ltr from games in memory,
// and the JSON catalogues beside it.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/dictionary.hpp"
#include "base/files.hpp"

namespace ltr::test {

struct TestGame {
  std::vector<std::uint32_t> moves;
  Dictionary info;  // written as compact JSON, then padded with spaces
};

// The six required keys of a game's information, all derived from `id`.
Dictionary gameInfo(const std::string& id);

// One record: n, the move words, the text, padded with spaces to a multiple of 4.
Bytes encodeRecord(const std::vector<std::uint32_t>& moves, const std::string& text);
// A whole Games.ltr from ready records (each a multiple of 4 bytes long).
Bytes encodeArchive(const std::vector<Bytes>& records);
// Unsigned 32-bit little-endian words, for hand-made headers and records.
Bytes encodeWords(const std::vector<std::uint32_t>& words);

void writeBytes(const std::filesystem::path& file, const Bytes& bytes);
void writeText(const std::filesystem::path& file, const std::string& text);
void writeJSON(const std::filesystem::path& file, const Dictionary& value);

// A complete data directory: Games.ltr from `games`, Shows.json (empty shows
// unless given), GameKeys.json from the games' ids, and Careers.json when
// `careers` is an array.
void writeCollection(const std::filesystem::path& dir, const std::vector<TestGame>& games,
                     const Dictionary& shows = Dictionary::array(),
                     const Dictionary& careers = nullptr);

// A fresh empty folder under the test temp dir, removed by the caller's fixture.
std::filesystem::path freshFolder(const std::string& name);

}  // namespace ltr::test
