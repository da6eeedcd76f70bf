#pragma once
// Writing a data directory so that a failed run never leaves half of one:
// everything goes into a new folder beside the target, is read back with the
// saver's own readers, and only then takes the target's place. A program
// that has the old Games.ltr mapped keeps valid pages, because the old file
// is unlinked, never rewritten.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/dictionary.hpp"
#include "base/files.hpp"
#include "manifest.hpp"

namespace ltr::pack {

struct CollectionParts {
  Bytes records;                    // the game records back to back
  std::vector<std::uint64_t> ends;  // where each record stops
  Dictionary keys;                  // GameKeys.json
  Dictionary shows;                 // the "shows" array of Shows.json
  Dictionary careers;               // Careers.json; left out when empty
};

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
// The largest archive: what the format's 32-bit offsets address, or less
// where tests set it (they cannot write 4 GiB); 0 sets it back.
void setLargestArchive(std::uint64_t bytes);

class ArchiveWriter {
 public:
  ArchiveWriter();
  ~ArchiveWriter();
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;

  bool open(const std::filesystem::path& folder, std::string& error);
  bool write(const Bytes& bytes, std::string& error);
  // `ends` are where each record written stops.
  bool finish(const std::vector<std::uint64_t>& ends, std::string& error);
  // The same with `count` ends handed over by `ends`, the last being `last`.
  using Ends = std::function<void(const std::function<void(std::uint64_t)>&)>;
  bool finish(std::uint64_t count, std::uint64_t last, const Ends& ends, std::string& error);

 private:
  std::filesystem::path folder_, part_;
  int fd_ = -1;
  std::uint64_t most_, written_ = 0;
};

// A new file written through a buffer; it is created with the first
// bytes that reach the disk or at close().
class BufferedFile {
 public:
  BufferedFile() = default;
  explicit BufferedFile(std::filesystem::path file) : file_(std::move(file)) {}
  ~BufferedFile();
  BufferedFile(const BufferedFile&) = delete;
  BufferedFile& operator=(const BufferedFile&) = delete;

  void append(std::string_view bytes);
  // Writes the rest and syncs the file; false with the reason in `error`.
  bool close(std::string& error);

 private:
  bool flush();
  std::filesystem::path file_;
  std::string buffer_;
  int fd_ = -1;
  bool failed_ = false;
  std::string error_;
};

// A JSON array written to a new file one element at a time, byte for byte
// as the whole array's compact dump and a line break.
class ArrayFile {
 public:
  ArrayFile() = default;
  explicit ArrayFile(std::filesystem::path file) : out_(std::move(file)) {}
  void add(const Dictionary& element);
  std::size_t size() const { return count_; }
  bool close(std::string& error);

 private:
  BufferedFile out_;
  std::size_t count_ = 0;
};

// Shows.json written a show and a game at a time, byte for byte as the
// compact dump of the whole catalogue.
class ShowsFile : public ShowSink {
 public:
  explicit ShowsFile(std::filesystem::path file) : out_(std::move(file)) {}
  void begin(const std::string& key, const std::string& name) override;
  void game(std::uint32_t index) override;
  void end() override;
  bool close(std::string& error);

 private:
  BufferedFile out_;
  std::size_t shows_ = 0, games_ = 0;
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
