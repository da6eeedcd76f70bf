#pragma once
// Rows found by a string key in one flat table (open addressing, linear
// probing): one allocation for any number of keys, where a node-based map
// makes one per key. The keys stay with the caller, who names a row's key.
// Each slot keeps part of its key's hash, and a bit filter in front answers
// most keys that are not there without touching the table: lookups of many
// absent keys (a key table streaming past) stay in the cache.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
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
  // The last 0 to 7 bytes as one little-endian word, as a memcpy of them
  // into a zeroed word gives it, without a call for a length unknown here.
  const std::size_t r = key.size() - i;
  std::uint64_t rest = 0;
  if constexpr (std::endian::native != std::endian::little) {
    std::memcpy(&rest, key.data() + i, r);
  } else if (key.size() >= 8) {
    if (r > 0) {
      std::memcpy(&rest, key.data() + key.size() - 8, 8);
      rest >>= 8 * (8 - r);
    }
  } else if (r >= 4) {
    std::uint32_t low, high;
    std::memcpy(&low, key.data() + i, 4);
    std::memcpy(&high, key.data() + i + r - 4, 4);
    rest = low | std::uint64_t{high} << (8 * (r - 4));
  } else if (r > 0) {
    const auto* b = reinterpret_cast<const unsigned char*>(key.data() + i);
    rest = std::uint64_t{b[0]} | std::uint64_t{b[r / 2]} << (8 * (r / 2)) |
           std::uint64_t{b[r - 1]} << (8 * (r - 1));
  }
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
    setFilter(hash);
    return std::nullopt;
  }

  // Puts rows 0 ... n - 1 under their keys; false when a key comes twice.
  // The rows go in the order of their slots, so a table far larger than the
  // cache fills front to back instead of one miss a row.
  bool insertRows(std::uint32_t n) {
    struct Hashed {
      std::uint64_t hash;
      std::uint32_t row;
    };
    const std::size_t mask = slots_.size() - 1;
    // Buckets of 4,096 slots.
    const int shift = std::max(0, std::countr_zero(slots_.size()) - 12);
    std::vector<std::uint32_t> begin((mask >> shift) + 2);
    std::vector<Hashed> hashed(n);
    for (std::uint32_t row = 0; row < n; ++row) {
      hashed[row] = {hashOf(keyOf_(row)), row};
      ++begin[((hashed[row].hash & mask) >> shift) + 1];
    }
    for (std::size_t b = 1; b < begin.size(); ++b) begin[b] += begin[b - 1];
    std::vector<Hashed> sorted(n);
    for (const Hashed& h : hashed) sorted[begin[(h.hash & mask) >> shift]++] = h;
    hashed = {};
    for (const Hashed& h : sorted) {
      // The row's own key is needed only where a slot's part of the hash agrees.
      const std::uint64_t tag = h.hash & ~std::uint64_t{0xFFFFFFFF};
      std::size_t i = h.hash & mask;
      for (; slots_[i] != 0; i = (i + 1) & mask)
        if ((slots_[i] & ~std::uint64_t{0xFFFFFFFF}) == tag &&
            keyOf_(static_cast<std::uint32_t>(slots_[i]) - 1) == keyOf_(h.row))
          return false;
      slots_[i] = tag | (std::uint64_t{h.row} + 1);
      setFilter(h.hash);
    }
    return true;
  }

  // Looks up keys[i], whose hash is hashes[i], for every i, and calls
  // found(i, row) in the order of i for those that are here. Each step (the
  // filter, the slot, the key under it) is taken for a batch of keys before
  // the next, so their cache misses overlap where one lookup after another
  // waits for each.
  template <class Found>
  void findAll(std::span<const std::string_view> keys, std::span<const std::uint64_t> hashes,
               Found found) const {
    constexpr std::size_t Batch = 64;
    const std::size_t mask = slots_.size() - 1;
    std::uint32_t passed[Batch];
    std::uint64_t slot[Batch];
    for (std::size_t from = 0; from < keys.size(); from += Batch) {
      const std::size_t to = std::min(keys.size(), from + Batch);
      std::size_t n = 0;
      for (std::size_t i = from; i < to; ++i) {
        const std::uint64_t bit = filterBit(hashes[i]);
        passed[n] = static_cast<std::uint32_t>(i);
        n += filter_[bit / 64] >> (bit % 64) & 1;
      }
      for (std::size_t k = 0; k < n; ++k) __builtin_prefetch(&slots_[hashes[passed[k]] & mask]);
      // The first slot that is free or agrees in its part of the hash.
      for (std::size_t k = 0; k < n; ++k) {
        const std::uint64_t hash = hashes[passed[k]], tag = hash & ~std::uint64_t{0xFFFFFFFF};
        std::size_t i = hash & mask;
        while (slots_[i] != 0 && (slots_[i] & ~std::uint64_t{0xFFFFFFFF}) != tag)
          i = (i + 1) & mask;
        slot[k] = slots_[i];
        if (slot[k] != 0)
          __builtin_prefetch(keyOf_(static_cast<std::uint32_t>(slot[k]) - 1).data());
      }
      for (std::size_t k = 0; k < n; ++k) {
        if (slot[k] == 0) continue;
        const std::size_t i = passed[k];
        std::uint32_t row = static_cast<std::uint32_t>(slot[k]) - 1;
        if (keyOf_(row) != keys[i]) {  // another key with the same part: look on
          const std::uint64_t s = const_cast<StringIndex*>(this)->slotFor(keys[i], hashes[i]);
          if (s == 0) continue;
          row = static_cast<std::uint32_t>(s) - 1;
        }
        found(i, row);
      }
    }
  }

  std::optional<std::uint32_t> find(std::string_view key) const {
    const std::uint64_t hash = hashOf(key);
    const std::uint64_t bit = filterBit(hash);
    if (!(filter_[bit / 64] >> (bit % 64) & 1)) return std::nullopt;
    const std::uint64_t slot = const_cast<StringIndex*>(this)->slotFor(key, hash);
    if (slot == 0) return std::nullopt;
    return static_cast<std::uint32_t>(slot) - 1;
  }

 private:
  // The low bits, as the slot's, so that rows put in in slot order set the
  // filter front to back too; the part kept in the slot is the high half.
  std::uint64_t filterBit(std::uint64_t hash) const { return hash & (64 * filter_.size() - 1); }

  void setFilter(std::uint64_t hash) {
    const std::uint64_t bit = filterBit(hash);
    filter_[bit / 64] |= std::uint64_t{1} << (bit % 64);
  }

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
  std::vector<std::uint64_t> filter_;  // one bit set per key, by the low bits of its hash
  KeyOf keyOf_;
};

}  // namespace ltr
