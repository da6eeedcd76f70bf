// The Debian package, made with cpack from the build tree under test: its
// name, control fields and files, and its programs run from its contents.

#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <sstream>

#include "base/files.hpp"

#include "installed.hpp"
#include "support/collection_writer.hpp"

namespace ltr::test {
namespace {

namespace fs = std::filesystem;

// Every test makes a package of its own: SetUp runs cpack into a fresh folder and leaves the path
// in `deb`, so a test may unpack or write under `root` without disturbing another. A failed ASSERT
// in SetUp keeps the test body from running, so the bodies can rely on `deb` being there.
class Package : public ::testing::Test {
 protected:
  void SetUp() override {
    root = freshFolder("package");
    Finished architecture = runProgram({"dpkg", "--print-architecture"}, {});
    ASSERT_EQ(architecture.status, 0) << "dpkg is needed to make the package";
    // dpkg ends its answer with a line end, which must not get into the file name: "amd64\n"
    // becomes "amd64", and the file expected ends in "_amd64.deb".
    std::string arch = architecture.out.substr(0, architecture.out.find('\n'));
    Finished made = runProgram({LUMITRACE_CPACK, "-G", "DEB", "-B", root.string(), "--config",
                                LUMITRACE_BUILD_DIR "/CPackConfig.cmake"},
                               {}, std::chrono::seconds(240));
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    deb = root / ("lumitrace_" LUMITRACE_PACKAGE_VERSION "_" + arch + ".deb");
    // A zero status from cpack does not tell under which name it wrote the package, so the
    // expected name is checked too.
    ASSERT_TRUE(fs::is_regular_file(deb)) << deb << " was not made:\n" << made.out;
  }

  void TearDown() override {
    std::error_code ignored;
    // This also runs after a SetUp that failed. The error code keeps a folder that cannot be
    // removed from throwing here.
    if (!root.empty()) fs::remove_all(root, ignored);
  }

  // Asks dpkg-deb for one control field and drops the line ends after it. For empty output
  // find_last_not_of gives npos, which plus 1 wraps to 0, so the result is an empty string.
  std::string field(const std::string& name) {
    Finished done = runProgram({"dpkg-deb", "-f", deb.string(), name}, {});
    EXPECT_EQ(done.status, 0) << done.err;
    return done.out.substr(0, done.out.find_last_not_of('\n') + 1);
  }

  fs::path root, deb;
};

TEST_F(Package, NamesItselfAndItsDependencies) {
  EXPECT_EQ(field("Package"), "lumitrace");
  EXPECT_EQ(field("Version"), LUMITRACE_PACKAGE_VERSION);
  EXPECT_NE(field("Maintainer").find('@'), std::string::npos);
  EXPECT_EQ(field("Recommends"), "xscreensaver, qt6-wayland");
  // The fields above are compared whole, but this one is searched name by name, so version limits
  // and further packages in the list do not matter.
  std::string depends = field("Depends");
  // From dpkg-shlibdeps, and what is loaded at run time rather than linked.
  for (const char* package :
       {"libqt6widgets6", "libqt6dbus6", "libqt6opengl6", "libepoxy0", "libpng16-16", "libicu72",
        "libxcb1", "zlib1g", "libbz2-1.0", "liblzma5", "libzstd1", "libegl-mesa0", "libglx-mesa0",
        "libgl1-mesa-dri"}) {
    EXPECT_NE(depends.find(package), std::string::npos) << package << " missing from " << depends;
  }
}

TEST_F(Package, HoldsTheInstalledTreeUnderUsrAndItsProgramsRun) {
  Finished listed = runProgram({"dpkg-deb", "-c", deb.string()}, {});
  ASSERT_EQ(listed.status, 0) << listed.err;
  for (const char* file :
       {"./usr/bin/lumitrace", "./usr/bin/lumitrace-ctl", "./usr/bin/lumitrace-pack",
        "./usr/share/lumitrace/Data/Games.ltr", "./usr/share/lumitrace/Trails.glsl",
        "./usr/share/lumitrace/SOURCES.md",
        "./usr/share/applications/org.lumitrace.Lumitrace.desktop",
        "./usr/share/icons/hicolor/scalable/apps/org.lumitrace.Lumitrace.svg",
        "./usr/share/xscreensaver/config/lumitrace.xml", "./usr/share/man/man1/lumitrace.1.gz"}) {
    // The space before and the line end after pin down the whole path. Without the line end,
    // "./usr/bin/lumitrace" would also be found in the line of "./usr/bin/lumitrace-ctl".
    EXPECT_NE(listed.out.find(std::string(" ") + file + "\n"), std::string::npos) << file;
  }
  std::istringstream lines(listed.out);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_NE(line.find(" ./usr/"), std::string::npos) << "outside /usr: " << line;
    std::istringstream words(line);
    std::string mode, owner;
    // A line of the listing begins with the mode and then owner/group, as in "-rwxr-xr-x
    // root/root". The account that ran the build must not show up here.
    words >> mode >> owner;
    EXPECT_EQ(owner, "root/root") << line;
  }

