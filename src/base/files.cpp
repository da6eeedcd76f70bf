/*
 * Finds the user's collection folder and brings regular files into memory, copied or mapped. Both
 * readFile and MappedFile::open start from openRegular, which hands over a checked descriptor;
 * readDescriptor then copies the content, unless open can map it because isLocal knows the file
 * system. The descriptor is closed before either returns, since a mapping outlives it. A
 * MappedFile owns either a mapping or the vector copy_, and mapped_ tells which, so the move, the
 * destructor and the page-dropping calls all test it first.
 */
#include "base/files.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

namespace ltr {

std::filesystem::path userCollectionFolder() {
  // A relative XDG_DATA_HOME is to be ignored, as if unset.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && xdg[0] == '/')
    return std::filesystem::path(xdg) / "lumitrace" / "Data";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::filesystem::path(home) / ".local" / "share" / "lumitrace" / "Data";
  return {};
}

namespace {

// An open descriptor of a regular file, or -1. O_NONBLOCK keeps a FIFO from
// blocking the open; fstat on the descriptor then refuses it.
int openRegular(const std::filesystem::path& path, struct stat& info) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::optional<Bytes> readDescriptor(int fd, std::uint64_t limit, std::uint64_t sizeHint) {
  Bytes out;
  // The hint only spares reallocations. The loop reads until end of file or `limit`, so a file
  // that has grown since fstat, or reports size 0 while having content, is not cut at the hint.
  if (sizeHint > 0) out.reserve(static_cast<std::size_t>(std::min(sizeHint, limit)));
  std::uint8_t chunk[65536];
  while (out.size() < limit) {
    // Never asks for more than is left: with a limit of 100,000 the reads ask for at most 65,536
    // bytes and then, if that came in full, 34,464.
    std::uint64_t want = std::min<std::uint64_t>(sizeof chunk, limit - out.size());
    ssize_t got = ::read(fd, chunk, static_cast<std::size_t>(want));
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) break;
    out.insert(out.end(), chunk, chunk + got);
  }
  return out;
}

// File systems whose pages stay valid while mapped, as long as nobody
// truncates the file in place (writers replace collections by renaming).
bool isLocal(int fd) {
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53:      // ext2/3/4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0x01021994:  // tmpfs
    case 0x794C7630:  // overlayfs
    case 0xF2F52010:  // f2fs
    case 0x2FC12FC1:  // zfs
    case 0x73717368:  // squashfs
      return true;
    default:
      return false;
  }
}

}  // namespace

std::optional<Bytes> readFile(const std::filesystem::path& path, std::uint64_t limit) {
  struct stat info;
  int fd = openRegular(path, info);
  if (fd < 0) return std::nullopt;
  auto bytes = readDescriptor(fd, limit, static_cast<std::uint64_t>(info.st_size));
  ::close(fd);
  return bytes;
}

std::optional<MappedFile> MappedFile::open(const std::filesystem::path& path, bool whole) {
  struct stat info;
  int fd = openRegular(path, info);
  if (fd < 0) return std::nullopt;
  MappedFile file;
  auto size = static_cast<std::size_t>(info.st_size);
  // mmap refuses a length of 0, so an empty file takes the reading path below, as does one whose
  // mapping fails.
  if (size > 0 && isLocal(fd)) {
    void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | (whole ? MAP_POPULATE : 0), fd, 0);
    if (p != MAP_FAILED) {
      file.data_ = static_cast<const std::uint8_t*>(p);
      file.size_ = size;
      file.mapped_ = true;
      ::close(fd);
      return file;
    }
  }
  auto bytes = readDescriptor(fd, UINT64_MAX, size);
  ::close(fd);
  if (!bytes) return std::nullopt;
  file.copy_ = std::move(*bytes);
  // Points into the vector's own buffer, so it must be set after the move into copy_ and again
  // whenever copy_ changes hands.
  file.data_ = file.copy_.data();
  file.size_ = file.copy_.size();
  return file;
}

MappedFile::MappedFile(MappedFile&& other) noexcept {
  *this = std::move(other);
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this == &other) return *this;
  // The old mapping has to go while data_ and size_ still describe it; the lines below overwrite
  // both.
  if (mapped_) ::munmap(const_cast<std::uint8_t*>(data_), size_);
  mapped_ = std::exchange(other.mapped_, false);
  size_ = std::exchange(other.size_, 0);
  copy_ = std::move(other.copy_);
  // By now mapped_ holds the source's old value. A mapping's address is taken over, while a copy's
  // is asked of the vector just moved in. The source ends with a null pointer, size 0 and mapped_
  // false, so its destructor unmaps nothing.
  data_ = mapped_ ? std::exchange(other.data_, nullptr) : copy_.data();
  other.data_ = nullptr;
  return *this;
}

void MappedFile::dropPages() const {
  if (mapped_) ::madvise(const_cast<std::uint8_t*>(data_), size_, MADV_DONTNEED);
}

void MappedFile::dropPagesBefore(std::size_t end) const {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // Rounded down to a page boundary, so the page holding byte `end` stays: with 4,096-byte pages,
  // 10,000 becomes 8,192. An `end` past the file is first cut to its size.
  end = std::min(end, size_) / page * page;
  if (mapped_ && end > 0) ::madvise(const_cast<std::uint8_t*>(data_), end, MADV_DONTNEED);
}

MappedFile::~MappedFile() {
  if (mapped_) ::munmap(const_cast<std::uint8_t*>(data_), size_);
}

}  // namespace ltr
