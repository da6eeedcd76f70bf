#include "showfile.hpp"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "base/json.hpp"
#include "collection/archive.hpp"
#include "identifier.hpp"
#include "settings/show.hpp"
#include "settings/table.hpp"

namespace ltr::pack {

namespace {

std::string text(const Dictionary& info, const char* key) {
  const std::string* s = stringMember(info, key);
  return s ? *s : std::string();
}

// "a, b or c": each item as `say` writes it, in the order of their values.
template <typename Say>
std::string choices(std::span<const MenuItem> items, Say say) {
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
  if (!offers(HoldItems, [&](const MenuItem& item) { return item.value == p.hold; }))
    return "the hold time must be " + choices(HoldItems, value) + " seconds";
  if (!offers(DrawItems, [&](const MenuItem& item) { return item.value == p.duration; }))
    return "the draw time must be " + choices(DrawItems, value) + " seconds";
  if (!offers(CameraItems, [&](const MenuItem& item) { return item.title == p.camera; }))
    return "the camera must be " + choices(CameraItems, title);
  return std::nullopt;
}

namespace {

// The identifiers of GameKeys.json, the names by which a show file finds its
// games (the saver's import reads the same table); empty when it does not
// list one string for each of `count` games.
std::optional<std::vector<std::string>> readKeyTable(const std::filesystem::path& dir,
                                                     std::uint64_t count) {
  auto file = MappedFile::open(dir / "GameKeys.json", true);
  if (!file || file->bytes().size() > keysByteLimit(count)) return std::nullopt;
  const auto bytes = file->bytes();
  JSONReader reader(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (reader.next() != JSONToken::BeginArray) return std::nullopt;
  std::vector<std::string> keys;
  for (JSONToken token; (token = reader.next()) != JSONToken::EndArray;) {
    if (token != JSONToken::String || keys.size() == count) return std::nullopt;
    keys.emplace_back(reader.text());
  }
  if (keys.size() != count || reader.next() != JSONToken::End) return std::nullopt;
  return keys;
}

}  // namespace

std::optional<std::vector<GameFacts>> readGameFacts(const std::filesystem::path& dir,
                                                    std::string& error,
                                                    std::vector<std::string>* notes) {
  auto archive = LTRArchive::initWithDirectory(dir);
  if (!archive) {
    error = dir.string() + " is not a data directory that opens";
    return std::nullopt;
  }
  auto keys = readKeyTable(dir, archive->count());
  if (!keys) {
    error = (dir / "GameKeys.json").string() + " does not give one identifier for each game";
    return std::nullopt;
  }
  std::vector<GameFacts> games;
  for (std::uint64_t i = 0; i < archive->count(); ++i) {
    GameFacts f;
    f.id = std::move((*keys)[i]);
    if (auto game = archive->gameAt(i)) {
      const Dictionary& info = game->info();
      f.event = text(info, "event");
      f.plies = game->plies();
      f.white = text(info, "white");
      f.black = text(info, "black");
      f.date = text(info, "date");
      if (f.white.empty() && f.black.empty()) {
        // Collections from elsewhere may carry only the players' line.
        std::string players = text(info, "players");
        std::size_t dash = players.find(" \u2013 ");
        f.white = players.substr(0, dash);
        if (dash != std::string::npos) f.black = players.substr(dash + 5);
      }
      if (f.date.size() >= 4 && std::all_of(f.date.begin(), f.date.begin() + 4,
                                            [](char c) { return c >= '0' && c <= '9'; }))
        f.year = std::stoi(f.date.substr(0, 4));
    } else if (notes) {
      notes->push_back("game " + std::to_string(i) + " (\"" + f.id +
                       "\") cannot be read; only its identifier can pick it");
    }
    games.push_back(std::move(f));
  }
  return games;
}

std::optional<std::string> makeShowFile(const ShowFileRequest& request, std::string& error,
                                        std::vector<std::string>* notes) {
  if (auto problem = showNameProblem(request.name)) return error = *problem, std::nullopt;
  if (request.presentation)
    if (auto problem = presentationProblem(*request.presentation))
      return error = *problem, std::nullopt;
  auto facts = readGameFacts(request.data, error, notes);
  if (!facts) return std::nullopt;
  auto games = std::optional<GameTable>(std::in_place, *facts);
  facts.reset();

  GameFilter filter = request.filter;
  std::vector<std::uint64_t> picked;
  std::vector<std::string> missing;
  if (filter.ids.empty() && !filter.matchesAnything()) {
    for (std::uint64_t i = 0; i < games->size(); ++i) picked.push_back(i);
  } else {
    AliasMap aliases = careerAliases(request.data);
    picked = selectGames(*games, filter, &missing, &aliases);
  }
  if (!missing.empty())
    return error = "no game of " + request.data.string() + " has the id \"" + missing[0] + "\"",
           std::nullopt;

  Dictionary ids = Dictionary::array();
  std::unordered_set<std::string> seen;
  for (std::uint64_t i : picked) {
    std::string id((*games)[i].id);
    if (!isIdentifier(id))
      return error = "game " + std::to_string(i) + " has the identifier \"" + id +
                     "\", which a show file cannot hold",
             std::nullopt;
    if (seen.insert(id).second) ids.push_back(id);
  }
  if (ids.empty()) return error = "no game of " + request.data.string() + " matches", std::nullopt;
  if (ids.size() > MaxShowIDs)
    return error = std::to_string(ids.size()) + " games match; a show holds at most " +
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
  if (out.size() > MaxShowBytes || !LTRReadShow(bytes))
    return error = "the show would be larger than " + std::to_string(MaxShowBytes >> 20) + " MiB",
           std::nullopt;
  return out;
}

}  // namespace ltr::pack
