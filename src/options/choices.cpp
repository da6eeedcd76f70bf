#include "options/choices.hpp"

#include <cassert>

#include "options/credits.hpp"

namespace ltr::options {

namespace {

std::uint64_t gameCountOf(const Dictionary& entry) {
  const Dictionary* games = member(entry, "games");
  return games && games->is_array() ? games->size() : 0;
}

std::string nameOf(const Dictionary& entry) {
  const std::string* name = stringMember(entry, "name");
  return name ? *name : std::string();
}

}  // namespace

std::vector<Choice> collectionChoices(std::uint64_t gameCount,
                                      const std::vector<Dictionary>& shows) {
  std::vector<Choice> out;
  out.push_back({"Entire collection · " + std::to_string(gameCount), "all"});
  for (const Dictionary& show : shows) {
    const std::string* key = stringMember(show, "key");
    if (!key) continue;  // the archive never opens with such an entry
    out.push_back({nameOf(show) + " · " + std::to_string(gameCountOf(show)), *key});
  }
  return out;
}

std::vector<Choice> menuChoices(std::span<const MenuItem> items) {
  std::vector<Choice> out;
  out.reserve(items.size());
  for (const MenuItem& item : items) out.push_back({std::string(item.title), item.value});
  return out;
}

const Setting& settingFor(std::string_view key) {
  for (const Setting& s : Settings)
    if (s.key == key) return s;
  assert(false && "not a settings key");
  return Settings.front();
}

std::optional<std::size_t> indexOfValue(std::span<const Dictionary> values,
                                        const Dictionary& wanted) {
  std::optional<double> number = wanted.is_string() ? std::nullopt : numberValue(wanted);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const Dictionary& v = values[i];
    if (wanted.is_string() && v.is_string() && v == wanted) return i;
    if (number && !v.is_string() && numberValue(v) == number) return i;
  }
  return std::nullopt;
}

std::string careerTitle(const Dictionary& career) {
  return "Player · " + nameOf(career) + " · " + std::to_string(gameCountOf(career));
}

std::string importTitle(std::string_view name, std::uint64_t found) {
  return "Imported · " + std::string(name) + " · " + std::to_string(found);
}

bool shuffleForCollectionItem(int index) {
  return index == 0;
}

Dictionary savedSettings(const SheetState& state) {
  Dictionary out = Dictionary::object();
  out["show"] = state.show;
  out["camera"] = state.camera;
  out["draw"] = state.draw;
  out["hold"] = state.hold;
  out["style"] = state.style;
  out["shape"] = state.shape;
  out["captions"] = state.captions ? 1 : 0;
  out["shuffle"] = state.shuffle ? 1 : 0;
  if (state.custom) out["custom"] = *state.custom;
  return out;
}

bool isImportedShow(const Dictionary& custom) {
  const Dictionary* ids = member(custom, "ids");
  return stringMember(custom, "name") && ids && ids->is_array();
}

std::string importStatus(std::uint64_t found, std::uint64_t listed, std::string_view name) {
  return std::to_string(found) + " of " + std::to_string(listed) + " games available · " +
         std::string(name);
}

std::string pickerStatus(std::size_t matches) {
  if (matches == 0) return std::string(NoPlayersFound);
  return std::to_string(matches) + (matches == 1 ? " player" : " players") +
         " · Games play oldest first";
}

std::string careerName(const Dictionary& career) {
  return nameOf(career);
}

std::string careerFide(const Dictionary& career) {
  const std::string* fide = stringMember(career, "fide");
  return fide && !fide->empty() ? *fide : std::string("—");
}

std::string careerGames(const Dictionary& career) {
  return std::to_string(gameCountOf(career));
}

std::string creditsLine() {
  std::string sources = GameSources;
  if (!sources.empty() && sources.back() != '.') sources += '.';
  return "Personal use · " + sources + " Source terms are included in the bundle.";
}

}  // namespace ltr::options
