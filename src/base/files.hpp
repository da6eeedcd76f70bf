#pragma once
// Reading whole files: into memory, or mapped read-only where that is safe.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace ltr {

using Bytes = std::vector<std::uint8_t>;

// Reads at most `limit` bytes of a regular file. Empty when the file cannot be
// opened, is not a regular file (checked on the open descriptor, so nothing can
// be swapped in between) or a read fails. Never blocks on a FIFO or a device.
std::optional<Bytes> readFile(const std::filesystem::path& path, std::uint64_t limit = UINT64_MAX);

// The whole of a regular file, read-only: mapped when the file lives on a
// local file system, otherwise read into memory. Movable, not copyable.
// Where the user's own collection lives: $XDG_DATA_HOME/lumitrace/Data, by
// default ~/.local/share/lumitrace/Data; empty when neither can be known.
std::filesystem::path userCollectionFolder();

class MappedFile {
 public:
  // `whole`: the caller reads every byte, so the pages come in at once
  // rather than one fault at a time.
  static std::optional<MappedFile> open(const std::filesystem::path& path, bool whole = false);

  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
  // Lets the pages read so far go from memory; they come back from the file
  // when read again. Nothing happens to a file that was read into memory.
  void dropPages() const;
  // The same for the pages wholly before byte `end`, for a reader that
  // passes through a file once and keeps nothing behind it.
  void dropPagesBefore(std::size_t end) const;

 private:
  MappedFile() = default;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  bool mapped_ = false;
  Bytes copy_;
};

// Follows a reader that passes through a mapped file once and lets the pages
// behind it go every 8 MiB, so a file far larger than memory streams past.
class DropBehind {
 public:
  explicit DropBehind(const MappedFile& file) : file_(file) {}
  void passed(std::size_t offset) {
    if (offset - dropped_ >= Step) file_.dropPagesBefore(dropped_ = offset);
  }

 private:
  static constexpr std::size_t Step = 8u << 20;
  const MappedFile& file_;
  std::size_t dropped_ = 0;
};

}  // namespace ltr
