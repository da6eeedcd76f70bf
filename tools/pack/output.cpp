/*
 * Builds a collection in a hidden staging folder beside its target, reads it back and only then
 * puts it in the target's place, so a failed run leaves the old collection standing. Staging::open
 * makes the folder, ArchiveWriter gathers the records in a part file and its finish() puts header
 * and offsets before them, and the JSON files are written next to the archive. verifyCollection
 * reopens the result before Staging::publish swaps the folders. The signal handler shares atomics
 * and a fixed path buffer with Staging, so the order in which those are set matters.
 */
#include "output.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "artwork/path.hpp"
#include "base/durable.hpp"
#include "collection/archive.hpp"
#include "collection/careers.hpp"

namespace fs = std::filesystem;

namespace ltr::pack {

namespace {

constexpr std::string_view PartFile = "Games.ltr.part";  // records before the header
// Both the names that replaceable() accepts in a target and those that removeStaged() unlinks. A
// new output file must be added here, or a signal leaves the staging folder behind and the next
// run refuses to replace its own collection.
constexpr std::array<std::string_view, 5> CollectionFiles = {
    "Games.ltr", "GameKeys.json", "Shows.json", "Careers.json", PartFile};
constexpr std::size_t MaxLookup = MaxShowIDs;  // identifiers per indicesForIDs call

// Reads errno, so it has to run before any other call that may change it.
std::string systemError(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// Lowest byte first, whatever the machine: 0x01020304 goes out as 04 03 02 01.
void putWord(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// An open descriptor that closes itself.
struct Fd {
  // -1 stands for none. Code that needs the result of close() takes the number out and puts -1
  // here first.
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Creates `file` (which must not exist), writes the pieces and syncs it.
bool writeFile(const fs::path& file, std::initializer_list<std::string_view> pieces,
               std::string& error) {
  Fd f{::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666)};
  if (f.fd < 0) return error = systemError("cannot create " + file.string()), false;
  for (auto piece : pieces)
    if (!writeAll(f.fd, piece.data(), piece.size()))
      return error = systemError("cannot write " + file.string()), false;
  if (::fsync(f.fd) != 0) return error = systemError("cannot write " + file.string()), false;
  // Taken out of `f` so that the destructor does not close the same number again. The close is
  // checked because a write error may be reported only there.
  int fd = f.fd;
  f.fd = -1;
  if (::close(fd) != 0) return error = systemError("cannot write " + file.string()), false;
  return true;
}

// Compact, with non-ASCII text left as it is. Invalid UTF-8 becomes the replacement character; the
// default handler would throw.
std::string json(const Dictionary& d) {
  return d.dump(-1, ' ', false, Dictionary::error_handler_t::replace) + "\n";
}

template <typename T>
void release(T& value) {
  // Swapping with an empty temporary frees the memory at once, where clear() on a string or vector
  // would keep its capacity.
  T().swap(value);
}

}  // namespace

// Null keys or empty careers mean that their file is left out, while Shows.json is written even
// without shows. The keys and shows are freed as soon as they are on disk, before the next text is
// built.
bool writeCatalogues(CollectionParts& parts, const fs::path& dir, std::string& error) {
  if (!parts.keys.is_null() && !writeFile(dir / "GameKeys.json", {json(parts.keys)}, error))
    return false;
  release(parts.keys);
  if (!writeFile(dir / "Shows.json", {json(Dictionary{{"shows", parts.shows}})}, error))
    return false;
  release(parts.shows);
  return parts.careers.empty() || writeFile(dir / "Careers.json", {json(parts.careers)}, error);
}

namespace {

// Copies what `from` holds to the end of `to`, in the kernel where it can.
bool copyAll(int from, int to) {
  for (;;) {
    // Null offsets make the call use and move both file positions, so each round goes on where the
    // last one ended, until 0 marks the end of `from`.
    ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
    if (n == 0) return true;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    // These errors mean that the kernel cannot copy between these two files, not that the copy
    // failed. The loop below takes over from the current positions, so nothing already copied is
    // repeated.
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
    break;
  }
  static thread_local char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0;
    if (!writeAll(to, buffer, static_cast<std::size_t>(n))) return false;
  }
}

// Puts the finished folder `fresh` at `dir`, keeping the old one until then.
bool swapInto(const fs::path& fresh, const fs::path& dir, std::string& error) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link at `dir` counts as existing.
  if (!fs::exists(fs::symlink_status(dir, ec))) {
    if (::rename(fresh.c_str(), dir.c_str()) != 0)
      return error = systemError("cannot rename into " + dir.string()), false;
    return true;
  }
  // The exchange is one step: there is no moment at which `dir` is missing.
  if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, dir.c_str(), RENAME_EXCHANGE) == 0)
    return true;  // `fresh` now holds the old collection
  // No atomic exchange here: move the old one aside first.
  fs::path old = fresh;
  old += ".old";
  if (::rename(dir.c_str(), old.c_str()) != 0)
    return error = systemError("cannot move " + dir.string() + " aside"), false;
  if (::rename(fresh.c_str(), dir.c_str()) != 0) {
    // The message is made before the old folder is moved back, since that rename may change errno.
    error = systemError("cannot rename into " + dir.string());
    ::rename(old.c_str(), dir.c_str());
    return false;
  }
  ::rename(old.c_str(), fresh.c_str());  // cleaned up with the staging folder
  return true;
}

