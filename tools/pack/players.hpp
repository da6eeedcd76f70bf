#pragma once
// Players and their careers. Names are compared through their folded tokens
// with "Surname, Given" read as "Given Surname", so that the two orders,
// capitals and accents do not make two players of one.

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/dictionary.hpp"
#include "packer.hpp"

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
// directory `dir` holds, by the career's name; empty when it has none.
AliasMap careerAliases(const std::filesystem::path& dir);

// Careers.json's entries: one per player, sorted by surname, each with its
// games oldest first. An empty array when no game names a player.
Dictionary buildCareers(const GameTable& games, const AliasMap& extra);
// The same entries handed to `take` one at a time, so that they need not all
// be held at once; returns how many there were.
std::size_t forEachCareer(const GameTable& games, const AliasMap& extra,
                          const std::function<void(const Dictionary&)>& take);

}  // namespace ltr::pack
