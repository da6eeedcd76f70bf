#pragma once
// What packing a database keeps of each game goes to disk once it passes a
// fixed budget, so that the memory used does not grow with the number of
// games: logs of bytes read back by offset, sorts that merge sorted runs,
// files read and written in place through a few pages, and sets of keys.
//
// The files are anonymous (unlinked at once) in the staging folder: they go
// with the process however it ends, and with the folder's sweep.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ltr::pack {

// The default budget of each structure: 16 MiB, or LUMITRACE_PACK_SPILL_BYTES
// when set, or what setDefaultSpillBudget() last set (0: back to those).
// Tests make it tiny so that small inputs go through the files.
std::size_t defaultSpillBudget();
void setDefaultSpillBudget(std::size_t bytes);

// Where spilled bytes go and how much each structure holds before it spills.
// An empty folder keeps everything in memory.
struct SpillPlace {
  std::filesystem::path folder;
  std::size_t budget = 0;  // bytes; 0: the default
  std::size_t bytes() const { return budget ? budget : defaultSpillBudget(); }
};

// Thrown when a spill file cannot be written or read back.
struct SpillError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// An append-only log of bytes: in memory up to the budget, then in a file.
class SpillLog {
 public:
  explicit SpillLog(SpillPlace place = {});
  ~SpillLog();
  SpillLog(SpillLog&&) noexcept;
  SpillLog& operator=(SpillLog&&) noexcept;

  // Where the bytes start.
  std::uint64_t append(const void* data, std::size_t size);
  std::uint64_t size() const { return flushed_ + buffer_.size(); }
  // Copies `size` bytes from `offset` (which the log must hold) to `out`.
  void read(std::uint64_t offset, void* out, std::size_t size) const;

 private:
  void spill();
  SpillPlace place_;
  std::size_t budget_ = 0;
  int fd_ = -1;
  std::uint64_t flushed_ = 0;  // bytes in the file; the buffer follows them
  std::string buffer_;
};

// Reads a stretch of a log from the start, a buffer at a time.
class SpillReader {
 public:
  SpillReader(const SpillLog& log, std::uint64_t from, std::uint64_t to)
      : log_(&log), at_(from), end_(to) {}
  // The next `size` bytes, false at the end of the stretch.
  bool next(void* out, std::size_t size);

 private:
  void fill();
  const SpillLog* log_;
  std::uint64_t at_, end_;
  std::string buffer_;
  std::size_t used_ = 0;
};

// Sorts records of a trivially copyable type by operator<, which must be a
// total order: runs of the budget's size are sorted and spilled, then merged.
template <class T>
class ExternalSort {
 public:
  explicit ExternalSort(SpillPlace place = {})
      : log_(place), capacity_(std::max<std::size_t>(2, place.bytes() / sizeof(T))) {}

  void add(const T& item) {
    if (items_.size() == capacity_) spillRun();
    items_.push_back(item);
  }
  std::uint64_t size() const { return count_ + items_.size(); }

  // Hands every record to `take` in order; the sort is spent after.
  void forEach(const std::function<void(const T&)>& take) {
    std::sort(items_.begin(), items_.end());
    if (runs_.empty()) {
      for (const T& item : items_) take(item);
      std::vector<T>().swap(items_);
      return;
    }
    spillRun();
    std::vector<T>().swap(items_);
    struct Head {
      SpillReader reader;
      T item;
    };
    std::vector<Head> heads;
    for (std::size_t r = 0; r < runs_.size(); ++r) {
      std::uint64_t end = r + 1 < runs_.size() ? runs_[r + 1] : log_.size();
      heads.push_back({SpillReader(log_, runs_[r], end), T{}});
    }
    std::vector<std::size_t> live;
    for (std::size_t h = 0; h < heads.size(); ++h)
      if (heads[h].reader.next(&heads[h].item, sizeof(T))) live.push_back(h);
    // Few runs: the smallest head is found by a scan.
    while (!live.empty()) {
      std::size_t best = 0;
      for (std::size_t k = 1; k < live.size(); ++k)
        if (heads[live[k]].item < heads[live[best]].item) best = k;
      Head& head = heads[live[best]];
      take(head.item);
      if (!head.reader.next(&head.item, sizeof(T))) live.erase(live.begin() + best);
    }
  }