// What a signal finds to clean up: the staging folder, which holds only the
// files named in CollectionFiles and PartFile. While the folders are being
// swapped the signal waits, since the old collection may stand aside then.
enum : int { Idle, Staged, Swapping };
// Staged promises that stagedFolder holds a complete path, so the path is copied before this is
// stored.
std::atomic<int> signalState{Idle};
std::atomic<int> pendingSignal{0};
// Once the swap is done the staging folder may hold the old collection. It is still removed on a
// signal, but the message that nothing was written would then be false.
std::atomic<bool> published{false};
// A fixed array, since a signal handler must not allocate or touch a std::string that is being
// changed.
char stagedFolder[4096];

void removeStaged() {
  // The 32 extra bytes cover the slash, the longest name in CollectionFiles (14 characters) and
  // the final zero.
  char path[sizeof stagedFolder + 32];
  for (std::string_view name : CollectionFiles) {
    std::size_t n = std::strlen(stagedFolder);
    std::memcpy(path, stagedFolder, n);
    path[n] = '/';
    std::memcpy(path + n + 1, name.data(), name.size());
    path[n + 1 + name.size()] = 0;
    ::unlink(path);
  }
  ::rmdir(stagedFolder);
}

// Only what is safe in a signal handler: a fixed text and write().
void sayStopped(int number) {
  std::string_view by = number == SIGINT ? "SIGINT" : number == SIGTERM ? "SIGTERM" : "SIGHUP";
  // The three parts come to 90 bytes at most, with SIGTERM. A longer text must still fit, as
  // nothing checks the length.
  char line[128];
  std::size_t n = 0;
  for (std::string_view part : {std::string_view("lumitrace-pack: stopped by "), by,
                                std::string_view("; nothing written, the old collection is left "
                                                 "as it was\n")}) {
    std::memcpy(line + n, part.data(), part.size());
    n += part.size();
  }
  [[maybe_unused]] auto written = ::write(STDERR_FILENO, line, n);
}

void onSignal(int number) {
  // Only noted here; publish() calls this function again once the folders are in place.
  if (signalState.load() == Swapping) return pendingSignal.store(number);
  // The exchange lets one caller alone do the cleanup, even if a second signal interrupts this
  // one. The default action is then restored and the signal raised again, so that the parent
  // process sees a death by signal.
  if (signalState.exchange(Idle) == Staged) {
    removeStaged();
    if (!published.load()) sayStopped(number);
  }
  ::signal(number, SIG_DFL);
  ::raise(number);
}

// Matches the names that mkdtemp and swapInto make. For target "data" the prefix ".data.new-" has
// 10 characters, so a name has 16 with the six random ones, or 20 with ".old" after them.
bool isStagingOf(std::string_view name, const std::string& target) {
  std::string prefix = "." + target + ".new-";
  if (name.size() != prefix.size() + 6 && name.size() != prefix.size() + 10) return false;
  return name.substr(0, prefix.size()) == prefix &&
         (name.size() == prefix.size() + 6 || name.substr(prefix.size() + 6) == ".old");
}

}  // namespace

