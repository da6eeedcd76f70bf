/*
 * Reads a manifest from JSON and sorts games into shows. readManifest loads the file, and
 * parseManifest goes through its members, stopping at the first fault with a message that says
 * where it is. ShowBuilder then takes the games one by one through add, noting pairs of show and
 * game, and finish hands the shows to a sink in order. Without a list of shows in the manifest,
 * shows are made from the games' events instead. buildShows runs the whole of it over a table in
 * memory.
 */
#include "manifest.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "base/files.hpp"
#include "collection/fold.hpp"

namespace ltr::pack {

// Files each listed name, with its aliases, under the key of that name. With "A" listed and "B" as
// its alias, a query that matches "B" also finds games of "A". The lookup goes by the listed name,
// not by the alias. Listed names with equal keys share one list of forms.
AliasIndex::AliasIndex(const AliasMap* aliases) {
  if (!aliases) return;
  for (const auto& [name, more] : *aliases) {
    auto& forms = byName_[key(name)];
    forms.push_back(name);
    forms.insert(forms.end(), more.begin(), more.end());
  }
}

bool AliasIndex::matches(std::string_view name, const std::string& query) const {
  if (nameMatches(name, query)) return true;
  if (byName_.empty()) return false;
  auto it = byName_.find(key(name));
  return it != byName_.end() && std::any_of(it->second.begin(), it->second.end(),
                                            [&](const auto& a) { return nameMatches(a, query); });
}

std::string AliasIndex::key(std::string_view name) {
  std::string k;
  for (const auto& t : nameTokens(name)) k += t + " ";
  return k;
}

namespace {

constexpr std::uint64_t ManifestLimit = 16u << 20;

bool tokensWithin(const std::vector<std::string>& want, const std::vector<std::string>& have) {
  // A filter text that folds to no tokens matches nothing; without this line it would match every
  // event. Otherwise order and repeats do not matter, only that each wanted token occurs.
  if (want.empty()) return false;
  for (const auto& w : want)
    if (std::find(have.begin(), have.end(), w) == have.end()) return false;
  return true;
}

// Reading one member of a JSON object, with errors that say where.
struct Reader {
  std::string& error;
  std::string where;

