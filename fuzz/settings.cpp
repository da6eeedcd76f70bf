// Loading stored settings from an arbitrary file, and saving them back.
#include <cstdint>
#include <cstdlib>

#include "settings/store.hpp"
#include "support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Runs once per process, on the first input, so XDG_CONFIG_HOME already points into the scratch
  // folder when storePath is first called.
  static const ltr::Bundle bundle = [] {
    ::setenv("XDG_CONFIG_HOME", (ltr::fuzz::scratch() / "config").c_str(), 1);
    return ltr::Bundle{"org.lumitrace.Fuzz", {}, false};
  }();
  static const auto file = *LTRSettingsStore::storePath(bundle);
  std::filesystem::create_directories(file.parent_path());
  ltr::fuzz::write(file, std::span(data, size));
  auto loaded = LTRSettingsStore::defaultsForBundle(bundle);
  if (!loaded.is_object() || !loaded.contains("show")) __builtin_trap();
  LTRSettingsStore::save(loaded, bundle);
  // Compares with the first load, not with the raw input: whatever loading made of those bytes
  // must survive a save and a reload unchanged.
  if (LTRSettingsStore::defaultsForBundle(bundle) != loaded) __builtin_trap();
  return 0;
}
