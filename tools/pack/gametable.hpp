#pragma once
// What filters, careers and shows read of the games of a collection, held
// in one table for packing without a writer (`show` and `list` stream the
// games instead): about 40 bytes a game besides its identifier, since names,
// dates and events repeat and are held once. Packing itself keeps none of it
// per game.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ltr::pack {

// What is kept of a packed game besides its record.
struct GameFacts {
  std::string id, white, black, whiteFide, blackFide, date, event;
  std::string timeControl;  // of games played online, as a show's name gives it
  int year = 0;             // 0 when the date has none
  std::size_t plies = 0;
};

// One game of a table; the views live as long as the table.
struct GameView {
  std::string_view id, white, black, whiteFide, blackFide, date, event, timeControl;
  int year = 0;
};

inline GameView viewOf(const GameFacts& g) {
  return {g.id, g.white, g.black, g.whiteFide, g.blackFide, g.date, g.event, g.timeControl, g.year};
}

class GameTable {
 public:
  GameTable() = default;
  GameTable(const std::vector<GameFacts>& games);  // NOLINT: tests pass lists

  void add(const GameFacts& game);
  std::size_t size() const { return rows_.size(); }
  GameView operator[](std::size_t i) const;
  std::string_view id(std::size_t i) const;
  // The last game with `id`.
  std::optional<std::size_t> find(std::string_view id) const;

 private:
  struct Row {
    std::uint32_t white, black, whiteFide, blackFide, date, event, timeControl;
  };
  // Each text once, by number.
  struct Pool {
    std::deque<std::string> texts;
    std::unordered_map<std::string_view, std::uint32_t> numbers;
    std::uint32_t intern(std::string_view text);
  };

  void grow();

  std::vector<Row> rows_;
  std::string ids_;                     // the identifiers back to back
  std::vector<std::uint64_t> idEnds_;   // where each stops in ids_
  std::vector<std::uint32_t> idSlots_;  // open addressing: game index + 1, 0 for free
  Pool texts_;
};

}  // namespace ltr::pack
