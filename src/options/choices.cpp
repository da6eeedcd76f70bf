/*
 * Turns shows, careers, menu tables and the state of the controls into the plain values that the
 * options dialog displays or saves. Titles take their name and game count through two helpers that
 * fall back to an empty string and 0, so an entry lacking either still gets a title. The text
 * about sources is either a paragraph of SOURCES.md or values gathered from sampled games; it is
 * collapsed and shortened, and creditsLine wraps the text it is given. The functions share no
 * mutable state.
 */
#include "options/choices.hpp"

#include <algorithm>
#include <cassert>

#include "base/files.hpp"
#include "collection/archive.hpp"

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
    // The key is the value that gets saved, so a show without one could not be chosen.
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
  // With assertions compiled out, an unknown key gets the first table entry, so the returned
  // reference is still valid.
  assert(false && "not a settings key");
  return Settings.front();
}

std::optional<std::size_t> indexOfValue(std::span<const Dictionary> values,
                                        const Dictionary& wanted) {
  // Stays empty for a string, so a text such as "1" never matches the number 1.
  std::optional<double> number = wanted.is_string() ? std::nullopt : numberValue(wanted);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const Dictionary& v = values[i];
    if (wanted.is_string() && v.is_string() && v == wanted) return i;
    // Testing number first matters: two empty optionals compare equal, so without it a value with
    // no number would match another such value.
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
  // Without an import the member is left out altogether rather than stored as null.
  if (state.custom) out["custom"] = *state.custom;
  return out;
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

namespace {

// Runs of white space become one space; the ends are trimmed.
std::string collapsed(std::string_view text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      // The space is only noted here and written before the next visible character, so a trailing
      // run is never written. Nothing is noted while out is empty, which drops a leading run.
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

// The first paragraph that is not a heading.
std::string firstParagraph(std::string_view text) {
  std::string paragraph;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    std::string_view line = text.substr(at, end == std::string_view::npos ? text.npos : end - at);
    // A last line without a newline moves the position to the end of the text, which ends the
    // loop.
    at = end == std::string_view::npos ? text.size() : end + 1;
    bool blank = line.find_first_not_of(" \t\r") == std::string_view::npos;
    // Blank lines and headings are skipped only until the paragraph has begun. After that a blank
    // line ends it, and a line starting with # is kept as part of it.
    if (paragraph.empty() && (blank || line.starts_with("#"))) continue;
    if (blank) break;
    // The newline keeps the last word of this line apart from the first of the next; collapsed
    // then makes it a space.
    paragraph.append(line).push_back('\n');
  }
  return collapsed(paragraph);
}

// Values are compared after collapsing, so two that differ only in runs of white space are listed
// once, in order of first appearance.
void addDistinct(std::vector<std::string>& list, const std::string* value) {
  if (!value) return;
  std::string text = collapsed(*value);
  if (!text.empty() && std::find(list.begin(), list.end(), text) == list.end())
    list.push_back(std::move(text));
}

std::string joined(const std::vector<std::string>& list) {
  std::string out;
  for (const std::string& item : list) {
    if (!out.empty()) out += "; ";
    out += item;
  }
  return out;
}

// At most `limit` bytes, cut after a whole word and marked with an ellipsis.
std::string shortened(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // The search includes position limit itself, so a word that ends exactly there stays whole: "ab
  // cd efg" with limit 5 finds the space at 5 and keeps "ab cd".
  std::size_t cut = text.rfind(' ', limit);
  // With no space to cut at, or only one at the very start, the text is cut at the limit, which
  // may fall inside a UTF-8 character.
  text.resize(cut == std::string::npos || cut == 0 ? limit : cut);
  while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xc0) == 0x80) text.pop_back();
  if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xc0) text.pop_back();
  // Removes what separated the last kept item from the next, so the ellipsis follows a word.
  while (!text.empty() && (text.back() == ' ' || text.back() == ';' || text.back() == ','))
    text.pop_back();
  return text + "…";
}

}  // namespace

std::string collectionSources(const LTRArchive* archive) {
  if (!archive) return {};
  constexpr std::uint64_t MaxSourcesFile = 64 * 1024;
  if (auto bytes = readFile(archive->directory() / "SOURCES.md", MaxSourcesFile)) {
    std::string paragraph = firstParagraph(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    // A file with nothing but headings and blank lines gives an empty paragraph, and the games are
    // sampled instead.
    if (!paragraph.empty()) return shortened(std::move(paragraph), SourcesLimit);
  }
  std::vector<std::string> sources, licenses;
  const std::uint64_t count = archive->count();
  // At least 1, or the loop below would never advance for a small collection: 300 games give 300 /
  // 1000 = 0. With 5000 games every fifth is read.
  const std::uint64_t step = std::max<std::uint64_t>(1, count / SourceSample);
  for (std::uint64_t i = 0; i < count; i += step) {
    auto game = archive->gameAt(i);
    if (!game) continue;
    addDistinct(sources, stringMember(game->info(), "source"));
    addDistinct(licenses, stringMember(game->info(), "license"));
  }
  std::string text = joined(sources);
  // The period parts the sources from the licenses, unless the last source already ends with one.
  if (!text.empty() && !licenses.empty() && text.back() != '.') text += '.';
  if (!licenses.empty()) text += (text.empty() ? "" : " ") + joined(licenses);
  return shortened(std::move(text), SourcesLimit);
}

std::string creditsLine(std::string_view sources) {
  std::string text(sources);
  if (!text.empty() && !text.ends_with('.') && !text.ends_with("…")) text += '.';
  if (!text.empty()) text += ' ';
  return "Personal use · " + text + "Source terms are included in the bundle.";
}

}  // namespace ltr::options
