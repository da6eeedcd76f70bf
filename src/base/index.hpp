#pragma once
// Rows found by a string key in one flat table (open addressing, linear
// probing): one allocation for any number of keys, where a node-based map
// makes one per key. The keys stay with the caller, who names a row's key.
// Each slot keeps part of its key's hash, and a bit filter in front answers
// most keys that are not there without touching the table: lookups of many
// absent keys (a key table streaming past) stay in the cache.

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace ltr {

// A quick 64-bit hash, eight bytes a step: the keys are the collection's own
// identifiers, so no one picks them to collide.
inline std::uint64_t hashOf(std::string_view key) {
  std::uint64_t h = 0x9E3779B97F4A7C15u ^ key.size();
  std::size_t i = 0;
  for (; i + 8 <= key.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, key.data() + i, 8);
    h = (h ^ word) * 0xBF58476D1CE4E5B9u;
    h ^= h >> 31;
  }
  std::uint64_t rest = 0;
  std::memcpy(&rest, key.data() + i, key.size() - i);
  h = (h ^ rest) * 0x94D049BB133111EBu;
  return h ^ (h >> 29);
}

template <class KeyOf>  // std::string_view(std::uint32_t row)
class StringIndex {
 public:
  // Room for `capacity` keys; the table is never more than half full.
  StringIndex(std::size_t capacity, KeyOf keyOf)
      : slots_(std::bit_ceil(2 * capacity + 1)),
        filter_(std::bit_ceil(16 * capacity + 64) / 64),
        keyOf_(std::move(keyOf)) {}

  // The row already under `key`, or empty after putting `row` there.
  std::optional<std::uint32_t> insert(std::string_view key, std::uint32_t row) {
    const std::uint64_t hash = hashOf(key);
    std::uint64_t& slot = slotFor(key, hash);
    if (slot != 0) return static_cast<std::uint32_t>(slot) - 1;
    slot = (hash & ~std::uint64_t{0xFFFFFFFF}) | (std::uint64_t{row} + 1);
    const std::uint64_t bit = (hash >> 32) & (64 * filter_.size() - 1);
    filter_[bit / 64] |= std::uint64_t{1} << (bit % 64);
    return std::nullopt;
  }

  std::optional<std::uint32_t> find(std::string_view key) const {
    const std::uint64_t hash = hashOf(key);
    const std::uint64_t bit = (hash >> 32) & (64 * filter_.size() - 1);
    if (!(filter_[bit / 64] >> (bit % 64) & 1)) return std::nullopt;
    const std::uint64_t slot = const_cast<StringIndex*>(this)->slotFor(key, hash);
    if (slot == 0) return std::nullopt;
    return static_cast<std::uint32_t>(slot) - 1;
  }

 private:
  std::uint64_t& slotFor(std::string_view key, std::uint64_t hash) {
    const std::size_t mask = slots_.size() - 1;
    const std::uint64_t tag = hash & ~std::uint64_t{0xFFFFFFFF};
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      std::uint64_t& slot = slots_[i];
      if (slot == 0) return slot;
      if ((slot & ~std::uint64_t{0xFFFFFFFF}) == tag &&
          keyOf_(static_cast<std::uint32_t>(slot) - 1) == key)
        return slot;
    }
  }

  std::vector<std::uint64_t> slots_;   // high half: the hash's; low half: row + 1, 0 free
  std::vector<std::uint64_t> filter_;  // one bit set per key, by other bits of its hash
  KeyOf keyOf_;
};

}  // namespace ltr
