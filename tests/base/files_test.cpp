/*
 * Tests reading files whole, up to a limit or through a mapping, with the awkward cases: pipes,
 * devices, folders, empty files and a file that grows during the read. Each test works in a fresh
 * folder that is removed afterwards. The last test watches the process's resident memory to see
 * that dropped pages really go.
 */
#include "base/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "support/collection_writer.hpp"

namespace fs = std::filesystem;

class Files : public ::testing::Test {
 protected:
  fs::path dir = ltr::test::freshFolder("files");
  void TearDown() override { fs::remove_all(dir); }
};

TEST_F(Files, ReadsWholeFileOrUpToTheLimit) {
  ltr::test::writeText(dir / "a", "hello world");
  EXPECT_EQ(ltr::readFile(dir / "a"),
            (ltr::Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}));
  EXPECT_EQ(ltr::readFile(dir / "a", 5), (ltr::Bytes{'h', 'e', 'l', 'l', 'o'}));
  ltr::test::writeText(dir / "empty", "");
  // An empty file is a success with no bytes, not an empty optional.
  EXPECT_EQ(ltr::readFile(dir / "empty"), ltr::Bytes{});
}

TEST_F(Files, RefusesWhatIsNotARegularFile) {
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // Opening a pipe for reading normally waits for a writer, and none comes here, so a plain open
  // would hang the test.
  EXPECT_FALSE(ltr::readFile(dir / "fifo"));  // must not block
  EXPECT_FALSE(ltr::readFile(dir));
  EXPECT_FALSE(ltr::readFile(dir / "missing"));
  EXPECT_FALSE(ltr::readFile("/dev/zero", 16));
  EXPECT_FALSE(ltr::MappedFile::open(dir / "fifo"));
  EXPECT_FALSE(ltr::MappedFile::open(dir));
}

TEST_F(Files, AFileThatGrowsWhileReadGivesAPrefixUpToTheLimit) {
  const fs::path file = dir / "growing";
  ltr::test::writeText(file, "start:");
  std::atomic<bool> stop = false;
  std::thread writer([&] {
    std::FILE* f = std::fopen(file.c_str(), "ab");
    for (int i = 0; i < 4096 && !stop; ++i) {  // up to 16 MiB of "0123"
      const std::string block(4096, "0123"[i % 4]);
      std::fwrite(block.data(), 1, block.size(), f);
      std::fflush(f);
    }
    std::fclose(f);
  });
  std::vector<ltr::Bytes> reads;
  // A failed read is stored as empty and caught later by the check for at least the 6 bytes of
  // "start:". No assertion may come before the join, because leaving the test with the thread
  // still running would end the process.
  for (int i = 0; i < 20; ++i) reads.push_back(ltr::readFile(file, 1 << 20).value_or(ltr::Bytes()));
  stop = true;
  writer.join();
  const auto final = ltr::readFile(file);
  ASSERT_TRUE(final);
  for (const auto& bytes : reads) {
    EXPECT_LE(bytes.size(), 1u << 20);
    EXPECT_GE(bytes.size(), 6u);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), final->begin()));
  }
}

TEST_F(Files, MapsOrReadsTheSameBytes) {
  ltr::test::writeText(dir / "a", "LTR1 and more");
  auto file = ltr::MappedFile::open(dir / "a");
  ASSERT_TRUE(file);
  auto moved = std::move(*file);
  std::string seen(moved.bytes().begin(), moved.bytes().end());
  EXPECT_EQ(seen, "LTR1 and more");
  ltr::test::writeText(dir / "empty", "");
  // Linux refuses to map zero bytes, so an empty file cannot go the usual way and still has to
  // open.
  auto empty = ltr::MappedFile::open(dir / "empty");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->bytes().empty());
}

// The resident pages of files mapped by this process, in KiB (a file in
// tmpfs counts as shared memory).
long residentFileKiB() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  char line[256];
  long kib = 0, part = 0;
  while (status && std::fgets(line, sizeof line, status))
    if (std::sscanf(line, "RssFile: %ld kB", &part) == 1 ||
        std::sscanf(line, "RssShmem: %ld kB", &part) == 1)
      kib += part;
  if (status) std::fclose(status);
  return kib;
}

TEST_F(Files, DroppedPagesGoAndComeBackTheSame) {
  std::string text(16 << 20, 'x');
  // One letter per 4096 bytes marks the place, so page 27 begins with 27 % 26 = 1, a 'b'.
  for (std::size_t i = 0; i < text.size(); i += 4096)
    text[i] = static_cast<char>('a' + i / 4096 % 26);
  ltr::test::writeText(dir / "big", text);
  auto file = ltr::MappedFile::open(dir / "big");
  ASSERT_TRUE(file);
  long before = residentFileKiB();
  auto sum = [&] {
    unsigned long s = 0;
    for (std::uint8_t b : file->bytes()) s += b;
    return s;
  };
  unsigned long first = sum();
  long read = residentFileKiB();
  file->dropPages();
  long dropped = residentFileKiB();
  // Both bounds are in KiB: reading 16 MiB must add more than 12 MiB, and after the drop less than
  // 4 MiB may remain. The slack allows for other mapped files coming and going.
  EXPECT_GT(read - before, 12 << 10);
  EXPECT_LT(dropped - before, 4 << 10);
  EXPECT_EQ(sum(), first);
  // The sum would not notice bytes that changed places, so the content is compared in order too.
  EXPECT_TRUE(std::equal(text.begin(), text.end(), file->bytes().begin()));
}
