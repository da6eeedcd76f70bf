#pragma once
// The careers index of Careers.json: a non-empty JSON array of entries
//   {"key": "career/...", "name": ..., "fide": digits or "", "games": [indices],
//    "aliases": [names]}
// found by key, or searched by the folded tokens of a query.
//
// Opening streams the file through once, checking every entry, and keeps of
// it only where each entry lies and its key; an entry is parsed whole when it
// is first asked for. So a million careers open in a fraction of a second
// and a few tens of megabytes beside the file's own pages.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/dictionary.hpp"
#include "base/files.hpp"
#include "base/index.hpp"

class LTRCareers {
 public:
  // Reads and checks Careers.json in `directory` (at most
  // ltr::careersByteLimit(gameCount) bytes); empty on any defect.
  static std::shared_ptr<LTRCareers> initWithDirectory(const std::filesystem::path& directory,
                                                       std::uint64_t gameCount);

  // The number of careers, and career `row` (below that) whole, with every key
  // the file gives it. Entries live as long as the index. An entry is parsed
  // on first use and kept; entry and careerForKey may be called from any
  // thread, matching from one only.
  std::size_t count() const { return spans_.size(); }
  const ltr::Dictionary& entry(std::size_t row) const;

  // The entry whose `key` is exactly `key`, or nullptr.
  const ltr::Dictionary* careerForKey(std::string_view key) const;

  // The rows of the careers one of whose search strings holds every folded
  // token of `query`, in file order; every row when the query has no tokens.
  std::vector<std::size_t> matching(std::string_view query);

 private:
  struct Span {
    std::uint64_t offset, length;  // of the entry's text in the file
  };
  // Every alias's search string, one after another, each ended by '\n'.
  struct SearchStrings {
    std::string text;
    std::vector<std::uint64_t> starts;   // of each string, then text.size()
    std::vector<std::uint32_t> rowOf;    // the row of each string
    std::vector<std::uint32_t> firstOf;  // each row's first string, then their number
  };
  struct KeyOf {
    const LTRCareers* careers;
    std::string_view operator()(std::uint32_t row) const { return careers->key(row); }
  };
  using KeyIndex = ltr::StringIndex<KeyOf>;

  LTRCareers() = default;
  std::string_view entryText(std::size_t row) const;
  std::string_view key(std::uint32_t row) const;
  void buildSearchStrings();
  bool holdsAll(std::size_t string, const std::vector<std::string>& tokens) const;

  std::optional<ltr::MappedFile> file_;
  std::vector<Span> spans_;
  std::string keys_;                    // every key, one after another
  std::vector<std::uint64_t> keyEnds_;  // where each row's key ends in keys_
  std::optional<KeyIndex> byKey_;
  // Built on the first search with tokens.
  std::optional<SearchStrings> search_;
  mutable std::mutex entriesLock_;
  mutable std::unordered_map<std::size_t, ltr::Dictionary> entries_;
};
