#pragma once
// The game collection: a data directory holding
//   Games.ltr      the games (header, offset table, one record per game),
//   Shows.json     the built-in shows, read once at opening,
//   GameKeys.json  the identifier of every game, read afresh on each lookup,
//   Careers.json   the players' careers, opened on first use.
//
// Games.ltr, all integers unsigned 32-bit little-endian:
//   0        "LTR1"
//   4        N, the number of games (at least 1)
//   8        O[0] ... O[N]: O[0] = 12 + 4N, O[N] = file length, all multiples of 4
//   O[i]     record i: n plies (1 ... 4096), n move words, then one JSON object
//            of UTF-8 text padded with JSON white space to the record's end.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/dictionary.hpp"
#include "base/files.hpp"
#include "base/limits.hpp"
#include "collection/game.hpp"

class LTRCareers;

class LTRArchive {
 public:
  // Opens the data directory: validates the header and the whole offset table
  // and reads the show catalogue. Empty on any failure, with the reason in
  // `problem` when it is given; no record is examined.
  static std::shared_ptr<LTRArchive> initWithDirectory(const std::filesystem::path& directory,
                                                       std::string* problem = nullptr);

  std::uint64_t count() const { return count_; }
  const std::filesystem::path& directory() const { return directory_; }

  // Decodes game i afresh; empty for an index out of range or a bad record.
  std::shared_ptr<const LTRGame> gameAt(std::uint64_t i) const;

  // Lets the pages of the games read so far go from memory (a reader of
  // every game keeps them otherwise); no game may be being decoded.
  void dropPages() const { data_.dropPages(); }

  // The show entries exactly as the catalogue holds them, in catalogue order.
  const std::vector<ltr::Dictionary>& shows() const { return shows_; }

  // Archive indices of the identifiers in `ids` (a JSON array of 1 ... 100,000
  // strings), in their order; unknown identifiers are skipped. Streams
  // GameKeys.json past on each call, keeping none of it. Empty on any problem.
  std::vector<std::uint64_t> indicesForIDs(const ltr::Dictionary& ids) const;

  // The careers index, opened on first use; empty while Careers.json cannot be
  // opened, and tried again on the next call. Any thread may ask; a second
  // asker waits for the opening under way.
  std::shared_ptr<LTRCareers> careers();

 private:
  LTRArchive(ltr::MappedFile data, std::filesystem::path directory, std::uint64_t count,
             std::vector<ltr::Dictionary> shows);

  ltr::MappedFile data_;
  std::filesystem::path directory_;
  std::uint64_t count_ = 0;
  std::vector<ltr::Dictionary> shows_;
  std::mutex careersLock_;
  std::shared_ptr<LTRCareers> careers_;

  friend struct LTRArchiveAccess;
};
