#include "players.hpp"

#include <algorithm>
#include <cstring>
#include <tuple>
#include <unordered_map>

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

std::vector<std::string> split(const std::string& joinedKey) {
  std::vector<std::string> tokens;
  std::size_t at = 0;
  for (std::size_t space; (space = joinedKey.find(' ', at)) != std::string::npos; at = space + 1)
    tokens.push_back(joinedKey.substr(at, space - at));
  tokens.push_back(joinedKey.substr(at));
  return tokens;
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

CareerBuilder::CareerBuilder(SpillPlace place)
    : place_(place), byName_(place), byFide_(place), games_(place) {}

std::uint64_t CareerBuilder::store(std::string_view text) {
  std::uint64_t at = texts_.size();
  auto length = static_cast<std::uint32_t>(text.size());
  texts_.append(reinterpret_cast<const char*>(&length), 4);
  texts_.append(text);
  return at;
}

std::string_view CareerBuilder::text(std::uint64_t at) const {
  std::uint32_t length;
  std::memcpy(&length, texts_.data() + at, 4);
  return std::string_view(texts_).substr(at + 4, length);
}

std::string CareerBuilder::displayForm(const Career& c) const {
  const Form* best = &forms_[c.forms];
  for (std::uint32_t f = c.forms; f != UINT32_MAX; f = forms_[f].next)
    if (forms_[f].count > best->count) best = &forms_[f];
  return std::string(text(best->text));
}

// Surname first, for sorting.
std::string CareerBuilder::sortKey(const Career& c) const {
  std::vector<std::string> t = split(std::string(text(c.nameKey)));
  std::rotate(t.begin(), t.end() - 1, t.end());
  return joined(t, ' ');
}

void CareerBuilder::add(std::string_view name, std::string_view fide, std::uint32_t game,
                        std::uint32_t date) {
  auto tokens = nameTokens(name);
  if (tokens.empty()) return;
  std::string nameKey = joined(tokens, ' ');
  auto id = static_cast<std::uint32_t>(careers_.size());
  std::optional<std::uint32_t> c;
  if (!fide.empty()) c = byFide_.find(fide);
  if (!c) {
    auto named = byName_.find(nameKey);
    if (named && (fide.empty() || careers_[*named].fide == NoText)) c = named;
  }
  if (!c) {
    c = id;
    careers_.push_back({store(nameKey), NoText, UINT32_MAX, UINT32_MAX});
  }
  if (careers_[*c].fide == NoText && !fide.empty()) {
    careers_[*c].fide = store(fide);
    byFide_.insert(fide, *c);
  }
  byName_.insert(nameKey, *c);
  // The written forms in the order they were met, each counted.
  std::uint32_t* link = &careers_[*c].forms;
  while (*link != UINT32_MAX && text(forms_[*link].text) != name) link = &forms_[*link].next;
  if (*link == UINT32_MAX) {
    std::uint64_t at = store(name);
    *link = static_cast<std::uint32_t>(forms_.size());  // before the push, which may move `link`
    forms_.push_back({at, 1, UINT32_MAX});
  } else {
    ++forms_[*link].count;
  }
  Career& career = careers_[*c];
  // A player on both sides of a game has it once.
  if (career.lastGame != game) {
    career.lastGame = game;
    CareerGame entry{*c, date, game};
    games_.append(&entry, sizeof entry);
  }
}

void CareerBuilder::add(const GameView& g, std::uint32_t game) {
  auto date = static_cast<std::uint32_t>(dateKey(g.date));
  add(g.white, g.whiteFide, game, date);
  add(g.black, g.blackFide, game, date);
}

std::size_t CareerBuilder::finish(const AliasMap& extra,
                                  const std::function<void(const Dictionary&)>& take) {
  // Careers by surname, those of one name in the order they were met.
  std::vector<std::uint32_t> rank(careers_.size());
  {
    std::vector<std::pair<std::string, std::uint32_t>> order;
    order.reserve(careers_.size());
    for (std::uint32_t c = 0; c < careers_.size(); ++c) order.push_back({sortKey(careers_[c]), c});
    std::sort(order.begin(), order.end());
    for (std::uint32_t r = 0; r < order.size(); ++r) rank[order[r].second] = r;
  }
  std::vector<std::uint32_t> careerAt(careers_.size());
  for (std::uint32_t c = 0; c < careers_.size(); ++c) careerAt[rank[c]] = c;
  // Each career's games oldest first, those of one date in archive order.
  ExternalSort<CareerGame> sorted(place_);
  SpillReader reader(games_, 0, games_.size());
  for (CareerGame g; reader.next(&g, sizeof g);) sorted.add({rank[g.career], g.date, g.game});
  games_ = SpillLog();
  std::vector<std::uint32_t>().swap(rank);

  KeySet keys(place_);
  std::uint32_t current = UINT32_MAX;
  Dictionary list = Dictionary::array();
  auto emit = [&](std::uint32_t r) {
    const Career& c = careers_[careerAt[r]];
    Dictionary aliases = Dictionary::array();
    auto addAlias = [&](const std::string& a) {
      if (!a.empty() && std::find(aliases.begin(), aliases.end(), a) == aliases.end())
        aliases.push_back(a);
    };
    for (std::uint32_t f = c.forms; f != UINT32_MAX; f = forms_[f].next) {
      std::string form(text(forms_[f].text));
      addAlias(form), addAlias(otherOrder(form));
    }
    auto tokens = split(std::string(text(c.nameKey)));
    for (const auto& [name, more] : extra)
      if (nameTokens(name) == tokens)
        for (const auto& a : more) addAlias(a);
    std::string key = "career/" + joined(tokens, '-');
    for (unsigned n = 2; keys.insert(key, r); ++n)
      key = "career/" + joined(tokens, '-') + "-" + std::to_string(n);
    take({{"key", key},
          {"name", displayForm(c)},
          {"fide", c.fide == NoText ? std::string() : std::string(text(c.fide))},
          {"games", std::exchange(list, Dictionary::array())},
          {"aliases", aliases}});
  };
  sorted.forEach([&](const CareerGame& g) {
    if (g.career != current && current != UINT32_MAX) emit(current);
    current = g.career;
    list.push_back(g.game);
  });
  if (current != UINT32_MAX) emit(current);
  std::size_t count = careers_.size();
  std::vector<Career>().swap(careers_);
  std::vector<Form>().swap(forms_);
  std::string().swap(texts_);
  byName_ = KeySet();
  byFide_ = KeySet();
  return count;
}

Dictionary buildCareers(const GameTable& games, const AliasMap& extra) {
  Dictionary out = Dictionary::array();
  CareerBuilder careers;
  for (std::size_t i = 0; i < games.size(); ++i)
    careers.add(games[i], static_cast<std::uint32_t>(i));
  careers.finish(extra, [&](const Dictionary& entry) { out.push_back(entry); });
  return out;
}

}  // namespace ltr::pack
