/*
 * Checks that DurableFile leaves its target alone until commit, by way of a temporary file in the
 * same folder. The calls go in the order open, write, commit, and an object destroyed before
 * commit takes its temporary with it.
 */
#include "base/durable.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "base/files.hpp"
#include "support/collection_writer.hpp"

namespace fs = std::filesystem;

class Durable : public ::testing::Test {
 protected:
  fs::path dir = ltr::test::freshFolder("durable");
  void TearDown() override { fs::remove_all(dir); }

  std::size_t entries() const {
    // Hidden names are counted as well, though not the entries for the folder itself and its
    // parent, so a temporary left behind shows up here.
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {}));
  }
};

TEST_F(Durable, TheTargetChangesOnlyOnCommitAndNoTemporaryStays) {
  const fs::path file = dir / "picture.png";
  ltr::test::writeText(file, "old");
  {
    ltr::DurableFile out(file);
    ASSERT_TRUE(out.open());
    ASSERT_TRUE(out.write("half"));
    EXPECT_EQ(entries(), 2u);  // the target and a hidden temporary beside it
    // Dropped before commit: the old content stays.
  }
  EXPECT_EQ(ltr::readFile(file), (ltr::Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(entries(), 1u);

  ltr::DurableFile out(file);
  ASSERT_TRUE(out.open());
  ASSERT_TRUE(out.write("new"));
  ASSERT_TRUE(out.commit(0644));
  EXPECT_EQ(ltr::readFile(file), (ltr::Bytes{'n', 'e', 'w'}));
  EXPECT_EQ(entries(), 1u);
  struct stat info;
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  EXPECT_FALSE(out.commit());  // once only
}

TEST_F(Durable, AFolderThatIsNotThereFailsWithItsReason) {
  ltr::DurableFile out(dir / "missing" / "file");
  EXPECT_FALSE(out.open());
  EXPECT_EQ(out.error(), ENOENT);
  // After a failed open, write and commit have to report failure too.
  EXPECT_FALSE(out.write("x"));
  EXPECT_FALSE(out.commit());
  EXPECT_FALSE(ltr::replaceFileDurably(dir / "missing" / "file", "x"));
}
