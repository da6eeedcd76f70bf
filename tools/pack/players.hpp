#pragma once
// Players and their careers. Names are compared through their folded tokens
// with "Surname, Given" read as "Given Surname", so that the two orders,
// capitals and accents do not make two players of one.

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/dictionary.hpp"
#include "packer.hpp"
#include "spill.hpp"

namespace ltr::pack {

// The folded tokens of a name in given-name-first order; empty for no name
// or a placeholder such as "?" or "NN".
std::vector<std::string> nameTokens(std::string_view name);

// The name in the other order: "Anderssen, Adolf" and "Adolf Anderssen" give
// each other; a single word gives "".
std::string otherOrder(std::string_view name);

// Whether every folded token of `query` is a token of `name`.
bool nameMatches(std::string_view name, std::string_view query);

// Extra aliases by player: any written form of the name, then its aliases.
using AliasMap = std::map<std::string, std::vector<std::string>>;

// The other forms of each player's name that the Careers.json of data
// directory `dir`, a collection of `games` games, holds, by the career's
// name; empty when it has none or is not a file the saver reads. With
// `players`, only the careers of which some form matches one of them.
AliasMap careerAliases(const std::filesystem::path& dir, std::uint64_t games,
                       const std::vector<std::string>* players = nullptr);

// Careers.json's entries, built as games are packed: one per player,
// sorted by surname, each with its games oldest first. The players' names
// and records are in paged files, the games of the careers go through a
// spilled sort, so memory holds only the budgets.
class CareerBuilder {
 public:
  explicit CareerBuilder(SpillPlace place = {});
  // Game `game` (archive index) names its players.
  void add(const GameView& g, std::uint32_t game);
  // Hands the entries to `take` one at a time; returns how many there were.
  // The builder is spent after.
  std::size_t finish(const AliasMap& extra, const std::function<void(const Dictionary&)>& take);

 private:
  struct CareerGame {
    std::uint32_t career, date, game;
    bool operator<(const CareerGame& o) const {
      return std::tie(career, date, game) < std::tie(o.career, o.date, o.game);
    }
  };
  // 24 bytes a career and 16 a written form, besides the texts.
  static constexpr std::uint64_t NoText = UINT64_MAX;
  struct Career {
    std::uint64_t nameKey;  // name tokens, given name first, joined by spaces
    std::uint64_t fide;     // NoText for none
    std::uint32_t forms;    // the first written form
    std::uint32_t lastGame;
  };
  struct Form {
    std::uint64_t text;
    std::uint32_t count, next;  // next: the form after it, or UINT32_MAX
  };
  void add(std::string_view name, std::string_view fide, std::uint32_t game, std::uint32_t date);
  std::string displayForm(const Career& c) const;
  std::string sortKey(const Career& c) const;
  // Each career's rank by surname (those of one name in the order they were
  // met), and the career of each rank, as 32-bit numbers.
  void rankCareers(PagedFile& rank, PagedFile& careerAt) const;

  SpillPlace place_;
  PagedFile careers_, forms_;  // Career and Form records
  std::uint32_t careerCount_ = 0, formCount_ = 0;
  SpillTexts texts_;
  KeySet byName_, byFide_;  // career numbers
  SpillLog games_;          // CareerGame of every career, as met
};

// The same entries, of the games of a table, in one array; an empty array
// when no game names a player.
Dictionary buildCareers(const GameTable& games, const AliasMap& extra);

}  // namespace ltr::pack
