/*
 * Keeps logs, paged arrays, texts and key tables within a memory budget by moving the excess into
 * files without a name. SpillLog appends through a buffer and reads back at a given offset;
 * PagedFile gives random access through a small page cache. KeySet joins the two: its records go
 * to a log and its hash slots to pages, each slot holding part of the hash and the place of the
 * record. Failed reads and writes are thrown as SpillError.
 */
#include "spill.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/durable.hpp"
#include "base/index.hpp"
#include "base/limits.hpp"

namespace ltr::pack {

namespace {

// A KeySet slot is one 64-bit word: the top 28 bits come from the top of the key's hash, the low
// 36 are the record's log offset plus one, so that 0 can mean an empty slot.
constexpr unsigned OffsetBits = 36;  // a log of up to 64 GiB
constexpr unsigned HashBits = 64 - OffsetBits;
constexpr std::uint64_t OffsetMask = (std::uint64_t{1} << OffsetBits) - 1;

[[noreturn]] void fail(const std::string& what) {
  throw SpillError(what + ": " + std::strerror(errno));
}

// A file in `folder` that has no name: it goes when it is closed, or with
// the process however it ends.
int anonymousFile(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // No O_TMPFILE here: a named file, unlinked at once; signals wait so that
  // none finds the folder holding a name it does not know.
  std::string pattern = (folder / ".spill-XXXXXX").string();
  sigset_t cleanup, before;
  sigemptyset(&cleanup);
  for (int number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&cleanup, number);
  ::sigprocmask(SIG_BLOCK, &cleanup, &before);
  fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(pattern.c_str());
  // Kept across sigprocmask, so that fail() in the caller still reports why mkostemp failed.
  int madeErrno = errno;
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  errno = madeErrno;
  return fd;
}

std::atomic<std::size_t> budgetSet{0};

}  // namespace

void setDefaultSpillBudget(std::size_t bytes) {
  budgetSet = bytes;
}

std::size_t defaultSpillBudget() {
  if (std::size_t set = budgetSet) return set;
  // The environment is read once, at the first call that finds no set budget. The whole text must
  // be a number above 0: "4096" counts, while "4096k" or "0" gives 16 MiB.
  static const std::size_t budget = [] {
    const char* text = std::getenv("LUMITRACE_PACK_SPILL_BYTES");
    char* end = nullptr;
    unsigned long long n = text ? std::strtoull(text, &end, 10) : 0;
    return text && *text && end && *end == 0 && n > 0 ? static_cast<std::size_t>(n)
                                                      : std::size_t{16} << 20;
  }();
  return budget;
}

// A log's memory is only a write buffer: a sixteenth of the budget does.
SpillLog::SpillLog(SpillPlace place)
    : place_(std::move(place)), budget_(std::max<std::size_t>(1, place_.bytes() / 16)) {}

SpillLog::~SpillLog() {
  if (fd_ >= 0) ::close(fd_);
}

SpillLog::SpillLog(SpillLog&& other) noexcept
    : place_(std::move(other.place_)),
      budget_(other.budget_),
      fd_(std::exchange(other.fd_, -1)),
      flushed_(std::exchange(other.flushed_, 0)),
      buffer_(std::move(other.buffer_)) {}

SpillLog& SpillLog::operator=(SpillLog&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    place_ = std::move(other.place_);
    budget_ = other.budget_;
    fd_ = std::exchange(other.fd_, -1);
    flushed_ = std::exchange(other.flushed_, 0);
    buffer_ = std::move(other.buffer_);
  }
  return *this;
}

// Returns where the data starts, the offset read() takes. With an empty folder the buffer is never
// spilled and simply grows.
std::uint64_t SpillLog::append(const void* data, std::size_t size) {
  std::uint64_t at = this->size();
  buffer_.append(static_cast<const char*>(data), size);
  if (buffer_.size() >= budget_ && !place_.folder.empty()) spill();
  return at;
}

// The file is made at the first spill, so a small log needs none. flushed_ is the log offset of
// the buffer's first byte and must grow before clear() makes the size 0.
void SpillLog::spill() {
  if (fd_ < 0) {
    fd_ = anonymousFile(place_.folder);
    if (fd_ < 0) fail("cannot create a file in " + place_.folder.string());
  }
  if (!writeAll(fd_, buffer_.data(), buffer_.size()))
    fail("cannot write a file in " + place_.folder.string());
  flushed_ += buffer_.size();
  buffer_.clear();
}

