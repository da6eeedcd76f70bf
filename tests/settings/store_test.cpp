/*
 * Checks how LTRSettingsStore loads, saves and names its JSON files. Each test gets a fresh
 * folder, with XDG_CONFIG_HOME and HOME pointing into it, so the user's own settings are not
 * touched. Tests either put a file in place by hand and load it, or save and then look at both the
 * file and what loads back. Failed saves are provoked with a file size limit, a folder in the way
 * and text that is not UTF-8; the old state must survive them with no temporary left.
 */
#include "settings/store.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>

#include "base/files.hpp"
#include "settings/table.hpp"
#include "support/collection_writer.hpp"

namespace fs = std::filesystem;
using ltr::Dictionary;

namespace {

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
 public:
  // Copies the old value before changing the variable, since setenv may invalidate the pointer
  // from getenv. A null value unsets the variable.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  // A variable that was not set before is unset again, not left as an empty string. Nested scopes
  // undo themselves in reverse order.
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  // Not copied, so the name has to outlive the object; the callers here pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

// A file that cannot be read gives the same empty string as an empty file.
std::string readText(const fs::path& file) {
  auto bytes = ltr::readFile(file);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// The mask drops the file type and keeps the permission bits with setuid, setgid and sticky. If
// stat fails, the zeroed struct gives 0, which matches none of the expected modes.
unsigned modeOf(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// Differs from the defaults in "show" and "custom", so a load that fell back to the defaults
// cannot pass for a saved one.
Dictionary withCustom() {
  Dictionary settings = ltr::defaultSettings();
  settings["show"] = "custom";
  settings["custom"] = {{"name", "Imported"}, {"ids", {"b", "a"}}};
  return settings;
}

}  // namespace

// The fixture's members are initialised in the order they are declared: the folder first, then the
// paths and environment variables built from it. Both bundles share one identifier and differ only
// in the last flag, which decides between the "modules" folder and the one above it. The config
// folder is not created here, so tests can tell whether the code under test made it.
class Store : public ::testing::Test {
 protected:
  fs::path dir = ltr::test::freshFolder("settings");
  fs::path config = dir / "config";
  ScopedEnv xdg{"XDG_CONFIG_HOME", config.c_str()};
  ScopedEnv home{"HOME", (dir / "home").c_str()};
  ltr::Bundle module{"org.lumitrace.Lumitrace", dir, false};
  ltr::Bundle app{"org.lumitrace.Lumitrace", dir, true};
  fs::path moduleFile = config / "lumitrace" / "modules" / "org.lumitrace.Lumitrace.json";
  fs::path appFile = config / "lumitrace" / "org.lumitrace.Lumitrace.json";

  void TearDown() override { fs::remove_all(dir); }

  // Writes the file directly, without the save under test, so that it can hold content a save
  // would not produce.
  void store(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    ltr::test::writeText(file, text);
  }
  // Lists hidden files too, so a leftover temporary shows up. The names are sorted because a
  // directory is read in no particular order.
  std::vector<std::string> filesBeside(const fs::path& file) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(Store, NothingStoredGivesTheDefaults) {
  // Comparing the dumped text checks the order of the members and the kind of each value as well.
  Dictionary loaded = LTRSettingsStore::defaultsForBundle(module);
  EXPECT_EQ(loaded.dump(), R"({"show":"all","camera":0,"draw":0,"hold":12,"shape":0,"style":0,)"
                           R"("shuffle":true,"captions":false})");
  EXPECT_FALSE(fs::exists(config));  // loading writes nothing
}

TEST_F(Store, TakesStoredValuesOfTheExpectedKindOnly) {
  struct Case {
    const char* stored;
    Dictionary changes;  // members of the result that differ from the defaults
  };
  // Kind is checked but range is not: 999 and -1 are kept. Booleans and numbers pass for each
  // other, while a string, array or null in a number's place falls back to the default. A "custom"
  // is taken whole, with its extra members, or not at all, and keys are case-sensitive.
  const Case cases[] = {
      {R"({"hold":30,"show":5})", {{"hold", 30}}},
      {R"({"camera":"Orbit"})", Dictionary::object()},
      {R"({"captions":1,"hold":true})", {{"captions", 1}, {"hold", true}}},
      {R"({"draw":999,"shape":2.5,"style":-1})", {{"draw", 999}, {"shape", 2.5}, {"style", -1}}},
      {R"({"show":"career/x","shuffle":0,"camera":[1],"draw":null})",
       {{"show", "career/x"}, {"shuffle", 0}}},
      {R"({"custom":{"name":"x","ids":[],"extra":1}})",
       {{"custom", {{"name", "x"}, {"ids", Dictionary::array()}, {"extra", 1}}}}},
      {R"({"custom":{"name":3,"ids":["a"]}})", Dictionary::object()},
      {R"({"custom":{"name":"x","ids":"a"}})", Dictionary::object()},
      {R"({"custom":{"name":"x"}})", Dictionary::object()},
      {R"({"custom":"x"})", Dictionary::object()},
      {R"({"unknown":1,"Show":"x"})", Dictionary::object()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    store(moduleFile, std::string(R"({"Exhibition":)") + c.stored + "}");
    Dictionary expected = ltr::defaultSettings();
    for (const auto& [key, value] : c.changes.items()) expected[key] = value;
    Dictionary loaded = LTRSettingsStore::defaultsForBundle(module);
    EXPECT_EQ(loaded, expected);
    EXPECT_EQ(loaded.size(), expected.size());
  }
  // The file still holds the last case, which has no "captions", so this reads the default.
  EXPECT_TRUE(ltr::boolValue(LTRSettingsStore::defaultsForBundle(module), "captions") == false);
}

TEST_F(Store, SavedSettingsComeBackWithTheirKinds) {
  Dictionary settings = withCustom();
  settings["hold"] = 12.0;
  // The largest 64-bit unsigned value does not fit a signed integer, so it shows that the number
  // goes through neither a signed type nor a double.
  settings["camera"] = std::uint64_t{18446744073709551615u};
  settings["draw"] = -8;
  settings["captions"] = true;
  settings["custom"]["extra"] = {1, 2.5, "x", nullptr, {{"nested", false}}};
  LTRSettingsStore::save(settings, module);

  std::string text = readText(moduleFile);
  // Without the ".0" in the file, hold would load back as an integer.
  EXPECT_NE(text.find("12.0"), std::string::npos);
  auto file = ltr::parseJSON(text);
  ASSERT_TRUE(file);
  EXPECT_EQ((*file)["Exhibition"].dump(), settings.dump());

  Dictionary loaded = LTRSettingsStore::defaultsForBundle(module);
  EXPECT_EQ(loaded.dump(), settings.dump());
  EXPECT_TRUE(loaded["hold"].is_number_float());
  EXPECT_TRUE(loaded["camera"].is_number_unsigned());
  EXPECT_TRUE(loaded["captions"].is_boolean());
}

TEST_F(Store, MainAndModuleStoresAreSeparatePrivateFiles) {
  LTRSettingsStore::save(withCustom(), module);
  EXPECT_EQ(LTRSettingsStore::defaultsForBundle(module), withCustom());
  // The module's settings must not show through in the main store, which has no file yet.
  EXPECT_EQ(LTRSettingsStore::defaultsForBundle(app), ltr::defaultSettings());

  Dictionary appSettings = ltr::defaultSettings();
  appSettings["hold"] = 60;
  LTRSettingsStore::save(appSettings, app);
  EXPECT_EQ(LTRSettingsStore::defaultsForBundle(app), appSettings);
  EXPECT_EQ(LTRSettingsStore::defaultsForBundle(module), withCustom());

  EXPECT_EQ(LTRSettingsStore::storePath(module), moduleFile);
  EXPECT_EQ(LTRSettingsStore::storePath(app), appFile);
  // The first save had to create these three folders, so the modes are the ones it gave them.
  for (const fs::path& folder : {config, config / "lumitrace", config / "lumitrace" / "modules"})
    EXPECT_EQ(modeOf(folder), 0700u) << folder;
  EXPECT_EQ(modeOf(moduleFile), 0600u);
  EXPECT_EQ(modeOf(appFile), 0600u);
}

TEST_F(Store, SavingReplacesOnlyTheExhibition) {
  // "Window" and "Recent" stand for members that belong to others: a save has to read the file
  // first and write them back unchanged.
  store(moduleFile, R"({"Window":{"x":10},"Exhibition":{"hold":3},"Recent":[1]})");
  LTRSettingsStore::save(withCustom(), module);
  auto file = ltr::parseJSON(readText(moduleFile));
  ASSERT_TRUE(file);
  EXPECT_EQ((*file)["Window"], Dictionary({{"x", 10}}));
  EXPECT_EQ((*file)["Recent"], Dictionary({1}));
  EXPECT_EQ((*file)["Exhibition"], withCustom());
}

TEST_F(Store, BrokenOrForeignFileGivesDefaultsAndIsReplaced) {
  // The explicit lengths keep the NULs in the strings: the JSON is 26 bytes, so 26 + 4 makes 30
  // and 26 + 1 + 7 makes 34.
  const std::string contents[] = {
      "",
      "{\"Exhibition\":{\"hold\":30}",
      "[1,2]",
      "null",
      "{\"Exhibition\":5}",
      "\xFF\xFE{}",
      "{\"Exhibition\":{\"show\":\"\xC3\x28\"}}",
      // The JSON library stopped at a NUL and took the rest for nothing.
      std::string("{\"Exhibition\":{\"hold\":30}}\0\0\0\0", 30),
      std::string("{\"Exhibition\":{\"hold\":30}}\0garbage", 34),
      // Kept members are written back on save: too deep to handle is unread.
      "{\"Exhibition\":{\"hold\":30},\"Other\":" + std::string(100000, '[') +
          std::string(100000, ']') + "}",
  };
  for (const auto& content : contents) {
    // Shortened because the last text is over 200000 bytes long.
    SCOPED_TRACE(content.substr(0, 40));
    store(moduleFile, content);
    EXPECT_EQ(LTRSettingsStore::defaultsForBundle(module), ltr::defaultSettings());
    // A file that cannot be read must not block saving, or the user could never store settings
    // again.
    LTRSettingsStore::save(withCustom(), module);
    EXPECT_EQ(LTRSettingsStore::defaultsForBundle(module), withCustom());
  }
}

TEST_F(Store, TemporariesOfKilledSavesAreSweptByTheNextSave) {
  LTRSettingsStore::save(withCustom(), module);
  fs::path folder = moduleFile.parent_path();
  // The stale file has the form of a save's temporary: a dot, the store's file name and a suffix.
  // The foreign one has the same suffix but another name in front, so a sweep that went by the
  // suffix alone would delete it.
  fs::path stale = folder / ("." + moduleFile.filename().string() + ".Ab12Cd");
  fs::path foreign = folder / ".notes.Ab12Cd";
  ltr::test::writeText(stale, "{\"Exhibition\":{\"ho");
  ltr::test::writeText(foreign, "not ours");
  // Loading takes no notice of the half-written temporary.
  EXPECT_EQ(LTRSettingsStore::defaultsForBundle(module), withCustom());

  {
    // While another save runs (it holds the folder's lock), its temporary stays.
    int running = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    // A shared lock is enough to keep out an exclusive one. flock ties the lock to this opening of
    // the folder, so it counts against a save in the same process too.
    ASSERT_EQ(::flock(running, LOCK_SH), 0);
    LTRSettingsStore::save(ltr::defaultSettings(), module);
    EXPECT_EQ(readText(stale), "{\"Exhibition\":{\"ho");
    ::close(running);
  }
  // Closing the descriptor released the lock, so this save may sweep.
  LTRSettingsStore::save(withCustom(), module);
  EXPECT_EQ(LTRSettingsStore::defaultsForBundle(module), withCustom());
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_EQ(readText(foreign), "not ours");
}

TEST_F(Store, FullDiskLeavesTheOldFileAndNoTemporary) {
  LTRSettingsStore::save(ltr::defaultSettings(), module);
  const std::string before = readText(moduleFile);
  Dictionary big = withCustom();
  // These ids add more than 10000 bytes, far beyond the 100 to spare under the limit set below.
  for (int i = 0; i < 2000; ++i) big["custom"]["ids"].push_back("id" + std::to_string(i));

  // A file size limit makes write() fail part-way, as a full disk does.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit old {};
  ::getrlimit(RLIMIT_FSIZE, &old);
  struct rlimit tight = old;
  // Only the soft limit is lowered, because an unprivileged process could not raise the hard one
  // again. The default action of SIGXFSZ would end the process; with the signal ignored, write()
  // reports an error instead.
  tight.rlim_cur = before.size() + 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
  LTRSettingsStore::save(big, module);
  ::setrlimit(RLIMIT_FSIZE, &old);
  // The limit and the handler are put back before the checks, which may have to write output of
  // their own.
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(readText(moduleFile), before);
  EXPECT_EQ(filesBeside(moduleFile), std::vector<std::string>{moduleFile.filename()});
}

TEST_F(Store, FailedRenameRemovesTheTemporary) {
  // This makes the store's own path a folder with something in it, so the save gets as far as the
  // rename and fails there.
  fs::create_directories(moduleFile / "occupied");  // rename cannot replace a folder
  LTRSettingsStore::save(withCustom(), module);
  EXPECT_TRUE(fs::is_directory(moduleFile / "occupied"));
  EXPECT_EQ(filesBeside(moduleFile), std::vector<std::string>{moduleFile.filename()});
  EXPECT_EQ(LTRSettingsStore::defaultsForBundle(module), ltr::defaultSettings());
}

TEST_F(Store, SettingsThatAreNotJSONTextWriteNothing) {
  LTRSettingsStore::save(withCustom(), module);
  Dictionary bad = withCustom();
  // 0xC3 starts a two-byte sequence, but 0x28 is not a continuation byte, so these settings cannot
  // be written as JSON text. The earlier file has to stay as it was.
  bad["custom"]["name"] = "\xC3\x28";  // not UTF-8
  LTRSettingsStore::save(bad, module);
  EXPECT_EQ(LTRSettingsStore::defaultsForBundle(module), withCustom());
}

TEST_F(Store, RefusesIdentifiersThatCouldLeaveTheFolder) {
  struct Case {
    std::string identifier;
    bool accepted;
  };
  // A leading dot is refused, but dots inside a name are harmless to the path, so "a..b" passes.
  // Letters outside ASCII are accepted, while control characters are not, including U+0085, which
  // takes two bytes in UTF-8.
  const Case cases[] = {
      {"org.lumitrace.Lumitrace", true},
      {"a..b", true},
      {"Zo\u00EB", true},
      {"", false},
      {".", false},
      {"..", false},
      {".hidden", false},
      {"a/b", false},
      {"../escape", false},
      {"/etc/passwd", false},
      {"a\nb", false},
      {std::string("a\0b", 3), false},
      {"a\x7F", false},
      {"a\u0085", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.identifier);
    for (bool isMain : {false, true}) {
      ltr::Bundle bundle{c.identifier, dir, isMain};
      EXPECT_EQ(LTRSettingsStore::storePath(bundle).has_value(), c.accepted);
      // Accepted identifiers are not saved, since that would create the config folder whose
      // absence proves the refusals.
      if (c.accepted) continue;
      LTRSettingsStore::save(withCustom(), bundle);
      EXPECT_FALSE(fs::exists(config)) << "something was written";
    }
  }
  // Nothing is read for a refused identifier either, even where a file sits.
  store(config / "lumitrace" / "modules" / "a" / "b.json", R"({"Exhibition":{"hold":30}})");
  // Joined unchecked, "a/b" would lead to the file just stored, and its hold of 30 would show
  // instead of 12.
  EXPECT_EQ(LTRSettingsStore::defaultsForBundle({"a/b", dir, false}), ltr::defaultSettings());
}

TEST_F(Store, ConfigFolderFollowsXDGConfigHomeOrHome) {
  const fs::path homeConfig = dir / "home" / ".config" / "lumitrace" / "modules";
  struct Case {
    const char* xdg;
    fs::path expected;
  };
  // An empty or relative XDG_CONFIG_HOME counts as unset, and the path falls back to .config under
  // HOME.
  const Case cases[] = {
      {nullptr, homeConfig},
      {"", homeConfig},
      {"relative/config", homeConfig},
      {config.c_str(), config / "lumitrace" / "modules"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xdg ? c.xdg : "(unset)");
    // Covers the fixture's value for one round and restores it at the end of the round.
    ScopedEnv set("XDG_CONFIG_HOME", c.xdg);
    EXPECT_EQ(LTRSettingsStore::storePath(module), c.expected / "org.lumitrace.Lumitrace.json");
  }
  ScopedEnv unsetXDG("XDG_CONFIG_HOME", nullptr);
  // Nothing has created the home folder yet, so the save has to make the whole path down to
  // "modules".
  LTRSettingsStore::save(withCustom(), module);
  EXPECT_EQ(LTRSettingsStore::defaultsForBundle(module), withCustom());
  EXPECT_TRUE(fs::exists(homeConfig / "org.lumitrace.Lumitrace.json"));
}