// Accepts a path that does not exist, an empty folder, or one with Games.ltr and nothing but
// regular files named in CollectionFiles. A symbolic link is refused even if it leads to such a
// folder, because the link itself would be swapped.
bool replaceable(const fs::path& dir, std::string& error) {
  std::error_code ec;
  auto status = fs::symlink_status(dir, ec);
  if (!fs::exists(status)) return true;
  if (!fs::is_directory(status))
    return error = dir.string() + " exists and is not a directory", false;
  std::vector<std::string> foreign;
  bool archive = false, empty = true;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    empty = false;
    std::string name = it->path().filename().string();
    bool own =
        std::find(CollectionFiles.begin(), CollectionFiles.end(), name) != CollectionFiles.end() &&
        it->is_regular_file(ec) && !it->is_symlink(ec);
    if (!own) foreign.push_back(name + (it->is_directory(ec) && !it->is_symlink(ec) ? "/" : ""));
    archive = archive || (own && name == "Games.ltr");
  }
  if (ec) return error = "cannot list " + dir.string() + ": " + ec.message(), false;
  if (empty) return true;
  if (!archive)
    return error =
               dir.string() + " exists and is not a data directory (no Games.ltr); not replaced",
           false;
  if (foreign.empty()) return true;
  // Directory order is arbitrary; sorting makes the message the same each time. Seven foreign
  // names give five of them "and 2 more".
  std::sort(foreign.begin(), foreign.end());
  std::string list;
  for (std::size_t i = 0; i < foreign.size() && i < 5; ++i) list += (i ? ", " : "") + foreign[i];
  if (foreign.size() > 5) list += " and " + std::to_string(foreign.size() - 5) + " more";
  error = dir.string() + " holds more than a collection (" + list +
          "); not replaced: move those out or choose another --out";
  return false;
}

// Compares whole path elements after resolving links, so /a/data2/x is not within /a/data, though
// the text begins alike. The folder is not within itself. Parts that do not exist yet are allowed.
bool within(const fs::path& file, const fs::path& dir) {
  std::error_code ec;
  fs::path f = fs::weakly_canonical(fs::absolute(file, ec), ec);
  fs::path d = fs::weakly_canonical(fs::absolute(dir, ec), ec);
  if (ec) return false;
  auto [di, fi] = std::mismatch(d.begin(), d.end(), f.begin(), f.end());
  // A trailing separator leaves an empty last element.
  return (di == d.end() || (std::next(di) == d.end() && di->empty())) && fi != f.end();
}

bool verifyCollection(const fs::path& dir, bool careers, unsigned threads, std::string& error) {
  auto archive = LTRArchive::initWithDirectory(dir);
  if (!archive) return error = "the written archive does not open", false;
  const std::uint64_t count = archive->count();
  // The careers alone, as the archive's accessor opens them, so that their
  // index and mapping are never held beside the show catalogue or a block.
  if (careers) {
    archive.reset();
    if (!LTRCareers::initWithDirectory(dir, count))
      return error = "the written careers do not open", false;
    archive = LTRArchive::initWithDirectory(dir);
    if (!archive) return error = "the written archive does not open", false;
  }
  // Games in blocks of MaxLookup: every thread decodes and builds the trails
  // of some of a block's games, then the block's identifiers are looked up.
  Dictionary sample = Dictionary::array();
  // Grows in step with `sample`: sampled[k] is the index that identifier k has to resolve to.
  std::vector<std::uint64_t> sampled;
  std::vector<std::string> blockIds;
  // The lowest index that failed, or UINT64_MAX for none.
  std::atomic<std::uint64_t> bad{UINT64_MAX};
  for (std::uint64_t first = 0; first < count; first += MaxLookup) {
    // The pages of each block go before the next, so that the memory used
    // does not grow with the archive.
    if (first > 0) archive->dropPages();
    std::uint64_t last = std::min<std::uint64_t>(count, first + MaxLookup);
    blockIds.assign(last - first, {});
    // Runs on several threads without a lock: each writes only the blockIds of its own range, and
    // the vector is not resized meanwhile.
    auto check = [&](std::uint64_t from, std::uint64_t to) {
      for (std::uint64_t i = from; i < to; ++i) {
        auto game = archive->gameAt(i);
        LTRPath path{};
        if (game) path = LTRMakePath(game->moves().data(), game->plies(), 0, 10.0f);
        // Freed before the test, so the early return leaks nothing. Without a game the pointer is
        // still null, which free() accepts.
        std::free(path.segments);
        if (!game || path.count == 0) {
          // Lowers `bad` only if `i` is smaller; a failed exchange reloads `seen` and the test
          // runs again. The thread can stop at its first failure, as the rest of its range has
          // higher indices.
          std::uint64_t seen = bad.load();
          while (i < seen && !bad.compare_exchange_weak(seen, i)) {
          }
          return;
        }
        blockIds[i - first] = game->info()["id"].get<std::string>();
      }
    };
    // Ranges meet without gaps: 10 games in 4 parts give 0-2, 2-5, 5-7 and 7-10, ends excluded.
    // The calling thread takes the first part itself.
    std::uint64_t n = last - first, parts = std::max(1u, threads);
    std::vector<std::thread> workers;
    for (std::uint64_t t = 1; t < parts; ++t)
      workers.emplace_back(check, first + n * t / parts, first + n * (t + 1) / parts);
    check(first, first + n / parts);
    for (auto& w : workers) w.join();
    if (std::uint64_t i = bad.load(); i != UINT64_MAX)
      return error = "game " + std::to_string(i) + " does not decode or makes no trails", false;
    // Every identifier of the first block is looked up, then a spread of
    // the rest: each lookup reads the whole key list again.
    std::uint64_t step = first == 0 ? 1 : std::max<std::uint64_t>(1, count / MaxLookup);
    // With ten times MaxLookup games, step is 10 after the first block, so every tenth game is
    // taken. The last game is always included.
    for (std::uint64_t k = 0; k < n; ++k)
      if ((first + k) % step == 0 || first + k + 1 == count) {
        sample.push_back(std::move(blockIds[k]));
        sampled.push_back(first + k);
      }
    if (sample.size() >= MaxLookup || last == count) {
      archive->dropPages();  // the key table is mapped whole for the lookup
      // Answers are compared by position, so a result that is too short fails just as a wrong
      // index does.
      auto found = archive->indicesForIDs(sample);
      for (std::size_t k = 0; k < sampled.size(); ++k)
        if (k >= found.size() || found[k] != sampled[k])
          return error = "identifier of game " + std::to_string(sampled[k]) + " does not resolve",
                 false;
      sample = Dictionary::array();
      sampled.clear();
    }
  }
  return true;
}

