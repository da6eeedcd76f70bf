#include "output.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "artwork/path.hpp"
#include "collection/archive.hpp"
#include "collection/careers.hpp"

namespace fs = std::filesystem;

namespace ltr::pack {

namespace {

constexpr std::array<std::string_view, 4> CollectionFiles = {"Games.ltr", "GameKeys.json",
                                                           "Shows.json", "Careers.json"};
constexpr std::size_t MaxLookup = 100000;  // identifiers per indicesForIDs call

std::string systemError(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

void putWord(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// An open descriptor that closes itself.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

bool writeAll(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n, size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Creates `file` (which must not exist), writes the pieces and syncs it.
bool writeFile(const fs::path& file, std::initializer_list<std::string_view> pieces,
               std::string& error) {
  Fd f{::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666)};
  if (f.fd < 0) return error = systemError("cannot create " + file.string()), false;
  for (auto piece : pieces)
    if (!writeAll(f.fd, piece.data(), piece.size()))
      return error = systemError("cannot write " + file.string()), false;
  if (::fsync(f.fd) != 0) return error = systemError("cannot write " + file.string()), false;
  int fd = f.fd;
  f.fd = -1;
  if (::close(fd) != 0) return error = systemError("cannot write " + file.string()), false;
  return true;
}

void syncFolder(const fs::path& dir) {
  Fd f{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (f.fd >= 0) ::fsync(f.fd);
}

std::string_view view(const Bytes& b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

std::string json(const Dictionary& d) {
  return d.dump(-1, ' ', false, Dictionary::error_handler_t::replace) + "\n";
}

template <typename T>
void release(T& value) {
  T().swap(value);
}

bool writeParts(CollectionParts& parts, const fs::path& dir, std::string& error) {
  Bytes header = archiveHeader(parts.ends);
  if (header.empty()) return error = "the games do not fit in one archive (4 GiB)", false;
  if (!writeFile(dir / "Games.ltr", {view(header), view(parts.records)}, error)) return false;
  release(parts.records);
  if (!writeFile(dir / "GameKeys.json", {json(parts.keys)}, error)) return false;
  release(parts.keys);
  if (!writeFile(dir / "Shows.json", {json(Dictionary{{"shows", parts.shows}})}, error))
    return false;
  release(parts.shows);
  return parts.careers.empty() || writeFile(dir / "Careers.json", {json(parts.careers)}, error);
}

// Puts the finished folder `fresh` at `dir`, keeping the old one until then.
bool swapInto(const fs::path& fresh, const fs::path& dir, std::string& error) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(dir, ec))) {
    if (::rename(fresh.c_str(), dir.c_str()) != 0)
      return error = systemError("cannot rename into " + dir.string()), false;
    return true;
  }
  if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, dir.c_str(), RENAME_EXCHANGE) == 0) {
    fs::remove_all(fresh, ec);  // now the old collection
    return true;
  }
  // No atomic exchange here: move the old one aside first.
  fs::path old = fresh;
  old += ".old";
  if (::rename(dir.c_str(), old.c_str()) != 0)
    return error = systemError("cannot move " + dir.string() + " aside"), false;
  if (::rename(fresh.c_str(), dir.c_str()) != 0) {
    error = systemError("cannot rename into " + dir.string());
    ::rename(old.c_str(), dir.c_str());
    return false;
  }
  fs::remove_all(old, ec);
  return true;
}

}  // namespace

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
    bool own = std::find(CollectionFiles.begin(), CollectionFiles.end(), name) !=
                   CollectionFiles.end() &&
               it->is_regular_file(ec) && !it->is_symlink(ec);
    if (!own)
      foreign.push_back(name + (it->is_directory(ec) && !it->is_symlink(ec) ? "/" : ""));
    archive = archive || (own && name == "Games.ltr");
  }
  if (ec) return error = "cannot list " + dir.string() + ": " + ec.message(), false;
  if (empty) return true;
  if (!archive)
    return error = dir.string() + " exists and is not a data directory (no Games.ltr); not replaced",
           false;
  if (foreign.empty()) return true;
  std::sort(foreign.begin(), foreign.end());
  std::string list;
  for (std::size_t i = 0; i < foreign.size() && i < 5; ++i) list += (i ? ", " : "") + foreign[i];
  if (foreign.size() > 5) list += " and " + std::to_string(foreign.size() - 5) + " more";
  error = dir.string() + " holds more than a collection (" + list +
          "); not replaced: move those out or choose another --out";
  return false;
}

