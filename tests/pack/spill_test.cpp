// The structures that packing keeps on disk past their budget.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <random>
#include <string>

#include "spill.hpp"
#include "support/collection_writer.hpp"

namespace fs = std::filesystem;
using ltr::pack::KeySet;
using ltr::pack::PagedFile;
using ltr::pack::SpillPlace;

// Drives PagedFile and KeySet with far more data than their memory budget and compares the answers
// with a simple model: a plain string, or the number a key was first given. The last test makes
// the file itself fail and checks the error text.
TEST(Spill, PagedFilesReadBackWhatWasWrittenWhereverItLies) {
  // Writes of any length at any place, most of them across pages, in 1 KiB
  // of memory over 64 KiB: every read agrees with a plain string, and
  // bytes never written read as zeros, in a file and all in memory alike.
  auto dir = ltr::test::freshFolder("paged");
  for (const SpillPlace& place : {SpillPlace{dir, 1024}, SpillPlace{}}) {
    PagedFile paged(place);
    std::string plain(1 << 16, '\0');
    std::mt19937 random(7);
    for (int step = 0; step < 20000; ++step) {
      // Keeps each access inside the 65536 bytes: at is at most 65235 and size at most 300, so the
      // furthest end is 65535.
      std::size_t at = random() % (plain.size() - 300), size = 1 + random() % 300;
      if (step % 3 == 0) {
        std::string bytes(size, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        paged.write(at, bytes.data(), size);
        plain.replace(at, size, bytes);
      } else {
        // Prefilled with ones so that bytes a read leaves untouched cannot pass for zeros.
        std::string read(size, '\1');
        paged.read(at, read.data(), size);
        ASSERT_EQ(read, plain.substr(at, size)) << "step " << step << " at " << at;
      }
    }
    std::string far(100, '\1');
    paged.read(std::uint64_t{1} << 30, far.data(), far.size());
    EXPECT_EQ(far, std::string(100, '\0'));
  }
  fs::remove_all(dir);
}

TEST(Spill, KeySetsAreExactPastTheirBudget) {
  auto dir = ltr::test::freshFolder("keys");
  KeySet keys(SpillPlace{dir, 512});
  for (std::uint32_t k = 0; k < 30000; ++k)
    ASSERT_FALSE(keys.insert("key " + std::to_string(k), k)) << k;
  EXPECT_EQ(keys.size(), 30000u);
  for (std::uint32_t k = 0; k < 30000; k += 7) {
    // A known key keeps its first number: this insert must return k, and the find after it shows
    // that 0 did not replace it.
    EXPECT_EQ(keys.insert("key " + std::to_string(k), 0), k);
    EXPECT_EQ(keys.find("key " + std::to_string(k)), k);
    EXPECT_FALSE(keys.find("key " + std::to_string(k) + " "));
  }
  fs::remove_all(dir);
}

TEST(Spill, AFileThatCannotGrowStopsWithTheReason) {
  auto dir = ltr::test::freshFolder("full");
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  // By default this signal ends the process; ignored, it lets the write fail with an error code
  // instead.
  auto handler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = before;
  // Lowers the soft limit alone, since an unprivileged process could not raise the hard limit
  // again afterwards.
  small.rlim_cur = 8192;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string message;
  try {
    PagedFile paged(SpillPlace{dir, 1024});
    std::string page(512, 'x');
    // The loop would write 1 MiB, 128 times the limit; without a throw message stays empty and the
    // check below fails.
    for (std::uint64_t at = 0; at < (1 << 20); at += page.size()) paged.write(at, page.data(), 512);
  } catch (const ltr::pack::SpillError& e) {
    message = e.what();
  }
  ::setrlimit(RLIMIT_FSIZE, &before);
  ::signal(SIGXFSZ, handler);
  EXPECT_EQ(message, "cannot write a file in " + dir.string() + ": File too large");
  fs::remove_all(dir);
}