// The state goes to Idle first, so that a signal does not remove the folder at the same time.
// After an exchange the folder holds the old collection, which is deleted here. The lock goes
// last, because it tells other runs that the folder is in use.
Staging::~Staging() {
  if (!fresh_.empty()) {
    signalState.store(Idle);
    std::error_code ec;
    fs::remove_all(fresh_, ec);
  }
  if (lock_ >= 0) ::close(lock_);
}

bool Staging::open(const fs::path& target, std::string& error) {
  target_ = target.lexically_normal();
  // "out/data/" ends in an empty file name; its parent path "out/data" is the folder meant.
  if (!target_.has_filename()) target_ = target_.parent_path();
  if (!replaceable(target_, error)) return false;
  parent_ = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
  std::error_code ec;
  fs::create_directories(parent_, ec);
  // Every run holds a shared lock on the parent while its folder exists; one
  // that gets the lock alone knows that no other run is writing there.
  lock_ = ::open(parent_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lock_ >= 0) {
    // Getting the lock alone proves that staging folders found here belong to runs that have
    // ended, so they are removed. If another run holds it, they are left.
    if (::flock(lock_, LOCK_EX | LOCK_NB) == 0) {
      std::string name = target_.filename().string();
      for (fs::directory_iterator it(parent_, ec), end; !ec && it != end; it.increment(ec))
        if (isStagingOf(it->path().filename().string(), name) && it->is_directory(ec) &&
            !it->is_symlink(ec))
          fs::remove_all(it->path(), ec);
    }
    // Turns the exclusive lock into a shared one, or waits for a run that is still cleaning up.
    while (::flock(lock_, LOCK_SH) != 0 && errno == EINTR) {
    }
  }
  std::string pattern = (parent_ / ("." + target_.filename().string() + ".new-XXXXXX")).string();
  if (pattern.size() >= sizeof stagedFolder - 1)
    return error = "cannot create a folder in " + parent_.string() + ": its name is too long",
           false;
  // A signal between making the folder and recording it would leave it behind.
  sigset_t cleanupSignals, before;
  sigemptyset(&cleanupSignals);
  for (int number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&cleanupSignals, number);
  ::sigprocmask(SIG_BLOCK, &cleanupSignals, &before);
  bool made = ::mkdtemp(pattern.data()) != nullptr;
  // Kept because restoring the signal mask may change errno before the message is made.
  int madeErrno = errno;
  if (made) {
    std::memcpy(stagedFolder, pattern.c_str(), pattern.size() + 1);
    signalState.store(Staged);
  }
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  errno = madeErrno;
  if (!made) return error = systemError("cannot create a folder in " + parent_.string()), false;
  fresh_ = pattern;
  // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives the
  // folder mode 0755.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::chmod(fresh_.c_str(), 0777 & ~mask);  // mkdtemp's folder is private
  return true;
}

