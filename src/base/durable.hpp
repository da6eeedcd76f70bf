#pragma once
// Replacing a small file so that a crash or a full disk at any moment leaves
// either the old content or the new one, never a mix.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace ltr {

// One file written beside its target and swapped in whole, the one way every
// writer of user data replaces a file: open() makes a fresh hidden temporary
// in the target's folder (mode 0600), commit() flushes it, gives it `mode`,
// renames it over the target and flushes the folder. Until commit() succeeds
// the target is untouched; dropped uncommitted, the temporary is removed.
// While it exists the folder holds a shared lock, so the temporaries that
// killed writers left there are told apart and swept by the next open().
class DurableFile {
 public:
  explicit DurableFile(std::filesystem::path file);
  ~DurableFile();
  DurableFile(const DurableFile&) = delete;
  DurableFile& operator=(const DurableFile&) = delete;

  bool open();
  // The temporary's descriptor while open, for writers that stream into it.
  int fd() const { return fd_; }
  // The temporary's path while open, for a writer that another program is.
  const std::string& temporary() const { return temporary_; }
  bool write(std::string_view bytes);
  bool commit(mode_t mode = 0600);
  // errno of the step that failed.
  int error() const { return error_; }

 private:
  bool fail();

  std::filesystem::path file_;
  std::string temporary_;
  int folder_ = -1;  // locked while the temporary exists
  int fd_ = -1;
  int error_ = 0;
};

// A new entry in a folder is durable only once the folder itself is flushed.
void syncFolder(const std::filesystem::path& folder);

// Writes all `size` bytes, going on after interruptions; false on an error.
bool writeAll(int fd, const void* data, std::size_t size);
inline bool writeAll(int fd, std::string_view bytes) {
  return writeAll(fd, bytes.data(), bytes.size());
}
// The same at `offset`, leaving the file position alone.
bool writeAllAt(int fd, const void* data, std::size_t size, std::uint64_t offset);

// Creates the missing folders of the absolute path `folder` with mode 0700,
// each one flushed into its parent. False when one cannot be made or a
// component is not a folder.
bool makePrivateFolders(const std::filesystem::path& folder);

// Writes `bytes` to a fresh temporary file beside `file` (mode 0600), flushes
// it, renames it over `file` and flushes the folder. On any failure the
// temporary file is removed and `file` is left as it was. Temporaries that
// saves killed part-way left beside `file` are removed by the next save.
bool replaceFileDurably(const std::filesystem::path& file, std::string_view bytes);

}  // namespace ltr
