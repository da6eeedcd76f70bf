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
// its trails (on `threads` threads), the identifiers of the first 100,000
// games and of 100,000 spread over the rest, and the careers when `careers`
// is set.
bool verifyCollection(const std::filesystem::path& dir, bool careers, unsigned threads,
                      std::string& error);

// Whether `dir` may be replaced: missing, empty, or a data directory that
// holds nothing but a collection's own files.
bool replaceable(const std::filesystem::path& dir, std::string& error);

// Whether `file` lies inside the folder `dir` (links resolved).
bool within(const std::filesystem::path& file, const std::filesystem::path& dir);

// The new folder that a collection is written into, beside its target.
// Stale folders of runs that were killed are removed first; a run that ends
// without publishing removes its own.
class Staging {
 public:
  Staging() = default;
  ~Staging();
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;

  // Checks that `target` may be replaced and creates the folder.
  bool open(const std::filesystem::path& target, std::string& error);
  const std::filesystem::path& folder() const { return fresh_; }
  // Puts the folder in the target's place; the old one goes.
  bool publish(std::string& error);

 private:
  std::filesystem::path target_, parent_, fresh_;
  int lock_ = -1;
};

// SIGINT, SIGTERM and SIGHUP remove the staging folder before the program ends.
void removeStagingOnSignals();

// Games.ltr written as its records are made: they go to a part file first,
// and finish() writes the header and then them.
class ArchiveWriter {
 public:
  ArchiveWriter() = default;
  ~ArchiveWriter();
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;

  bool open(const std::filesystem::path& folder, std::string& error);
  bool write(const Bytes& bytes, std::string& error);
  // `ends` are where each record written stops.
  bool finish(const std::vector<std::uint64_t>& ends, std::string& error);

 private:
  std::filesystem::path folder_, part_;
  int fd_ = -1;
};

// A JSON array written to a new file one element at a time, byte for byte
// as the whole array's compact dump and a line break; the file is created
// with the first element or at close().
class ArrayFile {
 public:
  ArrayFile() = default;
  ~ArrayFile();
  ArrayFile(const ArrayFile&) = delete;
  ArrayFile& operator=(const ArrayFile&) = delete;

  explicit ArrayFile(std::filesystem::path file) : file_(std::move(file)) {}
  void add(const Dictionary& element);
  std::size_t size() const { return count_; }
  // Ends the array and syncs the file; false with the reason in `error`.
  bool close(std::string& error);

 private:
  bool flush();
  std::filesystem::path file_;
  std::string buffer_;
  std::size_t count_ = 0;
  int fd_ = -1;
  bool failed_ = false;
  std::string error_;
};

// Writes GameKeys.json, Shows.json and Careers.json (when there are careers)
// of `parts` into `dir`, letting each go once written; not the records, nor
// keys that are null (written already).
bool writeCatalogues(CollectionParts& parts, const std::filesystem::path& dir, std::string& error);

// Writes, checks and puts the collection in place of `dir`. An existing
// `dir` is replaced only if it is empty or holds just a collection's files.
// Each part is let go once written, before the check reads the files back.
bool publishCollection(CollectionParts parts, const std::filesystem::path& dir, std::string& error);

// Writes `bytes` to `file` through a temporary file and a rename.
bool writeFileAtomically(const std::filesystem::path& file, std::string_view bytes,
                         std::string& error);

}  // namespace ltr::pack
