/*
 * Stores games compactly and finds them by identifier. add turns a game's texts into numbers from
 * a shared pool, appends its identifier to one long string and enters its index in a hash table;
 * operator[] turns the numbers back into views. Games are numbered from 0 in the order of add, and
 * none is taken out again.
 */
#include "gametable.hpp"

#include <functional>

namespace ltr::pack {

namespace {

int yearOf(std::string_view date) {
  if (date.size() < 4) return 0;
  int year = 0;
  for (int i = 0; i < 4; ++i) {
    if (date[i] < '0' || date[i] > '9') return 0;
    year = year * 10 + (date[i] - '0');
  }
  return year;
}

}  // namespace

// The keys of numbers are views into texts, a deque, whose strings stay in place as it grows. The
// text is therefore stored first and the key made from that copy, since the argument may not last.
std::uint32_t GameTable::Pool::intern(std::string_view text) {
  if (auto it = numbers.find(text); it != numbers.end()) return it->second;
  auto n = static_cast<std::uint32_t>(texts.size());
  texts.emplace_back(text);
  numbers.emplace(texts.back(), n);
  return n;
}

GameTable::GameTable(const std::vector<GameFacts>& games) {
  for (const auto& g : games) add(g);
}

void GameTable::grow() {
  std::vector<std::uint32_t> slots(std::max<std::size_t>(64, idSlots_.size() * 2), 0);
  std::size_t mask = slots.size() - 1;
  for (std::uint32_t entry : idSlots_) {
    if (!entry) continue;
    std::size_t at = std::hash<std::string_view>()(id(entry - 1)) & mask;
    while (slots[at]) at = (at + 1) & mask;
    slots[at] = entry;
  }
  idSlots_.swap(slots);
}

void GameTable::add(const GameFacts& g) {
  rows_.push_back({texts_.intern(g.white), texts_.intern(g.black), texts_.intern(g.whiteFide),
                   texts_.intern(g.blackFide), texts_.intern(g.date), texts_.intern(g.event),
                   texts_.intern(g.timeControl)});
  ids_ += g.id;
  idEnds_.push_back(ids_.size());

  // At most half the slots are in use, so a probe always meets a free one and stops: game 33 makes
  // 66 > 64, and 64 slots become 128. Sizes stay powers of two, which the mask relies on.
  if (2 * rows_.size() > idSlots_.size()) grow();
  std::size_t mask = idSlots_.size() - 1;
  std::size_t at = std::hash<std::string_view>()(g.id) & mask;
  while (idSlots_[at] && id(idSlots_[at] - 1) != g.id) at = (at + 1) & mask;
  // A repeated identifier takes over the slot of the earlier game, so find gives the later one.
  idSlots_[at] = static_cast<std::uint32_t>(rows_.size());
}

std::string_view GameTable::id(std::size_t i) const {
  std::size_t start = i == 0 ? 0 : idEnds_[i - 1];
  return std::string_view(ids_).substr(start, idEnds_[i] - start);
}

std::optional<std::size_t> GameTable::find(std::string_view wanted) const {
  if (idSlots_.empty()) return std::nullopt;
  std::size_t mask = idSlots_.size() - 1;
  for (std::size_t at = std::hash<std::string_view>()(wanted) & mask; idSlots_[at];
       at = (at + 1) & mask)
    if (id(idSlots_[at] - 1) == wanted) return idSlots_[at] - 1;
  return std::nullopt;
}

GameView GameTable::operator[](std::size_t i) const {
  const Row& r = rows_[i];
  auto text = [&](std::uint32_t n) { return std::string_view(texts_.texts[n]); };
  return {id(i),        text(r.white), text(r.black),       text(r.whiteFide),   text(r.blackFide),
          text(r.date), text(r.event), text(r.timeControl), yearOf(text(r.date))};
}

}  // namespace ltr::pack
