// Lumitrace's entry in ~/.xscreensaver, on real files: none yet, one that
// xscreensaver-settings wrote, hand-written ones with comments.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "base/files.hpp"
#include "support/collection_writer.hpp"
#include "xscreensaver_file.hpp"

namespace ltr::test {
namespace {

const std::filesystem::path kWritten =
    LUMITRACE_TEST_DATA "/written-by-xscreensaver-settings";  // by 6.06, all defaults
const std::string kCommand = "lumitrace --root";

// XScreenSaver's own app-defaults when it is installed, else a short one
// in its form.
std::string appDefaults() {
  // The tests take both their input and their expected lists from this text, so they hold for
  // whatever program list the installed defaults carry.
  if (auto bytes = readFile("/etc/X11/app-defaults/XScreenSaver")) {
    return std::string(bytes->begin(), bytes->end());
  }
  // The short form has three entries, one switched off with "- ", which is enough for the check
  // for more than two programs below.
  return "! XScreenSaver defaults\n*mode: random\n*programs:\t\t\t\\\n\t\t\t\tmaze "
         "--root\t\t\\n\\\n"
         "- GL: \t\t\t\tsuperquadrics --root\t\\n\\\n  GL: \t\t\t\tpipes --root\t\t\\n\n\n"
         "*pointerHysteresis: 10\n";
}

// An unreadable file gives a marker text instead of an exception, so it shows up as a failed
// comparison.
std::string text(const std::filesystem::path& file) {
  auto bytes = readFile(file);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<unreadable>");
}

// Only text that ends in a newline counts as a line: "a\nb" gives just "a". Callers who need an
// unfinished last line add a newline first.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    out.push_back(text.substr(start, end - start));
  }
  return out;
}

// The programs of a programs: value, as XScreenSaver splits them.
std::vector<std::string> programs(const std::string& file, const std::string& key) {
  // The key must follow a newline, so callers put "\n" in front of a text whose first line may
  // hold the key. A missing key gives an empty list.
  std::size_t at = file.find("\n" + key);
  if (at == std::string::npos) return {};
  std::string value;
  for (std::size_t i = at + 1;; ++i) {
    std::size_t end = file.find('\n', i);
    std::string line = file.substr(i, end - i);
    // A line ending in a backslash goes on in the next one. The backslash is dropped and the lines
    // are joined without a newline.
    bool more = line.ends_with("\\") && !line.ends_with("\\n");
    value += more ? line.substr(0, line.size() - 1) : line;
    if (!more) break;
    // This stands on the newline, and the loop's ++i then steps to the next line.
    i = end;
  }
  value.erase(0, value.find(':') + 1);
  std::vector<std::string> out;
  // Here "\\n" is the two characters backslash and n, which end an entry. Text after the last of
  // them is not returned, so an entry is only counted when it is properly ended.
  for (std::size_t start = 0, end; (end = value.find("\\n", start)) != std::string::npos;
       start = end + 2) {
    std::string entry = value.substr(start, end - start);
    // Only the outer blanks go. The tabs inside an entry stay, which is why the expected Lumitrace
    // entry spells them out.
    entry.erase(0, entry.find_first_not_of(" \t"));
    entry.erase(entry.find_last_not_of(" \t") + 1);
    out.push_back(entry);
  }
  return out;
}

class XScreenSaverFile : public ::testing::Test {
 protected:
  void SetUp() override {
    root = freshFolder("xscreensaver");
    defaults = root / "XScreenSaver";
    // Only the defaults are written. The path in `file` names nothing yet, so each test starts
    // without a .xscreensaver unless it writes one.
    writeText(defaults, appDefaults());
    file = root / ".xscreensaver";
  }
  void TearDown() override { std::filesystem::remove_all(root); }

  XScreenSaverInstall install() { return installXScreenSaverProgram(file, defaults, kCommand); }

  std::filesystem::path root, defaults, file;
};

TEST_F(XScreenSaverFile, WithoutAFileXScreenSaversListGetsLumitraceLast) {
  XScreenSaverInstall done = install();
  ASSERT_TRUE(done.error.empty()) << done.error;
  EXPECT_TRUE(done.changed);
  // The defaults name the key with a star, the user's file without it, hence the two keys in this
  // test.
  std::vector<std::string> expected = programs("\n" + appDefaults(), "*programs:");
  // Guards against an empty or tiny list, with which the comparison below would prove little.
  ASSERT_GT(expected.size(), 2u);
  expected.push_back("GL:  \t\t\t\"Lumitrace\"  lumitrace --root");
  EXPECT_EQ(programs("\n" + text(file), "programs:"), expected);

  // A second install must find its own entry, report no change and leave the text as it was.
  std::string first = text(file);
  done = install();
  EXPECT_TRUE(done.error.empty());
  EXPECT_FALSE(done.changed);
  EXPECT_EQ(text(file), first);
}

