// Shows.json, GameKeys.json and Careers.json from arbitrary bytes, through the
// real readers, beside a small valid archive. The first byte picks the file.
#include <cstdint>
#include <string_view>

#include "collection/archive.hpp"
#include "collection/careers.hpp"
#include "support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto dir = [] {
    auto d = ltr::fuzz::scratch() / "catalogues";
    ltr::fuzz::writeSmallCollection(d);
    return d;
  }();
  if (size < 1) return 0;
  static const char* files[] = {"Shows.json", "GameKeys.json", "Careers.json"};
  const char* file = files[data[0] % 3];
  ltr::fuzz::writeSmallCollection(dir);
  ltr::fuzz::write(dir / file, std::span(data + 1, size - 1));

  auto archive = LTRArchive::initWithDirectory(dir);
  if (!archive) return 0;
  for (const auto& show : archive->shows())
    for (const auto& g : show["games"])
      if (!archive->gameAt(g.get<std::uint64_t>())) {
        // A show may name a game whose record is bad; that is not a finding.
      }
  auto ids = ltr::Dictionary::array({"a", "c", "x", "b"});
  for (auto i : archive->indicesForIDs(ids))
    if (i >= archive->count()) __builtin_trap();
  if (auto careers = archive->careers()) {
    for (const auto* row : careers->matching("zoe 999")) (void)row;
    for (const auto* row : careers->matching("")) (void)careers->careerForKey((*row)["key"].get<std::string>());
  }
  return 0;
}