 private:
  void spillRun() {
    if (items_.empty()) return;
    std::sort(items_.begin(), items_.end());
    runs_.push_back(log_.size());
    log_.append(items_.data(), items_.size() * sizeof(T));
    count_ += items_.size();
    items_.clear();
  }
  SpillLog log_;
  std::size_t capacity_;
  std::vector<T> items_;
  std::vector<std::uint64_t> runs_;  // where each run starts in the log
  std::uint64_t count_ = 0;          // records in runs
};

// Bytes read and written in place at any offset, as an array's elements
// are: pages of the budget's worth in memory, the rest in a file, where
// the kernel's cache keeps them. Bytes never written read as zeros.
class PagedFile {
 public:
  // `budget`: the bytes of pages held in memory (0: the default);
  // `largest`: the most bytes a page has (a power of two).
  explicit PagedFile(SpillPlace place = {}, std::size_t budget = 0, std::size_t largest = 4096);
  ~PagedFile();
  PagedFile(PagedFile&&) noexcept;
  PagedFile& operator=(PagedFile&&) noexcept;

  void read(std::uint64_t offset, void* out, std::size_t size) const;
  void write(std::uint64_t offset, const void* data, std::size_t size);
  template <class T>
  T get(std::uint64_t index) const {
    T value;
    read(index * sizeof(T), &value, sizeof(T));
    return value;
  }
  template <class T>
  void put(std::uint64_t index, const T& value) {
    write(index * sizeof(T), &value, sizeof(T));
  }

 private:
  struct Page {
    std::uint64_t number = UINT64_MAX;
    bool dirty = false;
    char* bytes = nullptr;
  };
  // The page that holds page `number`, read in (and the one it replaces
  // written out) when needed.
  Page& page(std::uint64_t number) const;
  // Calls `f(page, at, done, part)` for each page that `size` bytes from
  // `offset` touch: `part` bytes at `at` in the page, `done` bytes before.
  template <class F>
  void eachPart(std::uint64_t offset, std::size_t size, F&& f) const;
  void release();

  SpillPlace place_;
  unsigned shift_ = 12;          // log2 of a page's size
  std::size_t mask_ = SIZE_MAX;  // pages held - 1; SIZE_MAX: all of them, in memory
  mutable std::vector<Page> pages_;
  // The pages' bytes: one block when they are held in turn (freed at once
  // with the file, and in memory only where touched), else one each.
  mutable std::unique_ptr<char[]> block_;
  mutable std::vector<std::unique_ptr<char[]>> owned_;
  mutable int fd_ = -1;
  mutable std::uint64_t filed_ = 0;  // where the file's last written page ends
};

// Texts one after another, each read back by where it starts.
class SpillTexts {
 public:
  explicit SpillTexts(SpillPlace place = {}) : bytes_(std::move(place)) {}
  // Where the text starts.
  std::uint64_t add(std::string_view text);
  std::string at(std::uint64_t where) const;
  bool holds(std::uint64_t where, std::string_view text) const;

 private:
  PagedFile bytes_;  // each text after its length (4 bytes)
  std::uint64_t size_ = 0;
};

// A set of byte strings, each with a 32-bit value. The strings are kept in
// a log, the table of slots in a paged file: 8 bytes a slot (the string's
// place and part of its hash), at most three quarters full. Membership is
// exact: a slot whose hash part agrees is checked against the string read
// back.
class KeySet {
 public:
  // `slotBytes`: the slots' pages held in memory (0: the place's budget).
  explicit KeySet(SpillPlace place = {}, std::size_t slotBytes = 0);

  // The value of `key`, or empty after putting `key` with `value`.
  std::optional<std::uint32_t> insert(std::string_view key, std::uint32_t value);
  std::optional<std::uint32_t> find(std::string_view key) const;
  std::size_t size() const { return count_; }

 private:
  // The slot of `key` (0 inside when it is free).
  std::size_t slotOf(std::string_view key, std::uint64_t hash) const;
  bool holds(std::uint64_t slot, std::string_view key, std::uint32_t* value) const;
  void grow();

  SpillPlace place_;
  std::size_t slotBytes_;
  SpillLog log_;  // each string: its length (4 bytes), its bytes, its value
  PagedFile slots_;
  std::uint64_t slotCount_ = 0;  // a power of two, or 0
  std::size_t count_ = 0;
};

}  // namespace ltr::pack