TEST_F(XScreenSaverFile, AFileXScreenSaverWroteKeepsEveryLineAndItsOrder) {
  std::string before = text(kWritten);
  writeText(file, before);
  XScreenSaverInstall done = install();
  ASSERT_TRUE(done.error.empty()) << done.error;
  ASSERT_TRUE(done.changed);
  std::string after = text(file);
  std::vector<std::string> old = lines(before), now = lines(after);
  ASSERT_EQ(now.size(), old.size() + 1);
  std::vector<std::string> oldPrograms = programs(before, "programs:");
  std::vector<std::string> newPrograms = programs(after, "programs:");
  ASSERT_EQ(newPrograms.size(), oldPrograms.size() + 1);
  // The sizes were asserted above, so reading as many new entries as there are old ones stays in
  // bounds.
  EXPECT_TRUE(std::equal(oldPrograms.begin(), oldPrograms.end(), newPrograms.begin()));
  EXPECT_EQ(newPrograms.back(), "GL:  \t\t\t\"Lumitrace\"  lumitrace --root");
  // One line more, and no other line changed.
  auto added = std::find_if(now.begin(), now.end(), [](const std::string& line) {
    return line.find("Lumitrace") != std::string::npos;
  });
  ASSERT_NE(added, now.end());
  // With the added line taken out, comparing the whole lists checks the text and the order of all
  // other lines at once.
  now.erase(added);
  EXPECT_EQ(now, old);
  EXPECT_NE(after.find("selected:\t-1"), std::string::npos);

  EXPECT_FALSE(install().changed);
  EXPECT_EQ(text(file), after);
}

TEST_F(XScreenSaverFile, HandWrittenFilesKeepTheirCommentsAndOtherLines) {
  struct Case {
    const char* name;
    std::string before;
    std::vector<std::string> programs;  // after; empty: the file stays as it was
  };
  const Case cases[] = {
      {"comments and no list: the defaults' list is added",
       "# my settings\n! an X comment\ntimeout: 0:05:00\nmode: one",
       programs("\n" + appDefaults(), "*programs:")},
      {"an empty list",
       "# mine\nprograms:\nlock: False\n",
       {"GL:  \t\t\t\"Lumitrace\"  lumitrace --root"}},
      {"a last entry without its newline",
       "programs: \\\n  maze --root \\n\\\n  qix --root\n",
       {"maze --root", "qix --root", "GL:  \t\t\t\"Lumitrace\"  lumitrace --root"}},
      {"already there, by its full path and turned off",
       "programs: \\\n  maze --root \\n\\\n- GL: \"Mine\" /opt/lt/bin/lumitrace --root --camera "
       "still \\n\n",
       {}},
      {"already there, by its name", "programs: lumitrace -root\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case overwrites the file, so nothing of the case before is left in it.
    writeText(file, c.before);
    XScreenSaverInstall done = install();
    ASSERT_TRUE(done.error.empty()) << done.error;
    std::string after = text(file);
    if (c.programs.empty()) {
      EXPECT_FALSE(done.changed);
      EXPECT_EQ(after, c.before);
      continue;
    }
    EXPECT_TRUE(done.changed);
    std::vector<std::string> expected = c.programs;
    // The first case lists just the defaults' programs, so the new entry is added here. The other
    // changed cases already name it.
    if (expected.back().find("Lumitrace") == std::string::npos) {
      expected.push_back("GL:  \t\t\t\"Lumitrace\"  lumitrace --root");
    }
    EXPECT_EQ(programs("\n" + after, "programs:"), expected);
    // The added newline makes lines() return an unfinished last line too. In the first case "mode:
    // one" has no newline before the install and must have one afterwards.
    for (const std::string& line : lines(c.before + "\n")) {
      // The list's first line and its indented entries may be rewritten by the install; programs()
      // has compared them already.
      if (line.starts_with("programs:") || line.starts_with("  ")) continue;
      EXPECT_NE(after.find(line + "\n"), std::string::npos) << line;
    }
  }
}

TEST_F(XScreenSaverFile, ALinkIsFollowedAndBadFilesAreNamed) {
  std::filesystem::path target = root / "dotfiles" / "xscreensaver";
  std::filesystem::create_directories(target.parent_path());
  writeText(target, "programs: maze --root\n");
  std::filesystem::create_symlink(target, file);
  // The install must write through the link: the link stays a link and the target gets the entry.
  ASSERT_TRUE(install().changed);
  EXPECT_TRUE(std::filesystem::is_symlink(file));
  // The count is two only if the old entry, written without an end mark, was given one before
  // Lumitrace was added.
  EXPECT_EQ(programs("\n" + text(target), "programs:").size(), 2u);

  // Removing a link leaves its target alone, and a folder then takes the link's place.
  std::filesystem::remove(file);
  std::filesystem::create_directory(file);
  XScreenSaverInstall done = install();
  EXPECT_FALSE(done.changed);
  EXPECT_EQ(done.error, file.string() + ": not a file");
}

TEST(XScreenSaverCommand, NamesTheProgramOnlyWhenThePathFindsIt) {
  std::filesystem::path dir = freshFolder("xss-command");
  std::filesystem::path bin = dir / "bin", other = dir / "my games";
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(other);
  writeText(bin / "lumitrace", "");
  writeText(other / "lumitrace", "");
  // A folder in the path that does not exist must be passed over, and the bare name is enough once
  // bin is reached.
  EXPECT_EQ(xscreensaverCommand(bin / "lumitrace", ("/nowhere:" + bin.string()).c_str()),
            "lumitrace --root");
  EXPECT_EQ(xscreensaverCommand(bin / "lumitrace", "/usr/bin"),
            (bin / "lumitrace").string() + " --root");
  // The search meets another lumitrace in bin first, so the bare name would start the wrong
  // program. The full path is needed, in quotes because of the space in "my games".
  EXPECT_EQ(xscreensaverCommand(other / "lumitrace", (bin.string() + ":" + other.string()).c_str()),
            "\"" + (other / "lumitrace").string() + "\" --root");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ltr::test