  // Returns false so that a check can report and return in one statement.
  bool fail(const std::string& what) {
    error = where + what;
    return false;
  }
  bool text(const Dictionary& v, const std::string& name, std::string& out, bool nonEmpty) {
    if (!v.is_string() || (nonEmpty && v.get_ref<const std::string&>().empty()))
      return fail("\"" + name + "\" must be a" + (nonEmpty ? " non-empty" : "") + " string");
    out = v.get<std::string>();
    return true;
  }
  // A string or an array of strings.
  bool texts(const Dictionary& v, const std::string& name, std::vector<std::string>& out) {
    // Values are added to what is there, so a show with both "player" and "players" gets the names
    // of both.
    if (v.is_string()) {
      out.push_back(v.get<std::string>());
      return true;
    }
    if (!v.is_array()) return fail("\"" + name + "\" must be a string or an array of strings");
    for (const auto& e : v) {
      if (!e.is_string()) return fail("\"" + name + "\" must hold strings only");
      out.push_back(e.get<std::string>());
    }
    return true;
  }
  bool years(const Dictionary& v, std::optional<std::pair<int, int>>& out) {
    auto year = [](const Dictionary& y) -> std::optional<int> {
      auto i = y.is_number() ? integerValue(y) : std::nullopt;
      // The comparison with the full value refuses a year such as 1999.5, whatever integerValue
      // makes of it.
      if (!i || *i < 0 || *i > 9999 || numberValue(y) != static_cast<double>(*i))
        return std::nullopt;
      return static_cast<int>(*i);
    };
    std::optional<int> from, to;
    if (v.is_array() && v.size() == 2)
      from = year(v[0]), to = year(v[1]);
    else
      from = to = year(v);
    // A single year has filled both ends by now: 1972 becomes 1972 to 1972.
    if (!from || !to || *from > *to)
      return fail("\"years\" must be a year or [first, last] with first <= last");
    out = std::pair{*from, *to};
    return true;
  }
  bool source(const Dictionary& v, SourceOverride& out) {
    if (!v.is_object()) return fail("must be an object");
    for (const auto& [k, value] : v.items()) {
      std::optional<std::string>* field = k == "source"    ? &out.source
                                          : k == "url"     ? &out.url
                                          : k == "license" ? &out.license
                                                           : nullptr;
      if (!field) return fail("unknown member \"" + k + "\"");
      std::string s;
      if (!text(value, k, s, false)) return false;
      *field = s;
    }
    return true;
  }
};

bool readShow(const Dictionary& v, ShowSpec& show, Reader r) {
  if (!v.is_object()) return r.fail("must be an object");
  for (const auto& [k, value] : v.items()) {
    bool ok = k == "key"                        ? r.text(value, k, show.key, true)
              : k == "name"                     ? r.text(value, k, show.name, true)
              : k == "event" || k == "events"   ? r.texts(value, k, show.filter.events)
              : k == "player" || k == "players" ? r.texts(value, k, show.filter.players)
              : k == "id" || k == "ids"         ? r.texts(value, k, show.filter.ids)
              : k == "years"                    ? r.years(value, show.filter.years)
                                                : r.fail("unknown member \"" + k +
                                                         "\" (a show has key, name, events, players, years, ids)");
    if (!ok) return false;
  }
  // Members may come in any order, so what a show must have is checked after all of them are read.
  if (show.key.empty() || show.name.empty()) return r.fail("needs a \"key\" and a \"name\"");
  if (!isShowKey(show.key))
    return r.fail("key \"" + show.key + "\" is reserved (\"all\", \"custom\", \"career/...\")");
  // Identifiers alone are enough to pick games; they are kept apart from the conditions that
  // matches tests.
  if (show.filter.ids.empty() && !show.filter.matchesAnything())
    return r.fail("picks no games: give events, players, years or ids");
  return true;
}

bool readMember(const std::string& k, const Dictionary& value, Manifest& m, std::string& error) {
  Reader r{error, ""};
  if (k == "source" || k == "url" || k == "license") {
    std::string s;
    if (!r.text(value, k, s, false)) return false;
    (k == "source" ? m.defaults.source : k == "url" ? m.defaults.url : m.defaults.license) = s;
  } else if (k == "files") {
    if (!value.is_object()) return r.fail("\"files\" must be an object");
    for (const auto& [file, v] : value.items())
      if (!Reader{error, "files \"" + file + "\": "}.source(v, m.files[file])) return false;
  } else if (k == "aliases") {
    if (!value.is_object()) return r.fail("\"aliases\" must be an object");
    for (const auto& [name, v] : value.items())
      if (!Reader{error, "aliases \"" + name + "\": "}.texts(v, "aliases", m.aliases[name]))
        return false;
  } else if (k == "shows") {
    if (!value.is_array()) return r.fail("\"shows\" must be an array");
    // Set even when the array is empty. An empty list means no shows at all, whereas a manifest
    // without "shows" gets those made from events.
    m.shows.emplace();
    std::unordered_set<std::string> keys;
    for (std::size_t i = 0; i < value.size(); ++i) {
      ShowSpec show;
      Reader at{error, "shows[" + std::to_string(i) + "]: "};
      if (!readShow(value[i], show, at)) return false;
      // Keys have to differ within the list, as a show is known by its key.
      if (!keys.insert(show.key).second) return at.fail("key \"" + show.key + "\" repeats");
      m.shows->push_back(std::move(show));
    }
  } else {
    return r.fail("unknown member \"" + k +
                  "\" (a manifest has source, url, license, files, aliases, shows)");
  }
  return true;
}

}  // namespace

// Events, players and years must all agree where they are given; within events or players one hit
// is enough, and either side of the board counts for a player. The range includes both ends. A
// game with no year has 0, so a range from 1990 to 1999 leaves it out. f.ids is not looked at
// here.
bool matches(const GameView& g, const GameFilter& f, const AliasIndex& aliases) {
  if (!f.events.empty()) {
    auto have = foldedTokens(g.event);
    if (std::none_of(f.events.begin(), f.events.end(),
                     [&](const auto& e) { return tokensWithin(foldedTokens(e), have); }))
      return false;
  }
  if (!f.players.empty() && std::none_of(f.players.begin(), f.players.end(), [&](const auto& p) {
        return aliases.matches(g.white, p) || aliases.matches(g.black, p);
      }))
    return false;
  if (f.years && (g.year < f.years->first || g.year > f.years->second)) return false;
  return true;
}

bool isShowKey(std::string_view key) {
  // Seven characters take in the slash, so "career" by itself is still allowed.
  return !key.empty() && key != "all" && key != "custom" && key.substr(0, 7) != "career/";
}

std::optional<Manifest> parseManifest(const Dictionary& json, std::string& error) {
  if (!json.is_object()) {
    error = "must be a JSON object";
    return std::nullopt;
  }
  Manifest m;
  for (const auto& [k, value] : json.items())
    if (!readMember(k, value, m, error)) return std::nullopt;
  return m;
}

std::optional<Manifest> readManifest(const std::filesystem::path& file, std::string& error) {
  // One byte more than the limit is asked for, so that a file of exactly 16 MiB passes and a
  // longer one gives itself away by its size.
  auto bytes = readFile(file, ManifestLimit + 1);
  if (!bytes) {
    error = "cannot be read";
    return std::nullopt;
  }
  if (bytes->size() > ManifestLimit) {
    error = "is larger than 16 MiB";
    return std::nullopt;
  }
  auto json = parseJSON(*bytes);
  if (!json) {
    error = "is not valid JSON";
    return std::nullopt;
  }
  return parseManifest(*json, error);
}

// manifest_ stays null unless the manifest lists shows, and the other methods take null to mean
// shows by event. The manifest is kept by pointer and has to outlive the builder.
ShowBuilder::ShowBuilder(const Manifest* manifest, SpillPlace place)
    : manifest_(manifest && manifest->shows ? manifest : nullptr),
      events_(place),
      eventTexts_(place),
      texts_(place),
      counts_(place),
      games_(place) {
  if (!manifest_) return;
  // One index per show, so that aliases_[s] belongs to show s. A show without a player filter gets
  // an empty one, as it would never be asked.
  for (std::size_t s = 0; s < manifest_->shows->size(); ++s)
    aliases_.emplace_back((*manifest_->shows)[s].filter.players.empty() ? nullptr
                                                                        : &manifest_->aliases);
  showCount_ = static_cast<std::uint32_t>(manifest_->shows->size());
}

ShowBuilder::~ShowBuilder() = default;

void ShowBuilder::add(const GameView& g, std::uint32_t game) {
  if (manifest_) {
    const auto& shows = *manifest_->shows;
    // A game may go into several shows. A show with ids alone is skipped, because matches accepts
    // every game when no condition is set; finish looks its ids up instead.
    for (std::uint32_t s = 0; s < shows.size(); ++s)
      if (shows[s].filter.matchesAnything() && matches(g, shows[s].filter, aliases_[s]))
        games_.add({s, game}), counts_.put(s, counts_.get<std::uint64_t>(s) + 1);
    return;
  }
  // Online games of one event ("Rated Blitz game") go by their time control too.
  std::string name(g.event);
  // "Rated Blitz game" with the time control 180+2 becomes "Rated Blitz game, 180+2", a show of
  // its own.
  if (!name.empty() && !g.timeControl.empty()) name += ", " + std::string(g.timeControl);
  auto tokens = foldedTokens(name);
  if (tokens.empty()) return;
  std::string slug;
  for (const auto& t : tokens) slug += (slug.empty() ? "" : "-") + t;
  // The number a new event would get. If the slug is known, its earlier number is used instead, so
  // events whose names fold to the same tokens share a show, under the name as first met.
  std::uint32_t event = showCount_;
  if (auto known = events_.insert(slug, event))
    event = *known;
  else
    eventTexts_.put(showCount_++, Event{texts_.add(name), texts_.add(slug)});
  counts_.put(event, counts_.get<std::uint64_t>(event) + 1);
  games_.add({event, game});
}

// To be called once, after the last add. It relies on games_ giving its pairs in order of show,
// since a show that is closed is not opened again. The result counts the shows written, not those
// left out.
std::size_t ShowBuilder::finish(const FindID& find, std::ostream& log, ShowSink& sink) {
  std::size_t written = 0;
  std::uint32_t show = 0;  // the show whose games come next
  bool opened = false, writing = false;
  std::vector<std::uint32_t> listed;  // games the show picks by id, in its order
  std::unordered_set<std::uint32_t> taken;
  auto open = [&] {
    opened = true;
    if (!manifest_) {
      // An event needs three games to become a show; smaller ones are passed over without a
      // message.
      writing = counts_.get<std::uint64_t>(show) >= 3;
      if (writing) {
        Event e = eventTexts_.get<Event>(show);
        sink.begin("event/" + texts_.at(e.slug), texts_.at(e.name));
      }
      return;
    }
    const ShowSpec& spec = (*manifest_->shows)[show];
    listed.clear();
    taken.clear();
    // Games named by id come first, in the manifest's order, and taken keeps them from coming
    // twice. With ids for games 7 and 3 and conditions that match 3 and 5, the show holds 7, 3, 5.
    // An unknown id is logged and skipped.
    for (const auto& id : spec.filter.ids) {
      if (auto at = find(id); !at)
        log << "manifest: show \"" << spec.key << "\": no game has the id \"" << id << "\"\n";
      else if (taken.insert(*at).second)
        listed.push_back(*at);
    }
    writing = !listed.empty() || counts_.get<std::uint64_t>(show) > 0;
    if (!writing) {
      log << "manifest: show \"" << spec.key << "\" picks no game; left out\n";
      return;
    }
    sink.begin(spec.key, spec.name);
    for (std::uint32_t g : listed) sink.game(g);
  };
  auto close = [&] {
    // A show with no pair in games_ has not been opened yet. Opening it here lets a show with ids
    // alone be written, and one that picks nothing be logged.
    if (!opened) open();
    if (writing) sink.end(), ++written;
    opened = writing = false;
    ++show;
  };
  games_.forEach([&](const ShowGame& g) {
    while (show < g.show) close();
    if (!opened) open();
    if (writing && !taken.count(g.game)) sink.game(g.game);
  });
  while (show < showCount_) close();
  // Lets go of the stored keys, texts and counts, which the builder would need to take more games.
  events_ = KeySet();
  eventTexts_ = PagedFile(), texts_ = SpillTexts(), counts_ = PagedFile();
  return written;
}

// This sink collects the shows in memory. begin has to come before game, which adds to the last
// show in the list, so end has nothing left to do.
void ShowSink::begin(const std::string& key, const std::string& name) {
  shows_.push_back({{"key", key}, {"name", name}, {"games", Dictionary::array()}});
}

void ShowSink::game(std::uint32_t index) {
  shows_.back()["games"].push_back(index);
}

void ShowSink::end() {}

// A game's index in the table serves as its number in the shows. When an identifier occurs more
// than once, the manifest's id picks the last game that has it, as find does.
Dictionary buildShows(const GameTable& games, const Manifest* manifest, std::ostream& log) {
  ShowBuilder shows(manifest);
  for (std::size_t i = 0; i < games.size(); ++i) shows.add(games[i], static_cast<std::uint32_t>(i));
  ShowSink sink;
  shows.finish(
      [&](std::string_view id) -> std::optional<std::uint32_t> {
        auto at = games.find(id);
        if (!at) return std::nullopt;
        return static_cast<std::uint32_t>(*at);
      },
      log, sink);
  return sink.take();
}

}  // namespace ltr::pack
