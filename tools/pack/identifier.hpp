#pragma once
// Game identifiers: what GameKeys.json and show files name games by. Only
// letters, digits, "-" and "_", 1 to 96 characters, unique in an archive.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/limits.hpp"
#include "settings/show.hpp"
#include "spill.hpp"

namespace ltr::pack {

using ltr::isIdentifier;

// The identifier a game's source gives it, from a GameId tag or the last
// part of a URL in Site or Link, when that fits the alphabet; else "".
std::string sourceIdentifier(std::string_view gameId, std::string_view site, std::string_view link);

// Twelve hex digits of a digest of the game: the players' folded names, the
// date as written and the move words.
std::string digestIdentifier(std::string_view white, std::string_view black, std::string_view date,
                             std::span<const std::uint32_t> moves);

// Whether `text` is an http(s) address, as online servers write in Site or Link.
bool isWebAddress(std::string_view text);

// 128 bits that tell one game from another: the players' names and the date
// as given (normalised by the caller) and the move words.
using GameDigest = std::pair<std::uint64_t, std::uint64_t>;
GameDigest gameDigest(std::string_view white, std::string_view black, std::string_view date,
                      std::span<const std::uint32_t> moves);

// Hands out the identifiers of one archive in input order.
class Identifiers {
 public:
  using Taken = std::function<bool(std::string_view)>;
  explicit Identifiers(SpillPlace place = {}) : repeated_(place), next_(place) {}
  // `base`, or base-2, base-3 ... for the first that `taken` does not hold.
  // The next suffix to try is kept per repeated base, so n repeats cost O(n).
  std::string claim(std::string base, const Taken& taken);
  // Identifiers tried so far.
  std::size_t lookups() const { return lookups_; }

 private:
  KeySet repeated_;  // each repeated base's place in next_
  PagedFile next_;   // 32-bit suffixes
  std::uint32_t repeats_ = 0;
  std::size_t lookups_ = 0;
};

}  // namespace ltr::pack