// `published` is set before the state returns to Staged, so a handler that cleans up already knows
// whether the swap worked. The state must in turn leave Swapping before the pending signal is
// taken, or onSignal would merely note it again. With a pending signal the process ends here.
bool Staging::publish(std::string& error) {
  syncFolder(fresh_);
  signalState.store(Swapping);
  bool ok = swapInto(fresh_, target_, error);
  published.store(ok);
  signalState.store(Staged);
  if (ok) syncFolder(parent_);
  if (int number = pendingSignal.exchange(0)) onSignal(number);
  return ok;
}

void removeStagingOnSignals() {
  struct sigaction action {};
  action.sa_handler = onSignal;
  // An empty mask lets one of these signals interrupt the handler of another, which the exchange
  // in onSignal allows for.
  sigemptyset(&action.sa_mask);
  for (int number : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(number, &action, nullptr);
}

// Reached with an open file only if close() was not called or failed early; bytes still in the
// buffer are dropped.
BufferedFile::~BufferedFile() {
  if (fd_ >= 0) ::close(fd_);
}

// The first flush creates the file, and close() flushes too, so even a file without content comes
// into being. A failure sticks: later calls return at once and error_ keeps the first reason.
bool BufferedFile::flush() {
  if (failed_) return false;
  if (fd_ < 0) {
    fd_ = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0)
      return error_ = systemError("cannot create " + file_.string()), failed_ = true, false;
  }
  if (!writeAll(fd_, buffer_.data(), buffer_.size()))
    return error_ = systemError("cannot write " + file_.string()), failed_ = true, false;
  buffer_.clear();
  return true;
}

void BufferedFile::append(std::string_view bytes) {
  buffer_ += bytes;
  // Written in pieces of about 1 MiB. The result can be ignored here, since failed_ carries it to
  // close().
  if (buffer_.size() >= (1 << 20)) flush();
}

bool BufferedFile::close(std::string& error) {
  // flush() comes first because it also opens fd_, which fsync needs.
  bool ok = flush() && ::fsync(fd_) == 0;
  if (ok && ::close(std::exchange(fd_, -1)) != 0) ok = false;
  // error_ is set only by a failed flush; otherwise errno still belongs to the fsync or close that
  // failed.
  if (!ok) error = error_.empty() ? systemError("cannot write " + file_.string()) : error_;
  return ok;
}

void ArrayFile::add(const Dictionary& element) {
  out_.append(count_++ == 0 ? "[" : ",");
  out_.append(element.dump(-1, ' ', false, Dictionary::error_handler_t::replace));
}

bool ArrayFile::close(std::string& error) {
  // The opening bracket goes out with the first element, so an array without any needs both here.
  out_.append(count_ == 0 ? "[]\n" : "]\n");
  return out_.close(error);
}

// Calls go begin, game for each game, end, and close after the last show. Key "k", name "n" and
// games 3 and 7 give {"shows":[{"key":"k","name":"n","games":[3,7]}]}.
void ShowsFile::begin(const std::string& key, const std::string& name) {
  auto text = [](const std::string& t) {
    return Dictionary(t).dump(-1, ' ', false, Dictionary::error_handler_t::replace);
  };
  out_.append(shows_++ == 0 ? R"({"shows":[{"key":)" : R"(,{"key":)");
  out_.append(text(key) + R"(,"name":)" + text(name) + R"(,"games":[)");
  games_ = 0;
}

void ShowsFile::game(std::uint32_t index) {
  // Room for a comma, the ten digits of the largest index and the final zero.
  char digits[16];
  int n = std::snprintf(digits, sizeof digits, games_++ == 0 ? "%u" : ",%u", index);
  out_.append({digits, static_cast<std::size_t>(n)});
}

void ShowsFile::end() {
  out_.append("]}");
}

bool ShowsFile::close(std::string& error) {
  out_.append(shows_ == 0 ? "{\"shows\":[]}\n" : "]}\n");
  return out_.close(error);
}

namespace {
// The header stores offsets as 32-bit words, so the limit must not be above UINT32_MAX.
std::atomic<std::uint64_t> largestArchive{UINT32_MAX};
}  // namespace

void setLargestArchive(std::uint64_t bytes) {
  // Zero brings back the default. A writer copies the limit when it is constructed, so a change
  // affects only later ones.
  largestArchive = bytes ? bytes : UINT32_MAX;
}

