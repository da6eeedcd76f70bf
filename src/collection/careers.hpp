#pragma once
// The careers index of Careers.json: a non-empty JSON array of entries
//   {"key": "career/...", "name": ..., "fide": digits or "", "games": [indices],
//    "aliases": [names]}
// found by key, or searched by the folded tokens of a query.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/dictionary.hpp"

class LTRCareers {
 public:
  // Reads and checks Careers.json in `directory`; empty on any defect.
  static std::shared_ptr<LTRCareers> initWithDirectory(const std::filesystem::path& directory,
                                                       std::uint64_t gameCount);

  // The entry whose `key` is exactly `key`, or nullptr.
  const ltr::Dictionary* careerForKey(std::string_view key) const;

  // The careers one of whose search strings holds every folded token of
  // `query`, in file order; every career when the query has no tokens. The
  // entries point into this index and live as long as it does.
  std::vector<const ltr::Dictionary*> matching(std::string_view query);

  const std::vector<ltr::Dictionary>& rows() const { return rows_; }

 private:
  LTRCareers() = default;
  void buildSearchStrings();

  std::vector<ltr::Dictionary> rows_;
  std::unordered_map<std::string, std::size_t> byKey_;
  // Per row, the search strings of its aliases; built on the first search.
  std::optional<std::vector<std::vector<std::string>>> aliases_;
};
