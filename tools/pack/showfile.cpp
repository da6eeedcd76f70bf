/*
 * Builds the JSON text of a show from the games a filter picks in a data directory. makeShowFile
 * checks the name and presentation, opens a GameStream and lets select hand it the games one by
 * one, collecting their identifiers. open walks the key table once to check it against the archive
 * and to find the listed ids; select may walk it again in step with the games. Failures come back
 * as an empty result with the reason in `error`.
 */
#include "showfile.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/json.hpp"
#include "base/limits.hpp"
#include "collection/archive.hpp"
#include "identifier.hpp"
#include "settings/show.hpp"
#include "settings/table.hpp"

namespace ltr::pack {

namespace {

// An absent member reads as empty, so callers need no null check.
std::string text(const Dictionary& info, const char* key) {
  const std::string* s = stringMember(info, key);
  return s ? *s : std::string();
}

// "a, b or c": each item as `say` writes it, in the order of their values.
template <typename Say>
std::string choices(std::span<const MenuItem> items, Say say) {
  // Sorts a copy, as `items` only views the menu; values 10, 5 and 20 come out as "5, 10 or 20".
  std::vector<MenuItem> sorted(items.begin(), items.end());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const MenuItem& a, const MenuItem& b) { return a.value < b.value; });
  std::string out;
  for (std::size_t i = 0; i < sorted.size(); ++i)
    out += (i == 0 ? "" : i + 1 == sorted.size() ? " or " : ", ") + say(sorted[i]);
  return out;
}

std::string value(const MenuItem& item) {
  return std::to_string(item.value);
}
std::string title(const MenuItem& item) {
  return std::string(item.title);
}

}  // namespace

// The values a show file may hold are the options dialog's menus, as the
// show reader checks them.
std::optional<std::string> presentationProblem(const Presentation& p) {
  auto offers = [](std::span<const MenuItem> items, auto matches) {
    return std::any_of(items.begin(), items.end(), matches);
  };
  // The first setting that fails is the one reported. Hold and duration are matched by menu value,
  // the camera by its title.
  if (!offers(HoldItems, [&](const MenuItem& item) { return item.value == p.hold; }))
    return "the hold time must be " + choices(HoldItems, value) + " seconds";
  if (!offers(DrawItems, [&](const MenuItem& item) { return item.value == p.duration; }))
    return "the draw time must be " + choices(DrawItems, value) + " seconds";
  if (!offers(CameraItems, [&](const MenuItem& item) { return item.title == p.camera; }))
    return "the camera must be " + choices(CameraItems, title);
  return std::nullopt;
}

namespace {

// GameKeys.json's strings one at a time, each page let go once read: the
// table of a big collection would otherwise stay in memory as it streams.
class KeyReader {
 public:
  explicit KeyReader(const MappedFile& file)
      : behind_(file),
        reader_(std::string_view(reinterpret_cast<const char*>(file.bytes().data()),
                                 file.bytes().size())) {
    // Text that does not begin an array leaves ok_ false, so next() gives nothing and ended()
    // stays false.
    ok_ = reader_.next() == JSONToken::BeginArray;
  }
  // The next identifier; empty at the end of the array or on an error.
  std::optional<std::string_view> next() {
    if (!ok_) return std::nullopt;
    JSONToken token = reader_.next();
    behind_.passed(reader_.offset());
    if (token == JSONToken::String) return reader_.text();
    // Anything but a string stops the reader for good. Only a closing bracket followed by the end
    // of the text sets ended_; a number in the array or more text after it does not.
    ended_ = token == JSONToken::EndArray && reader_.next() == JSONToken::End;
    ok_ = false;
    return std::nullopt;
  }
  // Whether the array ended where the text does.
  bool ended() const { return ended_; }

 private:
  DropBehind behind_;
  JSONReader reader_;
  bool ok_ = false, ended_ = false;
};

}  // namespace

