/*
 * Reduces player names to folded tokens and gathers games into one career per player, written out
 * as dictionary entries. Each game goes through the two add methods, which find or start a career
 * for either side, count the written form of the name and log a game record under the career's
 * number. Finishing ranks the careers by surname, sorts the logged records by rank and date, and
 * builds an entry whenever the rank changes. It also empties the stores, so adding has to be over
 * by then. Aliases read from an earlier Careers.json can be merged into the entries.
 */
#include "players.hpp"

#include <algorithm>
#include <cstring>
#include <tuple>
#include <unordered_map>

#include "base/files.hpp"
#include "base/json.hpp"
#include "base/limits.hpp"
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

// Undoes joined() with a space. Even an empty key gives one (empty) token, so the result is never
// empty.
std::vector<std::string> split(const std::string& joinedKey) {
  std::vector<std::string> tokens;
  std::size_t at = 0;
  for (std::size_t space; (space = joinedKey.find(' ', at)) != std::string::npos; at = space + 1)
    tokens.push_back(joinedKey.substr(at, space - at));
  tokens.push_back(joinedKey.substr(at));
  return tokens;
}

}  // namespace

// The first comma parts surname from given names, and the surname's tokens go last, where
// sortKey() looks for the surname. Placeholders are tested after joining, so "N, N" is caught as
// "n n".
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

// With no comma the last word is taken as the surname, so "A B C" gives "C, A B". A comma with
// nothing on one side gives "".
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

// Tokens must be equal as a whole, in any order. An empty query is refused first, as the loop
// would otherwise let it match every name.
bool nameMatches(std::string_view name, std::string_view query) {
  auto have = foldedTokens(name);
  auto want = foldedTokens(query);
  if (want.empty()) return false;
  for (const auto& w : want)
    if (std::find(have.begin(), have.end(), w) == have.end()) return false;
  return true;
}

