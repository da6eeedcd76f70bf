#include "settings/durable.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
