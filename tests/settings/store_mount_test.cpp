// Saving onto file systems that refuse the write: a configuration folder
// mounted read-only, and one on a full file system. Root can write through
// any mode bits, so only a real mount shows these. Each case runs in a child
// process with mounts of its own (a mount namespace, in a user namespace when
// not root), so nothing outside the test ever sees them.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "base/files.hpp"
#include "settings/store.hpp"
#include "settings/table.hpp"
#include "support/collection_writer.hpp"

namespace fs = std::filesystem;
using ltr::Dictionary;

namespace {

bool writeProcFile(const char* file, const std::string& text) {
  int fd = ::open(file, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

// Makes this (single-threaded, forked) process's mounts its own.
bool privateMounts() {
  if (::unshare(CLONE_NEWNS) != 0) {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    if (!writeProcFile("/proc/self/setgroups", "deny") ||
        !writeProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !writeProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      return false;
  }
  return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

bool mountSmallTmpfs(const fs::path& at, unsigned long flags = 0) {
  return ::mount("tmpfs", at.c_str(), "tmpfs", flags, "size=64k,mode=0700") == 0;
}

// Runs `body` in a child with private mounts; its result, or the reason the
// child could not get there. `body` reports a failed check on stderr.
struct ChildResult {
  bool ran = false;
  bool passed = false;
  std::string said;
};

ChildResult inPrivateMounts(const std::function<bool()>& body) {
  int out[2];
  if (::pipe(out) != 0) return {};
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], STDERR_FILENO);
    ::close(out[0]);
    if (!privateMounts()) ::_exit(2);
    ::_exit(body() ? 0 : 1);
  }
  ::close(out[1]);
  ChildResult result;
  char buffer[512];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) result.said.append(buffer, n);
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.ran = WIFEXITED(status) && WEXITSTATUS(status) != 2;
  result.passed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return result;
}

bool check(bool condition, const char* what) {
  if (!condition) std::fprintf(stderr, "failed: %s\n", what);
  return condition;
}

std::string readText(const fs::path& file) {
  auto bytes = ltr::readFile(file);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

Dictionary bigSettings() {
  Dictionary settings = ltr::defaultSettings();
  settings["show"] = "custom";
  settings["custom"] = {{"name", "Big"}, {"ids", Dictionary::array()}};
  for (int i = 0; i < 1000; ++i) settings["custom"]["ids"].push_back("id" + std::to_string(i));
  return settings;
}

class StoreOnMounts : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(config);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(dir);
  }

  // Only the store file (and what the test put there itself) in its folder.
  bool nothingBesideTheStore(const std::string& also = "") {
    for (const auto& entry : fs::directory_iterator(file.parent_path())) {
      std::string name = entry.path().filename().string();
      if (name != file.filename().string() && name != also) {
        std::fprintf(stderr, "left behind: %s\n", name.c_str());
        return false;
      }
    }
    return true;
  }

  void expectPasses(const std::function<bool()>& body) {
    ChildResult child = inPrivateMounts(body);
    if (!child.ran) GTEST_SKIP() << "no private mount namespace here; see the file size limit test";
    EXPECT_TRUE(child.passed) << child.said;
  }

  fs::path dir = ltr::test::freshFolder("settings-mounts");
  fs::path config = dir / "config";
  ltr::Bundle bundle{"org.lumitrace.Lumitrace", dir, false};
  fs::path file = config / "lumitrace" / "modules" / "org.lumitrace.Lumitrace.json";
};

TEST_F(StoreOnMounts, ReadOnlyFolderKeepsTheOldSettings) {
  expectPasses([&] {
    Dictionary old = ltr::defaultSettings();
    old["hold"] = 30;
    // Nothing stored yet and nowhere to store it: the defaults, no folders.
    if (!check(mountSmallTmpfs(config, MS_RDONLY), "mount read-only")) return false;
    LTRSettingsStore::save(old, bundle);
    bool ok = check(LTRSettingsStore::defaultsForBundle(bundle) == ltr::defaultSettings(),
                    "defaults without a store") &&
              check(!fs::exists(config / "lumitrace"), "no folder made");
    if (!check(::umount(config.c_str()) == 0, "unmount")) return false;

    // Settings stored, then the folder turns read-only.
    if (!check(mountSmallTmpfs(config), "mount")) return false;
    LTRSettingsStore::save(old, bundle);
    const std::string before = readText(file);
    if (!check(::mount(nullptr, config.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0,
               "remount read-only"))
      return false;
    LTRSettingsStore::save(bigSettings(), bundle);
    return ok && check(!before.empty(), "first save") &&
           check(readText(file) == before, "file kept") &&
           check(LTRSettingsStore::defaultsForBundle(bundle) == old, "old settings load") &&
           nothingBesideTheStore();
  });
}

TEST_F(StoreOnMounts, FullFileSystemKeepsTheOldSettingsUntilThereIsRoom) {
  expectPasses([&] {
    if (!check(mountSmallTmpfs(config), "mount")) return false;
    Dictionary old = ltr::defaultSettings();
    old["camera"] = 2;
    LTRSettingsStore::save(old, bundle);
    const std::string before = readText(file);

    // Fill every block that is left.
    const fs::path filler = file.parent_path() / "filler";
    int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    char block[4096] = {};
    while (fd >= 0 && ::write(fd, block, sizeof block) > 0) {
    }
    ::close(fd);

    LTRSettingsStore::save(bigSettings(), bundle);  // a write fails part-way
    Dictionary small = old;
    small["camera"] = 1;
    LTRSettingsStore::save(small, bundle);  // no room even for a small one
    bool ok = check(!before.empty(), "first save") &&
              check(readText(file) == before, "file kept") &&
              check(LTRSettingsStore::defaultsForBundle(bundle) == old, "old settings load") &&
              nothingBesideTheStore("filler");

    fs::remove(filler);
    LTRSettingsStore::save(bigSettings(), bundle);
    return ok && check(LTRSettingsStore::defaultsForBundle(bundle) == bigSettings(),
                       "saved once there is room");
  });
}

}  // namespace