// Bytes below flushed_ come from the file, the rest from the buffer: with 100 flushed, 30 bytes at
// 90 are 10 from the file and 20 from the buffer's start. The range must lie within the log; the
// final copy does not check it.
void SpillLog::read(std::uint64_t offset, void* out, std::size_t size) const {
  auto* to = static_cast<char*>(out);
  while (size > 0 && offset < flushed_) {
    std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(size, flushed_ - offset));
    // pread leaves the file position alone, where spill() goes on writing.
    ssize_t n = ::pread(fd_, to, part, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("cannot read back a file in " + place_.folder.string());
    to += n, offset += static_cast<std::uint64_t>(n), size -= static_cast<std::size_t>(n);
  }
  if (size > 0) std::memcpy(to, buffer_.data() + (offset - flushed_), size);
}

// Drops what was handed out, keeps the unread tail and adds up to 64 KiB behind it, so a record
// cut by a chunk's end becomes whole.
void SpillReader::fill() {
  constexpr std::uint64_t Chunk = 1 << 16;
  buffer_.erase(0, used_);
  used_ = 0;
  std::size_t part = static_cast<std::size_t>(std::min(Chunk, end_ - at_));
  std::size_t kept = buffer_.size();
  buffer_.resize(kept + part);
  log_->read(at_, buffer_.data() + kept, part);
  at_ += part;
}

// One fill is enough for records of up to 64 KiB; for these, false means that fewer than `size`
// bytes are left.
bool SpillReader::next(void* out, std::size_t size) {
  if (buffer_.size() - used_ < size && at_ < end_) fill();
  if (buffer_.size() - used_ < size) return false;
  std::memcpy(out, buffer_.data() + used_, size);
  used_ += size;
  return true;
}

// Pages of a sixteenth of the budget's bytes at most `largest`, and at
// least 64 bytes so that a tiny budget still holds a few.
PagedFile::PagedFile(SpillPlace place, std::size_t budget, std::size_t largest)
    : place_(std::move(place)) {
  if (place_.folder.empty()) return;
  std::size_t bytes = budget ? budget : place_.bytes();
  // With 16 MiB and `largest` 512, the sixteenth of 1 MiB is cut to 512: shift_ is 9 and mask_
  // 32767. `largest` must be a power of two, or countr_zero would not give its logarithm. A budget
  // of 100 bytes still gets two pages of 64.
  std::size_t size = std::clamp<std::size_t>(std::bit_floor(std::max<std::size_t>(1, bytes / 16)),
                                             64, std::max<std::size_t>(64, largest));
  shift_ = static_cast<unsigned>(std::countr_zero(size));
  mask_ = std::bit_floor(std::max<std::size_t>(2, bytes / size)) - 1;
}

PagedFile::~PagedFile() {
  release();
}

void PagedFile::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// The bytes pointers in pages_ stay good, as the heap blocks they point into move along with
// block_ and owned_.
PagedFile::PagedFile(PagedFile&& other) noexcept
    : place_(std::move(other.place_)),
      shift_(other.shift_),
      mask_(other.mask_),
      pages_(std::move(other.pages_)),
      block_(std::move(other.block_)),
      owned_(std::move(other.owned_)),
      fd_(std::exchange(other.fd_, -1)),
      filed_(std::exchange(other.filed_, 0)) {}

PagedFile& PagedFile::operator=(PagedFile&& other) noexcept {
  if (this != &other) {
    release();
    place_ = std::move(other.place_);
    shift_ = other.shift_;
    mask_ = other.mask_;
    pages_ = std::move(other.pages_);
    block_ = std::move(other.block_);
    owned_ = std::move(other.owned_);
    fd_ = std::exchange(other.fd_, -1);
    filed_ = std::exchange(other.filed_, 0);
  }
  return *this;
}

