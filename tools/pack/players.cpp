#include "players.hpp"

#include <algorithm>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "base/files.hpp"
#include "collection/fold.hpp"
#include "text.hpp"

namespace ltr::pack {

namespace {

std::string joined(const std::vector<std::string>& tokens, char separator) {
  std::string out;
  for (const auto& t : tokens) {
    if (!out.empty()) out.push_back(separator);
    out += t;
  }
  return out;
}

// A date as a number that sorts; unknown parts count as 0, an unknown year last.
long dateKey(std::string_view date) {
  auto part = [&](std::size_t at, std::size_t len) {
    long v = 0;
    for (std::size_t i = at; i < at + len; ++i) {
      if (i >= date.size() || date[i] < '0' || date[i] > '9') return -1L;
      v = v * 10 + (date[i] - '0');
    }
    return v;
  };
  long year = part(0, 4), month = part(5, 2), day = part(8, 2);
  if (year < 0) return 99999999;
  return year * 10000 + std::max(month, 0L) * 100 + std::max(day, 0L);
}

struct Career {
  std::vector<std::string> key;  // name tokens, given name first
  std::string fide;
  std::vector<std::pair<std::string, std::size_t>> forms;  // written forms, with counts
  std::vector<std::size_t> games;
};

struct CareerSet {
  std::vector<Career> careers;
  std::unordered_map<std::string, std::size_t> byName, byFide;

  void add(std::string_view name, std::string_view fide, std::size_t game) {
    auto tokens = nameTokens(name);
    if (tokens.empty()) return;
    std::string nameKey = joined(tokens, ' ');
    std::size_t c;
    if (auto f = byFide.find(std::string(fide)); !fide.empty() && f != byFide.end()) {
      c = f->second;
    } else if (auto n = byName.find(nameKey);
               n != byName.end() && (fide.empty() || careers[n->second].fide.empty())) {
      c = n->second;
    } else {
      c = careers.size();
      careers.push_back({tokens, {}, {}, {}});
    }
    Career& career = careers[c];
    if (career.fide.empty() && !fide.empty()) career.fide = fide, byFide.emplace(fide, c);
    byName.emplace(nameKey, c);
    auto form = std::find_if(career.forms.begin(), career.forms.end(),
                             [&](const auto& f) { return f.first == name; });
    if (form == career.forms.end())
      career.forms.push_back({std::string(name), 1});
    else
      ++form->second;
    if (career.games.empty() || career.games.back() != game) career.games.push_back(game);
  }
};

std::string displayForm(const Career& c) {
  const auto* best = &c.forms.front();
  for (const auto& f : c.forms)
    if (f.second > best->second) best = &f;
  return best->first;
}

// Surname first, for sorting.
std::string sortKey(const Career& c) {
  std::vector<std::string> t = c.key;
  std::rotate(t.begin(), t.end() - 1, t.end());
  return joined(t, ' ');
}

Dictionary entryOf(const Career& c, const GameTable& games, const AliasMap& extra,
                   std::unordered_set<std::string>& keys) {
  std::vector<std::size_t> order = c.games;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return dateKey(games[a].date) < dateKey(games[b].date);
  });
  Dictionary aliases = Dictionary::array();
  auto addAlias = [&](const std::string& a) {
    if (!a.empty() && std::find(aliases.begin(), aliases.end(), a) == aliases.end())
      aliases.push_back(a);
  };
  for (const auto& [form, count] : c.forms) addAlias(form), addAlias(otherOrder(form));
  for (const auto& [name, more] : extra)
    if (nameTokens(name) == c.key)
      for (const auto& a : more) addAlias(a);

  std::string key = "career/" + joined(c.key, '-');
  for (unsigned n = 2; !keys.insert(key).second; ++n)
    key = "career/" + joined(c.key, '-') + "-" + std::to_string(n);
  Dictionary list = Dictionary::array();
  for (std::size_t g : order) list.push_back(g);
  return {{"key", key},
          {"name", displayForm(c)},
          {"fide", c.fide},
          {"games", list},
          {"aliases", aliases}};
}

}  // namespace

std::vector<std::string> nameTokens(std::string_view name) {
  std::size_t comma = name.find(',');
  std::vector<std::string> tokens;
  if (comma == std::string_view::npos) {
    tokens = foldedTokens(name);
  } else {
    tokens = foldedTokens(name.substr(comma + 1));
    for (auto& t : foldedTokens(name.substr(0, comma))) tokens.push_back(std::move(t));
  }
  std::string all = joined(tokens, ' ');
  if (all == "nn" || all == "n n" || all == "unknown") return {};
  return tokens;
}

std::string otherOrder(std::string_view name) {
  std::string n = collapseSpaces(name);
  std::size_t comma = n.find(',');
  if (comma != std::string::npos) {
    std::string surname = collapseSpaces(n.substr(0, comma));
    std::string given = collapseSpaces(n.substr(comma + 1));
    return given.empty() || surname.empty() ? "" : given + " " + surname;
  }
  std::size_t space = n.rfind(' ');
  if (space == std::string::npos) return "";
  return n.substr(space + 1) + ", " + n.substr(0, space);
}

bool nameMatches(std::string_view name, std::string_view query) {
  auto have = foldedTokens(name);
  auto want = foldedTokens(query);
  if (want.empty()) return false;
  for (const auto& w : want)
    if (std::find(have.begin(), have.end(), w) == have.end()) return false;
  return true;
}

AliasMap careerAliases(const std::filesystem::path& dir) {
  AliasMap out;
  auto bytes = readFile(dir / "Careers.json", 256u << 20);
  auto json = bytes ? parseJSON(*bytes) : std::nullopt;
  if (!json || !json->is_array()) return out;
  for (const auto& c : *json) {
    const std::string* name = c.is_object() ? stringMember(c, "name") : nullptr;
    auto aliases = name ? c.find("aliases") : c.end();
    if (!name || aliases == c.end() || !aliases->is_array()) continue;
    for (const auto& a : *aliases)
      if (a.is_string()) out[*name].push_back(a.get<std::string>());
  }
  return out;
}

Dictionary buildCareers(const GameTable& games, const AliasMap& extra) {
  Dictionary out = Dictionary::array();
  forEachCareer(games, extra, [&](const Dictionary& entry) { out.push_back(entry); });
  return out;
}

std::size_t forEachCareer(const GameTable& games, const AliasMap& extra,
                          const std::function<void(const Dictionary&)>& take) {
  CareerSet set;
  for (std::size_t i = 0; i < games.size(); ++i) {
    GameView g = games[i];
    set.add(g.white, g.whiteFide, i);
    set.add(g.black, g.blackFide, i);
  }
  std::vector<const Career*> sorted;
  for (const auto& c : set.careers) sorted.push_back(&c);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Career* a, const Career* b) { return sortKey(*a) < sortKey(*b); });
  std::unordered_set<std::string> keys;
  for (const Career* c : sorted) take(entryOf(*c, games, extra, keys));
  return sorted.size();
}

}  // namespace ltr::pack