std::optional<GameStream> GameStream::open(const std::filesystem::path& dir,
                                           const GameFilter& filter, std::string& error) {
  const auto& ids = filter.ids;
  auto archive = LTRArchive::initWithDirectory(dir);
  if (!archive) {
    error = dir.string() + " is not a data directory that opens";
    return std::nullopt;
  }
  // One string for each game, and the last game of each listed id.
  auto file = MappedFile::open(dir / "GameKeys.json");
  bool fits = file && file->bytes().size() <= keysByteLimit(archive->count());
  std::unordered_map<std::string_view, std::size_t> wanted;
  // emplace keeps the first position of an id listed twice; the later ones are filled in below.
  for (std::size_t i = 0; i < ids.size(); ++i) wanted.emplace(ids[i], i);
  std::vector<std::optional<std::uint64_t>> found(ids.size());
  if (fits) {
    KeyReader keys(*file);
    std::uint64_t n = 0;
    // Reads up to one key more than there are games: with 3 games a fourth key makes n 4, which
    // fails the check below. A later game with the same key overwrites the earlier one, so the
    // last wins.
    for (std::optional<std::string_view> key; n <= archive->count() && (key = keys.next()); ++n)
      if (auto it = wanted.find(*key); it != wanted.end()) found[it->second] = n;
    fits = keys.ended() && n == archive->count();
  }
  if (!fits) {
    error = (dir / "GameKeys.json").string() + " does not give one identifier for each game";
    return std::nullopt;
  }
  // Copies the result to repeated ids: for "a", "b", "a", found[2] takes found[0].
  for (std::size_t i = 0; i < ids.size(); ++i) found[i] = found[wanted.at(ids[i])];
  // The KeyReader over *file is gone by now, so the mapping can move into the stream.
  GameStream stream(std::move(archive), std::move(*file));
  stream.filter_ = filter;
  stream.found_ = std::move(found);
  return stream;
}

GameFacts GameStream::factsAt(std::uint64_t i, std::string id, bool* read) const {
  GameFacts f;
  f.id = std::move(id);
  auto game = archive_->gameAt(i);
  if (read) *read = game != nullptr;
  if (!game) return f;
  const Dictionary& info = game->info();
  f.event = text(info, "event");
  f.plies = game->plies();
  f.white = text(info, "white");
  f.black = text(info, "black");
  f.date = text(info, "date");
  if (f.white.empty() && f.black.empty()) {
    // Collections from elsewhere may carry only the players' line.
    std::string players = text(info, "players");
    // The dash with its spaces is 5 bytes in UTF-8 (1 + 3 + 1), hence the 5 below: between
    // one-letter names it is found at 1 and Black starts at 6. Without it the whole line becomes
    // White's name.
    std::size_t dash = players.find(" \u2013 ");
    f.white = players.substr(0, dash);
    if (dash != std::string::npos) f.black = players.substr(dash + 5);
  }
  if (f.date.size() >= 4 &&
      std::all_of(f.date.begin(), f.date.begin() + 4, [](char c) { return c >= '0' && c <= '9'; }))
    f.year = std::stoi(f.date.substr(0, 4));
  return f;
}