bool within(const fs::path& file, const fs::path& dir) {
  std::error_code ec;
  fs::path f = fs::weakly_canonical(fs::absolute(file, ec), ec);
  fs::path d = fs::weakly_canonical(fs::absolute(dir, ec), ec);
  if (ec) return false;
  auto [di, fi] = std::mismatch(d.begin(), d.end(), f.begin(), f.end());
  // A trailing separator leaves an empty last element.
  return (di == d.end() || (std::next(di) == d.end() && di->empty())) && fi != f.end();
}

Bytes archiveHeader(const std::vector<std::uint64_t>& ends) {
  std::uint64_t n = ends.size();
  std::uint64_t first = 12 + 4 * n;
  if (n == 0 || first + ends.back() > UINT32_MAX) return {};
  Bytes out = {'L', 'T', 'R', '1'};
  out.reserve(first);
  putWord(out, static_cast<std::uint32_t>(n));
  putWord(out, static_cast<std::uint32_t>(first));
  for (std::uint64_t end : ends) putWord(out, static_cast<std::uint32_t>(first + end));
  return out;
}

bool verifyCollection(const fs::path& dir, bool careers, std::string& error) {
  auto archive = LTRArchive::initWithDirectory(dir);
  if (!archive) return error = "the written archive does not open", false;
  Dictionary ids = Dictionary::array();
  for (std::uint64_t i = 0; i < archive->count(); ++i) {
    auto game = archive->gameAt(i);
    if (!game) return error = "game " + std::to_string(i) + " does not decode", false;
    LTRPath path = LTRMakePath(game->moves().data(), game->plies(), 0, 10.0f);
    std::free(path.segments);
    if (path.count == 0) return error = "game " + std::to_string(i) + " makes no trails", false;
    ids.push_back(game->info()["id"]);
    if (ids.size() == MaxLookup || i + 1 == archive->count()) {
      auto found = archive->indicesForIDs(ids);
      std::uint64_t first = i + 1 - ids.size();
      for (std::size_t k = 0; k < ids.size(); ++k)
        if (k >= found.size() || found[k] != first + k)
          return error = "identifier of game " + std::to_string(first + k) + " does not resolve",
                 false;
      ids = Dictionary::array();
    }
  }
  if (careers && !archive->careers()) return error = "the written careers do not open", false;
  return true;
}

bool publishCollection(CollectionParts parts, const fs::path& target, std::string& error) {
  fs::path dir = target.lexically_normal();
  if (dir.has_filename() == false) dir = dir.parent_path();
  if (!replaceable(dir, error)) return false;
  fs::path parent = dir.has_parent_path() ? dir.parent_path() : fs::path(".");
  std::error_code ec;
  fs::create_directories(parent, ec);
  std::string pattern = (parent / ("." + dir.filename().string() + ".new-XXXXXX")).string();
  if (!::mkdtemp(pattern.data()))
    return error = systemError("cannot create a folder in " + parent.string()), false;
  fs::path fresh = pattern;
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::chmod(fresh.c_str(), 0777 & ~mask);  // mkdtemp's folder is private

  bool ok =
      writeParts(parts, fresh, error) && verifyCollection(fresh, !parts.careers.empty(), error);
  if (ok) syncFolder(fresh);
  if (ok) ok = swapInto(fresh, dir, error);
  if (!ok)
    fs::remove_all(fresh, ec);
  else
    syncFolder(parent);
  return ok;
}

bool writeFileAtomically(const fs::path& file, std::string_view bytes, std::string& error) {
  fs::path temp = file;
  temp += ".tmp-" + std::to_string(::getpid());
  std::error_code ec;
  fs::remove(temp, ec);
  if (!writeFile(temp, {bytes}, error)) {
    fs::remove(temp, ec);
    return false;
  }
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    error = systemError("cannot write " + file.string());
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

}  // namespace ltr::pack
