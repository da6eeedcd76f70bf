#pragma once
// Turns the games that a PGN reader hands over into archive records: each
// game is replayed as it streams in, and kept only as its move words, its
// record and the few facts that careers and shows need.

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/dictionary.hpp"
#include "base/files.hpp"
#include "board.hpp"
#include "identifier.hpp"
#include "pgn.hpp"

namespace ltr::pack {

// What the caption's third line and the info's url and license say.
struct SourceInfo {
  std::string source, url, license;
};

// What is kept of a packed game besides its record.
struct GameFacts {
  std::string id, white, black, whiteFide, blackFide, date, event;
  std::string timeControl;  // of games played online, as a show's name gives it
  int year = 0;             // 0 when the date has none
  std::size_t plies = 0;
};

enum class SkipReason { NonStandardStart, Variant, IllegalMove, AmbiguousMove, NoMoves, TooLong };
inline constexpr std::size_t SkipReasons = 6;
std::string_view describe(SkipReason reason);

inline constexpr std::size_t MaxPlies = 4096;

// The event line of a caption: the event, then the site and the year where
// the event's name does not already hold them.
std::string eventLine(std::string_view event, std::string_view site, std::string_view date);

// A TimeControl tag as players say it: "180+2" is "3+2", "600" is "10+0",
// "1/259200" is "3 days a move"; "" for none.
std::string timeControlName(std::string_view tag);

class Packer : public PgnSink {
 public:
  // Skipped games are reported on `log`, one line each.
  explicit Packer(std::ostream& log) : log_(log) {}

  // Games from now on come from `name` (as messages call it) and carry `info`.
  void beginFile(std::string name, SourceInfo info);
  // Games with the players, date and moves of an earlier one are packed too
  // (else they are left out and counted).
  void keepDuplicates(bool keep) { keepDuplicates_ = keep; }

  void beginGame(std::size_t line) override;
  void tag(std::string_view name, std::string_view value) override;
  void move(std::string_view text, std::size_t line) override;
  void endGame(std::string_view result, std::size_t line) override;
  void warning(std::string_view message, std::size_t line) override;

  std::size_t packed() const { return facts_.size(); }
  const std::array<std::size_t, SkipReasons>& skipped() const { return skipped_; }
  std::size_t duplicates() const { return duplicates_; }
  const std::vector<GameFacts>& games() const { return facts_; }
  // The records one after another; ends()[i] is where record i stops.
  const Bytes& records() const { return records_; }
  // Hands the records over, leaving none.
  Bytes takeRecords() { return std::move(records_); }
  const std::vector<std::uint64_t>& ends() const { return ends_; }

 private:
  struct Tags {
    std::string event, site, date, white, black, whiteFide, blackFide, fen, setUp, variant, gameId,
        link, timeControl;
  };

  bool checkStart();
  void skip(SkipReason reason, std::size_t line, const std::string& detail = "");
  void pack();

  std::ostream& log_;
  std::string file_;
  SourceInfo info_;
  Tags tags_;
  Board board_ = Board::start();
  std::vector<std::uint32_t> moves_;
  std::size_t gameLine_ = 0;
  bool skipping_ = false;
  bool started_ = false;  // the start position was checked

  Identifiers ids_;
  struct DigestHash {
    std::size_t operator()(const GameDigest& d) const { return d.first ^ d.second; }
  };
  std::unordered_set<GameDigest, DigestHash> digests_;
  bool keepDuplicates_ = false;
  std::size_t duplicates_ = 0;
  std::vector<GameFacts> facts_;
  Bytes records_;
  std::vector<std::uint64_t> ends_;
  std::array<std::size_t, SkipReasons> skipped_{};
};

}  // namespace ltr::pack
