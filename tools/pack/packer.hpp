#pragma once
// Turns the games that a PGN reader hands over into archive records: each
// game is replayed as it streams in, and kept only as its move words, its
// record and the few facts that careers and shows need.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "base/dictionary.hpp"
#include "base/files.hpp"
#include "base/limits.hpp"
#include "board.hpp"
#include "gametable.hpp"
#include "identifier.hpp"
#include "pgn.hpp"
#include "spill.hpp"

namespace ltr::pack {

// What the caption's third line and the info's url and license say.
struct SourceInfo {
  std::string source, url, license;
};

enum class SkipReason { NonStandardStart, Variant, IllegalMove, AmbiguousMove, NoMoves, TooLong };
inline constexpr std::size_t SkipReasons = 6;
std::string_view describe(SkipReason reason);

// The event line of a caption: the event, then the site and the year where
// the event's name does not already hold them.
std::string eventLine(std::string_view event, std::string_view site, std::string_view date);

// A TimeControl tag as players say it: "180+2" is "3+2", "600" is "10+0",
// "1/259200" is "3 days a move"; "" for none.
std::string timeControlName(std::string_view tag);

// A game read and replayed, before it is given its place and identifier.
struct ReadGame {
  GameFacts facts;  // facts.id is the identifier asked for, maybe taken already
  std::vector<std::uint32_t> moves;
  std::string infoTail;  // the info's JSON text after its id
  GameDigest digest;     // what tells a duplicate
};

// Replays the games that a PGN reader hands over and appends each one that
// can be packed to `out`; a game that cannot is reported on `log`. Games are
// independent of each other here, so pieces of a file can be read apart.
class GameReader : public PgnSink {
 public:
  GameReader(std::ostream& log, std::vector<ReadGame>& out) : log_(&log), out_(&out) {}

  // Games from now on come from `name` (as messages call it) and carry `info`.
  void beginFile(std::string name, SourceInfo info);
  void setOutput(std::vector<ReadGame>& out) { out_ = &out; }
  void setLog(std::ostream& log) { log_ = &log; }

  void beginGame(std::size_t line) override;
  void tag(std::string_view name, std::string_view value) override;
  void move(std::string_view text, std::size_t line) override;
  void endGame(std::string_view result, std::size_t line) override;
  void warning(std::string_view message, std::size_t line) override;

  const std::array<std::size_t, SkipReasons>& skipped() const { return skipped_; }
  std::array<std::size_t, SkipReasons> takeSkipped() { return std::exchange(skipped_, {}); }

 private:
  struct Tags {
    std::string event, site, date, white, black, whiteFide, blackFide, fen, setUp, variant, gameId,
        link, timeControl;
  };

  bool checkStart();
  void skip(SkipReason reason, std::size_t line, const std::string& detail = "");
  void finishGame();

  std::ostream* log_;
  std::vector<ReadGame>* out_;
  std::string file_;
  SourceInfo info_;
  Tags tags_;
  Board board_ = Board::start();
  std::vector<std::uint32_t> moves_;
  std::size_t gameLine_ = 0;
  bool skipping_ = false;
  bool started_ = false;  // the start position was checked
  std::array<std::size_t, SkipReasons> skipped_{};
};

// The packed games in input order: each gets its identifier and its record.
// Records are kept, or with a writer handed over in pieces as they grow.
// What tells duplicates and taken identifiers apart is kept in key sets
// that spill to `place` (four budgets of each in memory at most); each packed
// game is handed to the observer, and without a writer kept in a table too.
class Collection {
 public:
  // Takes the bytes of records that are complete; false stops the packing.
  using Writer = std::function<bool(const Bytes&)>;
  using Observer = std::function<void(const GameFacts&, std::uint32_t index)>;
  explicit Collection(Writer writer = {}, SpillPlace place = {});

  // Games with the players, date and moves of an earlier one are packed too
  // (else they are left out and counted).
  void keepDuplicates(bool keep) { keepDuplicates_ = keep; }
  void observe(Observer observer) { observer_ = std::move(observer); }
  bool add(ReadGame& game);
  // Hands what is still kept to the writer.
  bool flush();

  std::size_t size() const { return count_; }
  std::size_t duplicates() const { return duplicates_; }
  // The archive index of the game with identifier `id`.
  std::optional<std::uint32_t> find(std::string_view id) const { return ids_.find(id); }
  // The games packed, kept only without a writer.
  const GameTable& games() const { return games_; }
  // The records one after another (without a writer).
  const Bytes& records() const { return records_; }
  Bytes takeRecords() { return std::move(records_); }
  // Where each record stops, counted from the first.
  void forEachEnd(const std::function<void(std::uint64_t)>& take) const;
  std::vector<std::uint64_t> ends() const;
  // The bytes of all records so far.
  std::uint64_t bytes() const { return written_ + records_.size(); }
  // Lets go of what only packing needs: the duplicates' and identifiers' sets.
  void endPacking();

 private:
  Writer writer_;
  Observer observer_;
  Identifiers claims_;
  KeySet ids_;      // archive index by identifier
  KeySet digests_;  // of the games packed
  bool keepDuplicates_ = false;
  std::size_t count_ = 0, duplicates_ = 0;
  GameTable games_;
  Bytes records_;
  std::uint64_t written_ = 0;  // bytes handed to the writer
  SpillLog ends_;              // 8 bytes a record
};

// A GameReader and a Collection in one, for reading a file in one piece.
class Packer : public PgnSink {
 public:
  // Skipped games are reported on `log`, one line each.
  explicit Packer(std::ostream& log) : reader_(log, read_) {}

  void beginFile(std::string name, SourceInfo info) {
    reader_.beginFile(std::move(name), std::move(info));
  }
  void beginGame(std::size_t line) override { reader_.beginGame(line); }
  void tag(std::string_view name, std::string_view value) override { reader_.tag(name, value); }
  void move(std::string_view text, std::size_t line) override { reader_.move(text, line); }
  void endGame(std::string_view result, std::size_t line) override;
  void warning(std::string_view message, std::size_t line) override {
    reader_.warning(message, line);
  }
  void keepDuplicates(bool keep) { collection_.keepDuplicates(keep); }

  std::size_t packed() const { return collection_.size(); }
  std::size_t duplicates() const { return collection_.duplicates(); }
  const std::array<std::size_t, SkipReasons>& skipped() const { return reader_.skipped(); }
  const GameTable& games() const { return collection_.games(); }
  const Bytes& records() const { return collection_.records(); }
  Bytes takeRecords() { return collection_.takeRecords(); }
  std::vector<std::uint64_t> ends() const { return collection_.ends(); }

 private:
  std::vector<ReadGame> read_;
  GameReader reader_;
  Collection collection_;
};

}  // namespace ltr::pack
