// Shows.json, GameKeys.json and Careers.json from arbitrary bytes, through the
// real readers, beside a small valid archive. The first byte picks the file.
#include <cstdint>
#include <string_view>

#include "collection/archive.hpp"
#include "collection/careers.hpp"
#include "support.hpp"

// Each input replaces one catalogue of a valid collection, then the archive is opened and its
// shows, identifier lookups and careers are checked, trapping on a game index outside the archive
// or a career key that cannot be found again. An archive that refuses to open ends the run without
// a trap.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto dir = [] {
    auto d = ltr::fuzz::scratch() / "catalogues";
    ltr::fuzz::writeSmallCollection(d);
    return d;
  }();
  if (size < 1) return 0;
  static const char* files[] = {"Shows.json", "GameKeys.json", "Careers.json"};
  // A first byte of 5 gives 5 % 3 = 2, Careers.json.
  const char* file = files[data[0] % 3];
  // The previous run left arbitrary bytes in one of these files, so all are restored first;
  // otherwise a result would depend on earlier inputs.
  ltr::fuzz::writeSmallCollection(dir);
  ltr::fuzz::write(dir / file, std::span(data + 1, size - 1));

  auto archive = LTRArchive::initWithDirectory(dir);
  if (!archive) return 0;
  // What opened holds only games of the archive.
  auto inArchive = [&](const ltr::Dictionary* games) {
    // An empty list fails as well, so a show or career without games traps.
    if (!games || !games->is_array() || games->empty()) return false;
    for (const auto& g : *games) {
      auto index = ltr::integerValue(g);  // 2.5 counts as game 2
      if (!g.is_number() || !index || *index < 0 ||
          static_cast<std::uint64_t>(*index) >= archive->count())
        return false;
    }
    return true;
  };
  for (const auto& show : archive->shows())
    if (!ltr::stringMember(show, "key") || !inArchive(ltr::member(show, "games"))) __builtin_trap();
  auto ids = ltr::Dictionary::array({"a", "c", "x", "b"});
  for (auto i : archive->indicesForIDs(ids))
    if (i >= archive->count()) __builtin_trap();
  if (auto careers = archive->careers()) {
    for (std::size_t i = 0; i < careers->count(); ++i) {
      const ltr::Dictionary& row = careers->entry(i);
      const std::string* key = ltr::stringMember(row, "key");
      if (!key || !key->starts_with("career/") || !inArchive(ltr::member(row, "games")))
        __builtin_trap();
      // Keys are compared, not rows, so landing on another row with the same key passes.
      const ltr::Dictionary* found = careers->careerForKey(*key);
      if (!found || *ltr::stringMember(*found, "key") != *key) __builtin_trap();
    }
    if (careers->matching("").size() != careers->count()) __builtin_trap();
    for (std::size_t row : careers->matching("zoe 999"))
      if (row >= careers->count()) __builtin_trap();
  }
  return 0;
}