ArchiveWriter::ArchiveWriter() : most_(largestArchive) {}

ArchiveWriter::~ArchiveWriter() {
  if (fd_ >= 0) ::close(fd_);
}

bool ArchiveWriter::open(const fs::path& folder, std::string& error) {
  folder_ = folder;
  part_ = folder / PartFile;
  // Opened for reading too, because finish() copies the records from this descriptor.
  fd_ = ::open(part_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd_ < 0) return error = systemError("cannot create " + part_.string()), false;
  return true;
}

constexpr const char* TooBig = "the games do not fit in one archive (4 GiB)";

bool ArchiveWriter::write(const Bytes& bytes, std::string& error) {
  // Said as soon as the records alone pass the limit, not after reading the rest.
  if (12 + written_ + bytes.size() > most_) return error = TooBig, false;
  written_ += bytes.size();
  if (writeAll(fd_, bytes.data(), bytes.size())) return true;
  return error = systemError("cannot write " + part_.string()), false;
}

// `ends` holds where each game's record ends, counted from the start of the records; the last one
// is thus their total size.
bool ArchiveWriter::finish(const std::vector<std::uint64_t>& ends, std::string& error) {
  return finish(
      ends.size(), ends.empty() ? 0 : ends.back(),
      [&](const std::function<void(std::uint64_t)>& take) {
        for (std::uint64_t end : ends) take(end);
      },
      error);
}

bool ArchiveWriter::finish(std::uint64_t count, std::uint64_t last, const Ends& ends,
                           std::string& error) {
  // Layout: four bytes of magic, the count, this offset, then one end per game. Records of 100 and
  // 50 bytes have ends 100 and 150; `first` is 20, and the words are 2, 20, 120, 170. Game i lies
  // between the offsets i and i + 1, the last of which is the file size.
  std::uint64_t first = 12 + 4 * count;
  if (count == 0 || first + last > most_) return error = TooBig, false;
  fs::path file = folder_ / "Games.ltr";
  Fd out{::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666)};
  if (out.fd < 0) return error = systemError("cannot create " + file.string()), false;
  // The offset table goes out a buffer at a time.
  Bytes header = {'L', 'T', 'R', '1'};
  putWord(header, static_cast<std::uint32_t>(count));
  putWord(header, static_cast<std::uint32_t>(first));
  bool ok = true;
  // `ends` has to hand over exactly `count` values in archive order, or the table no longer has
  // the length that `first` assumes.
  ends([&](std::uint64_t end) {
    putWord(header, static_cast<std::uint32_t>(first + end));
    if (header.size() >= (1 << 16)) {
      // The callback cannot stop its caller, so a failed write is remembered and later buffers are
      // skipped.
      ok = ok && writeAll(out.fd, header.data(), header.size());
      header.clear();
    }
  });
  // Writing left the part file's position at its end, so it is rewound before the copy. The
  // archive is synced before the part file is removed.
  if (!ok || !writeAll(out.fd, header.data(), header.size()) || ::lseek(fd_, 0, SEEK_SET) != 0 ||
      !copyAll(fd_, out.fd) || ::fsync(out.fd) != 0)
    return error = systemError("cannot write " + file.string()), false;
  int fd = out.fd;
  out.fd = -1;
  if (::close(fd) != 0) return error = systemError("cannot write " + file.string()), false;
  ::close(fd_);
  fd_ = -1;
  ::unlink(part_.c_str());
  return true;
}

// Any failure returns early, and the destructor of `staging` removes the folder with everything
// written so far.
bool publishCollection(CollectionParts parts, const fs::path& target, std::string& error) {
  Staging staging;
  ArchiveWriter archive;
  if (!staging.open(target, error) || !archive.open(staging.folder(), error) ||
      !archive.write(parts.records, error))
    return false;
  release(parts.records);
  // The order counts: the archive and catalogues must be complete before they are verified, and a
  // collection that does not read back never reaches publish().
  return archive.finish(parts.ends, error) && writeCatalogues(parts, staging.folder(), error) &&
         verifyCollection(staging.folder(), !parts.careers.empty(), 1, error) &&
         staging.publish(error);
}

bool writeFileAtomically(const fs::path& file, std::string_view bytes, std::string& error) {
  DurableFile out(file);
  if (out.open() && out.write(bytes) && out.commit(0644)) return true;
  // The calls made since the failure may have changed errno, so the file's own error is put back
  // for systemError.
  errno = out.error();
  return error = systemError("cannot write " + file.string()), false;
}

}  // namespace ltr::pack