void GameStream::select(const AliasMap* aliasMap,
                        const std::function<void(std::uint64_t, const GameFacts&)>& take,
                        std::vector<std::string>* missing, std::vector<std::string>* notes) const {
  const GameFilter& filter = filter_;
  // The listed ids first, each game once.
  std::unordered_set<std::uint64_t> taken;
  // Gathered before any game is handed out, so that `missing` is complete when `take` first runs;
  // makeShowFile's callback depends on that.
  std::vector<std::size_t> listed;  // positions in filter.ids
  for (std::size_t i = 0; i < filter.ids.size(); ++i) {
    if (!found_[i]) {
      if (missing) missing->push_back(filter.ids[i]);
    } else if (taken.insert(*found_[i]).second) {
      listed.push_back(i);
    }
  }
  for (std::size_t i : listed) take(*found_[i], factsAt(*found_[i], filter.ids[i]));
  const bool all = filter.ids.empty() && !filter.matchesAnything();
  // With ids alone the listed games are the whole result; only a request for notes needs the pass
  // over the archive.
  if (!filter.ids.empty() && !filter.matchesAnything() && !notes) return;
  AliasIndex aliases(filter.players.empty() ? nullptr : aliasMap);
  KeyReader keys(keys_);
  constexpr std::uint64_t DropEvery = 1u << 16;  // games whose pages are let go at once
  for (std::uint64_t i = 0; i < count(); ++i) {
    if (i % DropEvery == DropEvery - 1) archive_->dropPages();
    // One key is taken for every game, used or not, as the i-th key belongs to the i-th game.
    auto key = keys.next();
    bool read = false;
    GameFacts f = factsAt(i, key ? std::string(*key) : std::string(), &read);
    if (notes && !read)
      notes->push_back("game " + std::to_string(i) + " (\"" + f.id +
                       "\") cannot be read; only its identifier can pick it");
    // Games already handed out by id are skipped. With an empty filter an unreadable game is taken
    // too, under its identifier.
    if (all || (!taken.count(i) && filter.matchesAnything() && matches(viewOf(f), filter, aliases)))
      take(i, f);
  }
}

std::optional<std::string> makeShowFile(const ShowFileRequest& request, std::string& error,
                                        std::vector<std::string>* notes) {
  // In these returns the comma first sets `error`, then gives the empty result.
  if (auto problem = showNameProblem(request.name)) return error = *problem, std::nullopt;
  if (request.presentation)
    if (auto problem = presentationProblem(*request.presentation))
      return error = *problem, std::nullopt;
  auto games = GameStream::open(request.data, request.filter, error);
  if (!games) return std::nullopt;
  AliasMap aliases;
  if (!request.filter.players.empty())
    aliases = careerAliases(request.data, games->count(), &request.filter.players);

  // The first fault in the order of the picked games is the one told; every
  // game is still read for the notes.
  std::vector<std::string> missing;
  std::optional<std::string> failure;
  Dictionary ids = Dictionary::array();
  // Holds distinct identifiers: two games that share one add it to the show once.
  std::unordered_set<std::string> seen;
  games->select(
      &aliases,
      [&](std::uint64_t i, const GameFacts& g) {
        if (!missing.empty() || failure) return;
        if (!isIdentifier(g.id))
          failure = "game " + std::to_string(i) + " has the identifier \"" + g.id +
                    "\", which a show file cannot hold";
        else if (seen.insert(g.id).second && ids.size() <= MaxShowIDs)
          ids.push_back(g.id);  // past the most a show holds only the count matters
      },
      &missing, notes);
  if (!missing.empty())
    return error = "no game of " + request.data.string() + " has the id \"" + missing[0] + "\"",
           std::nullopt;
  if (failure) return error = *failure, std::nullopt;
  if (seen.empty()) return error = "no game of " + request.data.string() + " matches", std::nullopt;
  if (seen.size() > MaxShowIDs)
    return error = std::to_string(seen.size()) + " games match; a show holds at most " +
                   std::to_string(MaxShowIDs),
           std::nullopt;

  Dictionary show = {{"format", "lumitrace"}, {"version", 1}, {"name", request.name}, {"ids", ids}};
  if (const auto& p = request.presentation)
    show["presentation"] = {{"hold", p->hold},         {"duration", p->duration},
                            {"captions", p->captions}, {"shuffle", p->shuffle},
                            {"minimal", p->minimal},   {"vary", p->vary},
                            {"camera", p->camera}};
  std::string out = show.dump(2) + "\n";
  auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(out.data()), out.size());
  // The text goes through the show reader before it is returned, so one that the reader refuses
  // never leaves this function.
  if (out.size() > MaxShowBytes || !LTRReadShow(bytes))
    return error = "the show would be larger than " + std::to_string(MaxShowBytes >> 20) + " MiB",
           std::nullopt;
  return out;
}

}  // namespace ltr::pack