// With a file behind it, this is a direct-mapped cache: a page can sit only at number & mask_, so
// with mask_ 1 pages 5 and 7 push each other out. Use the reference before the next call, which
// may refill or move it. Even const reads change the cache, so threads need a lock to share one.
PagedFile::Page& PagedFile::page(std::uint64_t number) const {
  const std::size_t size = std::size_t{1} << shift_;
  if (mask_ == SIZE_MAX) {
    if (number >= pages_.size()) pages_.resize(number + 1);
    Page& p = pages_[number];
    if (!p.bytes) p.bytes = owned_.emplace_back(std::make_unique<char[]>(size)).get();  // zeros
    return p;
  }
  if (pages_.empty()) {
    pages_.resize(mask_ + 1);
    block_ = std::make_unique_for_overwrite<char[]>((mask_ + 1) << shift_);
  }
  Page& p = pages_[number & mask_];
  if (p.number == number) return p;
  if (!p.bytes) p.bytes = block_.get() + ((number & mask_) << shift_);
  // The old page goes out under its own number before the new one takes its place; filed_ then
  // reaches at least to that page's end.
  if (p.dirty) {
    if (fd_ < 0 && (fd_ = anonymousFile(place_.folder)) < 0)
      fail("cannot create a file in " + place_.folder.string());
    if (!writeAllAt(fd_, p.bytes, size, p.number << shift_))
      fail("cannot write a file in " + place_.folder.string());
    filed_ = std::max(filed_, (p.number + 1) << shift_);
  }
  p.number = number, p.dirty = false;
  std::size_t have = 0;
  for (std::uint64_t at = number << shift_; have < size && at + have < filed_;) {
    ssize_t n = ::pread(fd_, p.bytes + have, size - have, static_cast<off_t>(at + have));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("cannot read back a file in " + place_.folder.string());
    if (n == 0) break;  // a hole at the end
    have += static_cast<std::size_t>(n);
  }
  // Bytes never written read as 0, which KeySet needs to tell empty slots; block_ itself comes
  // uninitialised.
  std::memset(p.bytes + have, 0, size - have);
  return p;
}

// Splits a range at page borders: with 512-byte pages, 20 bytes at 500 are 12 at the end of page 0
// and 8 at the start of page 1. `f` is done with each page before the next is fetched.
template <class F>
void PagedFile::eachPart(std::uint64_t offset, std::size_t size, F&& f) const {
  const std::uint64_t inPage = (std::uint64_t{1} << shift_) - 1;
  for (std::size_t done = 0; done < size;) {
    std::size_t at = static_cast<std::size_t>(offset & inPage);
    std::size_t part = std::min<std::size_t>(size - done, inPage + 1 - at);
    f(page(offset >> shift_), at, done, part);
    offset += part, done += part;
  }
}

void PagedFile::read(std::uint64_t offset, void* out, std::size_t size) const {
  auto* to = static_cast<char*>(out);
  eachPart(offset, size, [&](const Page& p, std::size_t at, std::size_t done, std::size_t part) {
    std::memcpy(to + done, p.bytes + at, part);
  });
}

void PagedFile::write(std::uint64_t offset, const void* data, std::size_t size) {
  auto* from = static_cast<const char*>(data);
  eachPart(offset, size, [&](Page& p, std::size_t at, std::size_t done, std::size_t part) {
    std::memcpy(p.bytes + at, from + done, part);
    p.dirty = true;
  });
}

// A text is stored as a 4-byte length and its bytes, and its offset is the handle for at() and
// holds(): "abc" added first gives 0 and the next text 7.
std::uint64_t SpillTexts::add(std::string_view text) {
  std::uint64_t where = size_;
  auto length = static_cast<std::uint32_t>(text.size());
  bytes_.write(where, &length, 4);
  bytes_.write(where + 4, text.data(), text.size());
  size_ += 4 + text.size();
  return where;
}

std::string SpillTexts::at(std::uint64_t where) const {
  std::uint32_t size;
  bytes_.read(where, &size, 4);
  std::string out(size, '\0');
  bytes_.read(where + 4, out.data(), size);
  return out;
}

// Compares without building a string: a different length settles it at once, else 256 bytes at a
// time until a difference.
bool SpillTexts::holds(std::uint64_t where, std::string_view text) const {
  std::uint32_t size;
  bytes_.read(where, &size, 4);
  if (size != text.size()) return false;
  char part[256];
  for (std::size_t done = 0; done < size;) {
    std::size_t n = std::min(sizeof part, size - done);
    bytes_.read(where + 4 + done, part, n);
    if (std::memcmp(part, text.data() + done, n) != 0) return false;
    done += n;
  }
  return true;
}

