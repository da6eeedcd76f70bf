#include "base/durable.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

namespace ltr {

void syncFolder(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

namespace {

// `write(bytes, size, done)` writes some of what is left after `done` bytes.
template <class Write>
bool writeWhole(const void* data, std::size_t size, Write write) {
  const auto* p = static_cast<const char*>(data);
  for (std::size_t done = 0; done < size;) {
    ssize_t n = write(p + done, size - done, done);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = ENOSPC;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool writeAll(int fd, const void* data, std::size_t size) {
  return writeWhole(data, size,
                    [fd](const char* p, std::size_t n, std::size_t) { return ::write(fd, p, n); });
}

bool writeAllAt(int fd, const void* data, std::size_t size, std::uint64_t offset) {
  return writeWhole(data, size, [fd, offset](const char* p, std::size_t n, std::size_t done) {
    return ::pwrite(fd, p, n, static_cast<off_t>(offset + done));
  });
}

namespace {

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

// Takes the folder's shared lock for one save, sweeping first when it can.
int lockFolder(const std::filesystem::path& folder, const std::string& file) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) sweepStaleTemporaries(fd, file);
  while (::flock(fd, LOCK_SH) != 0 && errno == EINTR) {
  }
  return fd;
}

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

DurableFile::DurableFile(std::filesystem::path file) : file_(std::move(file)) {}

DurableFile::~DurableFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  if (folder_ >= 0) ::close(folder_);
}

bool DurableFile::fail() {
  error_ = errno;
  return false;
}

bool DurableFile::open() {
  const std::filesystem::path folder = file_.parent_path().empty() ? "." : file_.parent_path();
  const std::string name = file_.filename().string();
  folder_ = lockFolder(folder, name);
  // Hidden and unique: mkostemp opens it with O_CREAT | O_EXCL and mode 0600.
  std::string temporary = (folder / ("." + name + ".XXXXXX")).string();
  fd_ = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd_ < 0) return fail();
  temporary_ = std::move(temporary);
  return true;
}

bool DurableFile::write(std::string_view bytes) {
  return fd_ >= 0 && (writeAll(fd_, bytes) || fail());
}

bool DurableFile::commit(mode_t mode) {
  if (fd_ < 0) return false;
  bool written = ::fsync(fd_) == 0 && (mode == 0600 || ::fchmod(fd_, mode) == 0);
  if (!written) fail();
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 && written) written = fail();
  if (!written) return false;
  if (::rename(temporary_.c_str(), file_.c_str()) != 0) return fail();
  temporary_.clear();
  syncFolder(file_.parent_path().empty() ? "." : file_.parent_path());
  return true;
}

bool replaceFileDurably(const std::filesystem::path& file, std::string_view bytes) {
  DurableFile out(file);
  return out.open() && out.write(bytes) && out.commit();
}

}  // namespace ltr