AliasMap careerAliases(const std::filesystem::path& dir, std::uint64_t games,
                       const std::vector<std::string>* players) {
  // Streamed, keeping only the aliases: the file of a big collection is far
  // larger than a document of it could be held.
  auto file = MappedFile::open(dir / "Careers.json");
  // A missing file or one above the limit for this number of games counts as having no aliases.
  if (!file || file->bytes().size() > careersByteLimit(games)) return {};
  const auto bytes = file->bytes();
  JSONReader reader(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  DropBehind behind(*file);
  // The strings of the value that `first` begins: itself, or an array's.
  auto strings = [&](JSONToken first, std::optional<std::vector<std::string>>& out) {
    // Reset first, so that a repeated "aliases" member replaces the earlier one, even when the
    // later value is not an array.
    out.reset();
    if (first != JSONToken::BeginArray) return reader.skip(first);
    out.emplace();
    for (JSONToken t; (t = reader.next()) != JSONToken::EndArray;) {
      if (t == JSONToken::String)
        out->emplace_back(reader.text());
      else if (!reader.skip(t))
        return false;
    }
    return true;
  };
  AliasMap out;
  if (reader.next() != JSONToken::BeginArray) return {};
  for (JSONToken c; (c = reader.next()) != JSONToken::EndArray;) {
    behind.passed(reader.offset());
    if (c != JSONToken::BeginObject) {
      if (!reader.skip(c)) return {};
      continue;
    }
    // As a document holds an object: the last of a repeated member counts.
    std::string name;
    bool named = false;
    std::optional<std::vector<std::string>> aliases;
    for (JSONToken k; (k = reader.next()) != JSONToken::EndObject;) {
      // A fault anywhere drops the aliases gathered so far too: the result is the whole file's or
      // empty.
      if (k != JSONToken::Key) return {};
      const std::string key(reader.text());
      const JSONToken value = reader.next();
      if (key == "name") {
        // A later "name" that is not a string takes the name away again, and the career is then
        // left out.
        named = value == JSONToken::String;
        if (named)
          name = reader.text();
        else if (!reader.skip(value))
          return {};
      } else if (!(key == "aliases" ? strings(value, aliases) : reader.skip(value))) {
        return {};
      }
    }
    // A career none of whose forms matches a player asked for cannot make
    // a name match one.
    auto wanted = [&](const std::string& form) {
      return std::any_of(players->begin(), players->end(),
                         [&](const std::string& p) { return nameMatches(form, p); });
    };
    // The null test must come before `wanted`, which dereferences `players`. Careers of the same
    // name add their aliases to one entry.
    if (named && aliases &&
        (!players || wanted(name) || std::any_of(aliases->begin(), aliases->end(), wanted)))
      for (auto& a : *aliases) out[name].push_back(std::move(a));
  }
  if (reader.next() != JSONToken::End) return {};
  return out;
}

CareerBuilder::CareerBuilder(SpillPlace place)
    : place_(place),
      careers_(place),
      forms_(place),
      texts_(place),
      byName_(place),
      byFide_(place),
      games_(place) {}

// The form written most often. Only a greater count replaces the best, so on a tie the form met
// first stays: counts 3, 5, 5 give the second. The career must have at least one form, which add()
// sees to.
std::string CareerBuilder::displayForm(const Career& c) const {
  Form best = forms_.get<Form>(c.forms);
  for (std::uint32_t f = c.forms; f != UINT32_MAX;) {
    Form form = forms_.get<Form>(f);
    if (form.count > best.count) best = form;
    f = form.next;
  }
  return texts_.at(best.text);
}

// Surname first, for sorting.
std::string CareerBuilder::sortKey(const Career& c) const {
  std::vector<std::string> t = split(texts_.at(c.nameKey));
  std::rotate(t.begin(), t.end() - 1, t.end());
  return joined(t, ' ');
}

void CareerBuilder::add(std::string_view name, std::string_view fide, std::uint32_t game,
                        std::uint32_t date) {
  auto tokens = nameTokens(name);
  if (tokens.empty()) return;
  std::string nameKey = joined(tokens, ' ');
  std::optional<std::uint32_t> c, named;
  // The FIDE number decides before the name, so a known number keeps its career under a new
  // spelling. Failing that, the name's career is taken unless both it and this game have a number;
  // those differ, since the lookup by number found nothing, and a new career is started.
  if (!fide.empty()) c = byFide_.find(fide);
  const bool looked = !c;
  if (looked) {
    named = byName_.find(nameKey);
    if (named && (fide.empty() || careers_.get<Career>(*named).fide == NoText)) c = named;
  }
  Career career;
  if (!c) {
    c = careerCount_++;
    // No FIDE number, no forms and no last game yet. The record is changed as a local copy and
    // reaches the paged file only with the put at the end.
    career = {texts_.add(nameKey), NoText, UINT32_MAX, UINT32_MAX};
  } else {
    career = careers_.get<Career>(*c);
  }
  // A career known by name alone takes on the first number given for it, and later games can then
  // find it by that number.
  if (career.fide == NoText && !fide.empty()) {
    career.fide = texts_.add(fide);
    byFide_.insert(fide, *c);
  }
  // A name already held keeps its career: only a new one is put.
  if (!looked || !named) byName_.insert(nameKey, *c);
  // The written forms in the order they were met, each counted.
  std::uint32_t last = UINT32_MAX, f = career.forms;
  // When the walk ends without a match, `form` still holds the chain's last form and `last` its
  // index, which is what linking a new one needs.
  Form form{};
  for (; f != UINT32_MAX; last = f, f = form.next) {
    form = forms_.get<Form>(f);
    if (texts_.holds(form.text, name)) break;
  }
  if (f == UINT32_MAX) {
    f = formCount_++;
    forms_.put(f, Form{texts_.add(name), 1, UINT32_MAX});
    if (last == UINT32_MAX) {
      career.forms = f;
    } else {
      form.next = f;
      forms_.put(last, form);
    }
  } else {
    ++form.count;
    forms_.put(f, form);
  }
  // A player on both sides of a game has it once.
  if (career.lastGame != game) {
    career.lastGame = game;
    // Logged under the career's number, as its rank is not known until all games are in.
    CareerGame entry{*c, date, game};
    games_.append(&entry, sizeof entry);
  }
  careers_.put(*c, career);
}

void CareerBuilder::add(const GameView& g, std::uint32_t game) {
  auto date = static_cast<std::uint32_t>(dateKey(g.date));
  add(g.white, g.whiteFide, game, date);
  add(g.black, g.blackFide, game, date);
}

void CareerBuilder::rankCareers(PagedFile& rank, PagedFile& careerAt) const {
  // The sort keys' first bytes go through a spilled sort; careers whose
  // first bytes agree are put in order by their whole keys.
  struct Head {
    // Zero-padded, so a short key sorts before a longer one that begins with it.
    char key[24];
    std::uint32_t career;
    bool operator<(const Head& o) const {
      int order = std::memcmp(key, o.key, sizeof key);
      return order != 0 ? order < 0 : career < o.career;
    }
  };
  ExternalSort<Head> heads(place_);
  for (std::uint32_t c = 0; c < careerCount_; ++c) {
    std::string key = sortKey(careers_.get<Career>(c));
    Head h{};
    std::memcpy(h.key, key.data(), std::min(key.size(), sizeof h.key));
    h.career = c;
    heads.add(h);
  }
  std::uint32_t next = 0;
  std::vector<Head> alike;
  // Ranks one run of equal heads, continuing from the runs before. Pairs compare by whole key,
  // then career number, so careers of the same name stay in the order they were met.
  auto place = [&] {
    std::vector<std::pair<std::string, std::uint32_t>> whole;
    for (const Head& h : alike)
      whole.push_back({sortKey(careers_.get<Career>(h.career)), h.career});
    if (whole.size() > 1) std::sort(whole.begin(), whole.end());
    for (const auto& [key, c] : whole) {
      rank.put(c, next);
      careerAt.put(next++, c);
    }
    alike.clear();
  };
  heads.forEach([&](const Head& h) {
    if (!alike.empty() && std::memcmp(alike.back().key, h.key, sizeof h.key) != 0) place();
    alike.push_back(h);
  });
  // The last run has no following head to close it. Without careers the run is empty and nothing
  // is put.
  place();
}

std::size_t CareerBuilder::finish(const AliasMap& extra,
                                  const std::function<void(const Dictionary&)>& take) {
  PagedFile rank(place_), careerAt(place_);
  rankCareers(rank, careerAt);
  // Each career's games oldest first, those of one date in archive order.
  ExternalSort<CareerGame> sorted(place_);
  // The career number is replaced by its rank, so that sorting the records also puts the careers
  // in surname order.
  SpillReader reader(games_, 0, games_.size());
  for (CareerGame g; reader.next(&g, sizeof g);)
    sorted.add({rank.get<std::uint32_t>(g.career), g.date, g.game});
  // Both have served once the records are sorted by rank; `careerAt` stays, as emit() turns ranks
  // back into careers.
  games_ = SpillLog();
  rank = PagedFile();

  KeySet keys(place_);
  std::uint32_t current = UINT32_MAX;
  Dictionary list = Dictionary::array();
  // Expects `list` to hold exactly the games of rank `r`, and leaves it empty for the next career.
  auto emit = [&](std::uint32_t r) {
    const Career c = careers_.get<Career>(careerAt.get<std::uint32_t>(r));
    Dictionary aliases = Dictionary::array();
    // Skips the "" that otherOrder() gives for a single word, and forms already listed, such as
    // two written forms that are each other's reversal.
    auto addAlias = [&](const std::string& a) {
      if (!a.empty() && std::find(aliases.begin(), aliases.end(), a) == aliases.end())
        aliases.push_back(a);
    };
    for (std::uint32_t f = c.forms; f != UINT32_MAX;) {
      Form form = forms_.get<Form>(f);
      std::string written = texts_.at(form.text);
      addAlias(written), addAlias(otherOrder(written));
      f = form.next;
    }
    auto tokens = split(texts_.at(c.nameKey));
    // Compared by tokens, so either name order finds the career. Careers that share a name but
    // differ in FIDE number each get these aliases.
    for (const auto& [name, more] : extra)
      if (nameTokens(name) == tokens)
        for (const auto& a : more) addAlias(a);
    std::string key = "career/" + joined(tokens, '-');
    // Careers with the same tokens would share a key, so a number is added from 2 on:
    // "career/adolf-anderssen", then "career/adolf-anderssen-2".
    for (unsigned n = 2; keys.insert(key, r); ++n)
      key = "career/" + joined(tokens, '-') + "-" + std::to_string(n);
    take({{"key", key},
          {"name", displayForm(c)},
          {"fide", c.fide == NoText ? std::string() : texts_.at(c.fide)},
          {"games", std::exchange(list, Dictionary::array())},
          {"aliases", aliases}});
  };
  sorted.forEach([&](const CareerGame& g) {
    // Records come grouped by rank, so a new rank means the previous career's list is complete.
    // The last one is emitted after the loop.
    if (g.career != current && current != UINT32_MAX) emit(current);
    current = g.career;
    list.push_back(g.game);
  });
  if (current != UINT32_MAX) emit(current);
  // Kept before the counters are cleared below.
  std::size_t count = careerCount_;
  careers_ = PagedFile(), forms_ = PagedFile(), texts_ = SpillTexts();
  careerCount_ = formCount_ = 0;
  byName_ = KeySet();
  byFide_ = KeySet();
  return count;
}

Dictionary buildCareers(const GameTable& games, const AliasMap& extra) {
  Dictionary out = Dictionary::array();
  CareerBuilder careers;
  // A game's position in the table serves as its archive index.
  for (std::size_t i = 0; i < games.size(); ++i)
    careers.add(games[i], static_cast<std::uint32_t>(i));
  careers.finish(extra, [&](const Dictionary& entry) { out.push_back(entry); });
  return out;
}

}  // namespace ltr::pack