bool KeySet::holds(std::uint64_t slot, std::string_view key, std::uint32_t* value) const {
  std::uint64_t at = (slot & OffsetMask) - 1;
  const std::size_t size = 4 + key.size() + 4;
  // A shorter record at the log's end can leave too few bytes: with 100 bytes in the log and the
  // last record at 90, a 5-byte key would need 13.
  if (at + size > log_.size()) return false;
  char small[4 + MaxIDLength + 4];  // the longest identifier needs no allocation
  std::string large;
  char* record = small;
  if (size > sizeof small) large.resize(size), record = large.data();
  log_.read(at, record, size);
  std::uint32_t length;
  std::memcpy(&length, record, 4);
  if (length != key.size() || std::memcmp(record + 4, key.data(), key.size()) != 0) return false;
  if (value) std::memcpy(value, record + 4 + key.size(), 4);
  return true;
}

// Each key reaches one slot at random: small pages make each one read or
// written back cheaper.
constexpr std::size_t SlotPage = 512;

KeySet::KeySet(SpillPlace place, std::size_t slotBytes)
    : place_(place),
      slotBytes_(slotBytes ? slotBytes : place.bytes()),
      log_(place),
      slots_(place, slotBytes_, SlotPage) {}

// The top bits of the hash part choose the first slot (with 64 slots, part >> 22), then linear
// probing leads to the key's slot or an empty one. The log is read only when the hash parts agree.
// slotCount_ must not be 0, and the loop ends because insert() keeps at least a quarter of the
// slots empty.
std::size_t KeySet::slotOf(std::string_view key, std::uint64_t hash) const {
  const std::uint64_t part = hash >> OffsetBits;
  const std::uint64_t mask = slotCount_ - 1;
  const unsigned shift = HashBits - static_cast<unsigned>(std::countr_zero(slotCount_));
  for (std::uint64_t at = part >> shift;; at = (at + 1) & mask) {
    std::uint64_t slot = slots_.get<std::uint64_t>(at);
    if (slot == 0 || ((slot >> OffsetBits) == part && holds(slot, key, nullptr))) return at;
  }
}

void KeySet::grow() {
  std::uint64_t size = std::max<std::uint64_t>(64, slotCount_ * 2);
  // Beyond 2^28 slots the 28 hash bits could no longer choose every starting slot.
  if (std::countr_zero(size) > static_cast<int>(HashBits))
    throw SpillError("more keys than one table holds");
  PagedFile grown(place_, slotBytes_, SlotPage);
  const unsigned shift = HashBits - static_cast<unsigned>(std::countr_zero(size));
  // The hash part kept in each slot places it: no string is read again.
  for (std::uint64_t old = 0; old < slotCount_; ++old) {
    std::uint64_t slot = slots_.get<std::uint64_t>(old);
    if (!slot) continue;
    // The keys are known to differ, so the first empty slot will do.
    std::uint64_t at = (slot >> OffsetBits) >> shift;
    while (grown.get<std::uint64_t>(at)) at = (at + 1) & (size - 1);
    grown.put(at, slot);
  }
  slots_ = std::move(grown);
  slotCount_ = size;
}

std::optional<std::uint32_t> KeySet::insert(std::string_view key, std::uint32_t value) {
  // Keeps the table at most three quarters full: 64 slots take 48 keys, and the 49th doubles them
  // to 128. This comes before slotOf, since growing moves the slots and the first key needs some
  // to exist.
  if (4 * (count_ + 1) > 3 * slotCount_) grow();
  const std::uint64_t hash = hashOf(key);
  std::size_t at = slotOf(key, hash);
  // A known key keeps its first value, which is returned; an empty result means the key was new.
  if (std::uint64_t slot = slots_.get<std::uint64_t>(at)) {
    std::uint32_t known = 0;
    holds(slot, key, &known);
    return known;
  }
  auto length = static_cast<std::uint32_t>(key.size());
  std::uint64_t offset = log_.append(&length, 4);
  log_.append(key.data(), key.size());
  log_.append(&value, 4);
  if (offset + 1 > OffsetMask) throw SpillError("more keys than one table holds");
  slots_.put<std::uint64_t>(at, (hash >> OffsetBits) << OffsetBits | (offset + 1));
  ++count_;
  return std::nullopt;
}

std::optional<std::uint32_t> KeySet::find(std::string_view key) const {
  // slotOf cannot run on a table with no slots.
  if (slotCount_ == 0) return std::nullopt;
  std::uint64_t slot = slots_.get<std::uint64_t>(slotOf(key, hashOf(key)));
  std::uint32_t value = 0;
  if (!slot || !holds(slot, key, &value)) return std::nullopt;
  return value;
}

}  // namespace ltr::pack
