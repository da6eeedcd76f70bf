#include "settings/store.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "base/durable.hpp"
#include "base/files.hpp"
#include "settings/settings.hpp"
#include "settings/table.hpp"

namespace fs = std::filesystem;

namespace ltr {

namespace {

// Far above any real store (100,000 show ids fit in about 10 MB); a longer
// file reads as broken instead of filling memory.
constexpr std::uint64_t StoreByteLimit = 64u << 20;

// Identifiers become file names: nothing that could name another folder, a
// hidden file or carry control characters (C0, DEL, and C1 as UTF-8).
bool isSafeIdentifier(std::string_view id) {
  if (id.empty() || id.front() == '.') return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    auto c = static_cast<unsigned char>(id[i]);
    if (c == '/' || c < 0x20 || c == 0x7F) return false;
    if (c == 0xC2 && i + 1 < id.size()) {
      auto next = static_cast<unsigned char>(id[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return false;
    }
  }
  return true;
}

std::optional<fs::path> homeFolder() {
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return fs::path(home);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !found->pw_dir || found->pw_dir[0] != '/')
    return std::nullopt;
  return fs::path(found->pw_dir);
}

// A relative XDG_CONFIG_HOME is invalid and ignored, as the base directory
// rules say.
std::optional<fs::path> configFolder() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') return fs::path(xdg);
  auto home = homeFolder();
  if (!home) return std::nullopt;
  return *home / ".config";
}

// The whole stored file when it is a JSON object; empty when it is missing,
// unreadable, too long or anything else.
std::optional<Dictionary> readStore(const fs::path& file) {
  auto bytes = readFile(file, StoreByteLimit + 1);
  if (!bytes || bytes->size() > StoreByteLimit) return std::nullopt;
  auto value = parseJSON(std::span<const std::uint8_t>(*bytes));
  if (!value || !value->is_object()) return std::nullopt;
  return value;
}

bool hasExpectedKind(const Setting& setting, const Dictionary& value) {
  return setting.kind() == SettingKind::String ? value.is_string() : isNumber(value);
}

}  // namespace

Dictionary settingsFromStored(const Dictionary& stored) {
  Dictionary result = defaultSettings();
  for (const Setting& setting : Settings) {
    const Dictionary* value = member(stored, setting.key);
    if (value && hasExpectedKind(setting, *value)) result[std::string(setting.key)] = *value;
  }
  if (const Dictionary* custom = member(stored, "custom"); custom && isWellFormedCustom(*custom))
    result["custom"] = *custom;
  return result;
}

}  // namespace ltr

std::optional<fs::path> LTRSettingsStore::storePath(const ltr::Bundle& bundle) {
  try {
    if (!ltr::isSafeIdentifier(bundle.identifier)) return std::nullopt;
    auto config = ltr::configFolder();
    if (!config) return std::nullopt;
    fs::path folder = *config / "lumitrace";
    if (!bundle.isMain) folder /= "modules";
    return folder / (bundle.identifier + ".json");
  } catch (...) {
    return std::nullopt;
  }
}

ltr::Dictionary LTRSettingsStore::defaultsForBundle(const ltr::Bundle& bundle) {
  try {
    auto file = storePath(bundle);
    auto stored = file ? ltr::readStore(*file) : std::nullopt;
    const ltr::Dictionary* exhibition = stored ? ltr::member(*stored, "Exhibition") : nullptr;
    return ltr::settingsFromStored(exhibition ? *exhibition : ltr::Dictionary::object());
  } catch (...) {
    return ltr::defaultSettings();
  }
}

void LTRSettingsStore::save(const ltr::Dictionary& settings, const ltr::Bundle& bundle) {
  try {
    auto file = storePath(bundle);
    if (!file) return;
    // Other members of the file are not ours to drop; a broken file is replaced.
    ltr::Dictionary whole = ltr::readStore(*file).value_or(ltr::Dictionary::object());
    whole["Exhibition"] = settings;
    // Throws on a string that is not UTF-8: then nothing is written at all.
    std::string text = whole.dump(2) + "\n";
    if (!ltr::makePrivateFolders(file->parent_path())) return;
    ltr::replaceFileDurably(*file, text);
  } catch (...) {
    // Saving reports nothing; the old file stays as it was.
  }
}
