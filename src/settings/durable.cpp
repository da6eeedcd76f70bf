#include "settings/durable.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string>

namespace ltr {

namespace {

// A new entry in a folder is durable only once the folder itself is flushed.
void syncFolder(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

// Whether `name` is one of our temporaries of `file`: "." file "." and the six
// letters or digits of mkostemp.
bool isTemporaryOf(std::string_view name, const std::string& file) {
  if (name.size() != file.size() + 8 || name[0] != '.' || name.substr(1, file.size()) != file ||
      name[file.size() + 1] != '.')
    return false;
  for (char c : name.substr(file.size() + 2))
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

// Every save holds a shared lock on the folder while its temporary exists,
// so whoever gets the exclusive lock knows that the temporaries of `file`
// there belong to saves that were killed, and removes them.
void sweepStaleTemporaries(int folder, const std::string& file) {
  int listing = ::dup(folder);
  if (listing < 0) return;
  DIR* d = ::fdopendir(listing);
  if (!d) return (void)::close(listing);
  while (struct dirent* e = ::readdir(d)) {
    struct stat info;
    if (isTemporaryOf(e->d_name, file) &&
        ::fstatat(folder, e->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
      ::unlinkat(folder, e->d_name, 0);
  }
  ::closedir(d);
}

// Holds the folder's shared lock for one save, sweeping first when it can.
class SaveLock {
 public:
  SaveLock(const std::filesystem::path& folder, const std::string& file)
      : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0) return;
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) sweepStaleTemporaries(fd_, file);
    while (::flock(fd_, LOCK_SH) != 0 && errno == EINTR) {
    }
  }
  ~SaveLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  SaveLock(const SaveLock&) = delete;
  SaveLock& operator=(const SaveLock&) = delete;

 private:
  int fd_;
};

}  // namespace

bool makePrivateFolders(const std::filesystem::path& folder) {
  if (!folder.is_absolute()) return false;
  std::filesystem::path current;
  for (const auto& part : folder) {
    std::filesystem::path parent = current;
    current /= part;
    struct stat info;
    if (::stat(current.c_str(), &info) == 0) {
      if (!S_ISDIR(info.st_mode)) return false;
      continue;
    }
    if (errno != ENOENT) return false;
    if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST) return false;
    syncFolder(parent);
  }
  return true;
}

bool replaceFileDurably(const std::filesystem::path& file, std::string_view bytes) {
  SaveLock lock(file.parent_path(), file.filename().string());
  // Hidden and unique: mkostemp opens it with O_CREAT | O_EXCL and mode 0600.
  std::string temporary =
      (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
  int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
  written = ::close(fd) == 0 && written;
  if (!written || ::rename(temporary.c_str(), file.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  syncFolder(file.parent_path());
  return true;
}

}  // namespace ltr
