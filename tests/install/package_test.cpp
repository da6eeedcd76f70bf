// The Debian package, made with cpack from the build tree under test: its
// name, control fields and files, and its programs run from its contents.

#include <gtest/gtest.h>

#include <sstream>

#include "installed.hpp"
#include "support/collection_writer.hpp"

namespace ltr::test {
namespace {

namespace fs = std::filesystem;

class Package : public ::testing::Test {
 protected:
  void SetUp() override {
    root = freshFolder("package");
    Finished architecture = runProgram({"dpkg", "--print-architecture"}, {});
    ASSERT_EQ(architecture.status, 0) << "dpkg is needed to make the package";
    std::string arch = architecture.out.substr(0, architecture.out.find('\n'));
    Finished made = runProgram({LUMITRACE_CPACK, "-G", "DEB", "-B", root.string(), "--config",
                                LUMITRACE_BUILD_DIR "/CPackConfig.cmake"},
                               {}, std::chrono::seconds(240));
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    deb = root / ("lumitrace_" LUMITRACE_PACKAGE_VERSION "_" + arch + ".deb");
    ASSERT_TRUE(fs::is_regular_file(deb)) << deb << " was not made:\n" << made.out;
  }

  void TearDown() override {
    std::error_code ignored;
    if (!root.empty()) fs::remove_all(root, ignored);
  }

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
    EXPECT_NE(listed.out.find(std::string(" ") + file + "\n"), std::string::npos) << file;
  }
  std::istringstream lines(listed.out);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_NE(line.find(" ./usr/"), std::string::npos) << "outside /usr: " << line;
    std::istringstream words(line);
    std::string mode, owner;
    words >> mode >> owner;
    EXPECT_EQ(owner, "root/root") << line;
  }

  fs::path contents = root / "contents";
  ASSERT_EQ(runProgram({"dpkg-deb", "-x", deb.string(), contents.string()}, {}).status, 0);
  fs::path picture = root / "packaged.png";
  Finished rendered = runOutside({(contents / "usr/bin/lumitrace").string(), "render", "--size",
                                  "128x72", "-o", picture.string()},
                                 {{"LIBGL_ALWAYS_SOFTWARE", "1"}, {"EGL_PLATFORM", "surfaceless"}});
  ASSERT_EQ(rendered.status, 0) << rendered.err;
  auto light = pictureLight(picture);
  ASSERT_TRUE(light);
  EXPECT_GT(light->lit, 20);
}

}  // namespace
}  // namespace ltr::test