  fs::path contents = root / "contents";
  ASSERT_EQ(runProgram({"dpkg-deb", "-x", deb.string(), contents.string()}, {}).status, 0);
  fs::path picture = root / "packaged.png";
  // Software rendering on a surfaceless EGL platform needs neither a graphics card nor a display.
  // The command starts in /, so a relative path would be looked up there and not in the test's
  // folder.
  Finished rendered = runOutside({(contents / "usr/bin/lumitrace").string(), "render", "--size",
                                  "128x72", "-o", picture.string()},
                                 {{"LIBGL_ALWAYS_SOFTWARE", "1"}, {"EGL_PLATFORM", "surfaceless"}});
  ASSERT_EQ(rendered.status, 0) << rendered.err;
  auto light = pictureLight(picture);
  ASSERT_TRUE(light);
  // Of the 128 x 72 = 9216 pixels more than 20 must be lit. That tells a drawn picture from a
  // black one without tying the test to what is drawn.
  EXPECT_GT(light->lit, 20);
}

// The package's licence, in Debian's machine-readable form, is the source
// tree's LICENSE; the games' note and the changelog come with it; and
// lintian, Debian's own check of packages, finds no error.
TEST_F(Package, CarriesItsLicenceAndChangelogAndLintianFindsNoError) {
  fs::path contents = root / "contents";
  ASSERT_EQ(runProgram({"dpkg-deb", "-x", deb.string(), contents.string()}, {}).status, 0);
  fs::path doc = contents / "usr/share/doc/lumitrace";
  auto copyright = readFile(doc / "copyright");
  ASSERT_TRUE(copyright);
  std::string text(copyright->begin(), copyright->end());
  // rfind with position 0 can match only at the very start, so this asks whether the text begins
  // with the line.
  EXPECT_EQ(
      text.rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0),
      0u);
  EXPECT_NE(text.find("Copyright: 2026 The Lumitrace authors\nLicense: Expat\n"),
            std::string::npos);
  EXPECT_NE(text.find("Files: data/games/*"), std::string::npos);
  EXPECT_NE(text.find("They are in the public domain."), std::string::npos);
  // The Expat paragraph, unfolded, is the permission text of LICENSE.
  std::string licence;
  // The line end and the indented "Permission" in the search pick the paragraph that carries the
  // licence text, not a files paragraph that merely names Expat as its licence. The first getline
  // then drops the "License: Expat" line itself.
  std::istringstream lines(text.substr(text.find("License: Expat\n Permission")));
  std::getline(lines, licence);
  licence.clear();
  // Continuation lines begin with a space, so the first line without one ends the paragraph. The
  // space is taken off, and " ." stands for an empty line.
  for (std::string line; std::getline(lines, line) && line.rfind(" ", 0) == 0;)
    licence += (line == " ." ? "" : line.substr(1)) + "\n";
  auto source = readFile(LUMITRACE_SOURCE_LICENSE);
  ASSERT_TRUE(source);
  std::string original(source->begin(), source->end());
  EXPECT_NE(original.find("Copyright (c) 2026 The Lumitrace authors\n"), std::string::npos);
  // Compares the texts word by word, so that different line breaks and indentation in the two
  // files do not count as a difference.
  auto words = [](const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> all;
    for (std::string w; in >> w;) all.push_back(w);
    return all;
  };
  EXPECT_EQ(words(licence), words(original.substr(original.find("Permission is hereby"))));

  auto changelog = gunzip(doc / "changelog.Debian.gz");
  ASSERT_TRUE(changelog);
  EXPECT_EQ(changelog->rfind("lumitrace (" LUMITRACE_PACKAGE_VERSION ") ", 0), 0u) << *changelog;

  // With --fail-on error the status reports errors but not mere warnings. The output is searched
  // for error lines as well.
  Finished linted =
      runProgram({"lintian", "--fail-on", "error", deb.string()}, {}, std::chrono::seconds(120));
  EXPECT_EQ(linted.status, 0) << "lintian (scripts/setup installs it):\n"
                              << linted.out << linted.err;
  EXPECT_EQ(linted.out.find("E: "), std::string::npos) << linted.out;
}

// scripts/check-package checks in a copy of a Debian root; when the check
// fails the copy is kept and named with its size, as is the base it keeps for
// the next check. (A root that is no Debian system fails at once.)
TEST(CheckPackage, SaysWhereItsRootsAreAndHowLarge) {
  if (geteuid() != 0) GTEST_SKIP() << "check-package needs root";
  fs::path work = freshFolder("check-package");
  // A prepared base with a marker and 64 KiB of filler, but no system in it. The check therefore
  // fails early, which is the case whose messages are wanted here.
  fs::create_directories(work / "base/tmp");
  writeText(work / "base/.complete", "");
  writeText(work / "base/tmp/filler", std::string(64 * 1024, 'x'));
  fs::path deb = work / "lumitrace_0-1_all.deb";
  writeText(deb, "not a package");
  Finished checked = runProgram({LUMITRACE_SOURCE_DIR "/scripts/check-package", deb.string()},
                                {{"LUMITRACE_CHECK_DIR", work.string()}}, std::chrono::seconds(60));
  EXPECT_NE(checked.status, 0);
  fs::path root = work / "root";
  EXPECT_TRUE(fs::is_directory(root));
  // The kept root is named on the error output, together with the command that removes it, while
  // the kept base is named on the standard output. Both sizes must be given in K, which suits
  // folders this small.
  EXPECT_TRUE(std::regex_search(
      checked.err, std::regex("the root it checked in is kept in " + root.string() +
                              " \\([0-9.]+K\\); remove it with: rm -rf " + root.string())))
      << checked.err;
  EXPECT_TRUE(std::regex_search(checked.out,
                                std::regex("the Debian 12 base is kept for the next check in " +
                                           (work / "base").string() + " \\([0-9.]+K\\)")))
      << checked.out;
  fs::remove_all(work);
}

}  // namespace
}  // namespace ltr::test
