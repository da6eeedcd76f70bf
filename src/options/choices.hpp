#pragma once
// What the options dialog offers and saves, without any widget: the items of
// its menus, the rule that ties shuffling to the Collection menu, the
// dictionary that Save hands over, and the texts of its status lines. The
// widgets in this folder only place these on screen.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/dictionary.hpp"
#include "base/limits.hpp"
#include "settings/table.hpp"

class LTRArchive;

namespace ltr::options {

// One menu item: what the user sees and the settings value it stands for (a
// string in the Collection menu, an integer in every other menu).
struct Choice {
  std::string title;
  Dictionary value;
};

// "Entire collection · N" ("all"), then one item per built-in show in
// catalogue order, "name · number of games" (its key).
std::vector<Choice> collectionChoices(std::uint64_t gameCount,
                                      const std::vector<Dictionary>& shows);

// The items of a menu of the settings table, in the table's order.
std::vector<Choice> menuChoices(std::span<const MenuItem> items);

// The table entry of a settings key; the key must be one of the eight.
const Setting& settingFor(std::string_view key);

// The first of `values` equal to `wanted`: strings by string equality, numbers
// by numeric value (a boolean counts as a number). Empty when none is.
std::optional<std::size_t> indexOfValue(std::span<const Dictionary> values,
                                        const Dictionary& wanted);

// The Collection items appended later: a career and an imported show.
std::string careerTitle(const Dictionary& career);
std::string importTitle(std::string_view name, std::uint64_t found);

// Shuffling is on for the entire collection, which is always the first item,
// and off for any narrower choice.
bool shuffleForCollectionItem(int index);

// The controls' state at the moment of Save.
struct SheetState {
  std::string show;
  std::int64_t camera = 0, draw = 0, hold = 0, style = 0, shape = 0;
  bool captions = false, shuffle = false;
  std::optional<Dictionary> custom;  // the import in force
};

// show, camera, draw, hold, style, shape, captions, shuffle (integers 1/0),
// then custom when an import is in force.
Dictionary savedSettings(const SheetState& state);

// Import panel status lines.
inline constexpr std::string_view ImportPrompt =
    "Choose a .ltrshow.json file made with lumitrace-pack show.";
inline constexpr std::string_view ImportInvalid =
    "Invalid show. Choose a Lumitrace export up to 3 MB.";
inline constexpr std::string_view ImportNoGames =
    "No games from this show are available in this collection.";
inline constexpr std::string_view ImportRemoved =
    "Save to remove the imported show. Your file stays on disk.";
std::string importStatus(std::uint64_t found, std::uint64_t listed, std::string_view name);

// One byte more than a show file may have, so that a larger file arrives too
// long and is rejected rather than cut to a valid-looking prefix.
inline constexpr std::uint64_t ShowReadLimit = MaxShowBytes + 1;

// Career picker: the status line for n matches, and the cells of one row.
inline constexpr std::string_view NoPlayersFound = "No players found. Try a surname or FIDE ID.";
// While the careers index is still being read.
inline constexpr std::string_view ReadingPlayers = "Reading the players…";
std::string pickerStatus(std::size_t matches);
std::string careerName(const Dictionary& career);
std::string careerFide(const Dictionary& career);   // "—" when empty
std::string careerGames(const Dictionary& career);  // digits, no grouping

// The sources of a collection's games, as the small print names them: the
// first paragraph of the SOURCES.md in its folder when there is one, else the
// distinct sources and licenses of its records (a sample of at most
// SourceSample records, spread over the whole collection). Cut at a word with
// "…" beyond SourcesLimit characters; empty without a collection.
inline constexpr std::size_t SourceSample = 1000;
inline constexpr std::size_t SourcesLimit = 200;
std::string collectionSources(const LTRArchive* archive);

// The small print under the controls, naming `sources`.
std::string creditsLine(std::string_view sources);

inline constexpr std::string_view ReduceMotionTip =
    "Reduce Motion is enabled in your desktop settings.";

}  // namespace ltr::options
