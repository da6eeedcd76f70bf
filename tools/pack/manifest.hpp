#pragma once
// The manifest of a collection (JSON), all members optional:
//   {"source": "...", "url": "...", "license": "...",
//    "files": {"games.pgn": {"source": ..., "url": ..., "license": ...}},
//    "aliases": {"Anderssen, Adolf": ["Adolph Anderssen"]},
//    "shows": [{"key": "...", "name": "...", "events": [...], "players": [...],
//               "years": [1851, 1858], "ids": [...]}]}
// A show takes its listed ids in order, then every game that matches all of
// its events (any one of them), players (any one) and years, in archive order.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/dictionary.hpp"
#include "packer.hpp"
#include "players.hpp"

namespace ltr::pack {

struct GameFilter {
  std::vector<std::string> events, players, ids;
  std::optional<std::pair<int, int>> years;  // inclusive

  bool matchesAnything() const { return !events.empty() || !players.empty() || years; }
};

// The archive indices that `filter` picks; listed ids the games lack go to
// `missing`. A player filter matches the other forms `aliases` gives a name.
std::vector<std::uint64_t> selectGames(const GameTable& games,
                                       const GameFilter& filter,
                                       std::vector<std::string>* missing = nullptr,
                                       const AliasMap* aliases = nullptr);

struct ShowSpec {
  std::string key, name;
  GameFilter filter;
};

struct SourceOverride {
  std::optional<std::string> source, url, license;
};

struct Manifest {
  SourceOverride defaults;
  std::map<std::string, SourceOverride> files;  // by file name
  AliasMap aliases;
  std::optional<std::vector<ShowSpec>> shows;
};

// Empty, with the reason in `error`, for a file that cannot be read or
// holds anything but the members above.
std::optional<Manifest> readManifest(const std::filesystem::path& file, std::string& error);
std::optional<Manifest> parseManifest(const Dictionary& json, std::string& error);

// A show key that settings can hold without meaning something else.
bool isShowKey(std::string_view key);

// Shows.json's shows: the manifest's (those that pick no game are left out,
// with a line on `log`), or without manifest shows one per event of at least
// three games.
Dictionary buildShows(const GameTable& games, const Manifest* manifest,
                      std::ostream& log);

}  // namespace ltr::pack
