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
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/dictionary.hpp"
#include "packer.hpp"
#include "players.hpp"
#include "spill.hpp"

namespace ltr::pack {

struct GameFilter {
  std::vector<std::string> events, players, ids;
  std::optional<std::pair<int, int>> years;  // inclusive

  bool matchesAnything() const { return !events.empty() || !players.empty() || years; }
};

// Every form a player goes by, by the player's name tokens.
class AliasIndex {
 public:
  explicit AliasIndex(const AliasMap* aliases);
  // Whether `name`, or a form the manifest gives that player, matches `query`.
  bool matches(std::string_view name, const std::string& query) const;

 private:
  static std::string key(std::string_view name);
  std::unordered_map<std::string, std::vector<std::string>> byName_;
};

// Whether game `g` is one that the events, players and years of `f` pick.
bool matches(const GameView& g, const GameFilter& f, const AliasIndex& aliases);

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

// Where the shows go, one at a time: begin(), the show's games, end(). This
// one gathers them in an array.
class ShowSink {
 public:
  virtual ~ShowSink() = default;
  virtual void begin(const std::string& key, const std::string& name);
  virtual void game(std::uint32_t index);
  virtual void end();
  Dictionary take() { return std::exchange(shows_, Dictionary::array()); }

 private:
  Dictionary shows_ = Dictionary::array();
};

// Shows.json's shows, built as games are packed: the manifest's (those that
// pick no game are left out, with a line on the log), or without manifest
// shows one per event of at least three games. Memory holds the manifest's
// shows; the events are in paged files and the games go through a spilled
// sort.
class ShowBuilder {
 public:
  explicit ShowBuilder(const Manifest* manifest, SpillPlace place = {});
  ~ShowBuilder();
  ShowBuilder(const ShowBuilder&) = delete;
  ShowBuilder& operator=(const ShowBuilder&) = delete;

  void add(const GameView& g, std::uint32_t game);
  // The archive index of the game with an identifier, for a manifest's ids.
  using FindID = std::function<std::optional<std::uint32_t>(std::string_view)>;
  // Hands the shows to `sink`; returns how many there were. Spent after.
  std::size_t finish(const FindID& find, std::ostream& log, ShowSink& sink);

 private:
  struct ShowGame {
    std::uint32_t show, game;
    bool operator<(const ShowGame& o) const {
      return show != o.show ? show < o.show : game < o.game;
    }
  };
  struct Event {
    std::uint64_t name, slug;  // in texts_
  };
  const Manifest* manifest_;
  std::vector<AliasIndex> aliases_;  // of the manifest's shows
  KeySet events_;                    // event numbers by slug
  PagedFile eventTexts_;             // Event records
  SpillTexts texts_;
  PagedFile counts_;  // 64-bit: games of each show that its filter picks
  std::uint32_t showCount_ = 0;
  ExternalSort<ShowGame> games_;
};

// The shows of the games of a table, in one array.
Dictionary buildShows(const GameTable& games, const Manifest* manifest, std::ostream& log);

}  // namespace ltr::pack
