// Opening an archive from arbitrary bytes and decoding every game.
#include <cstdint>

#include "collection/archive.hpp"
#include "support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto dir = [] {
    auto d = ltr::fuzz::scratch() / "archive";
    std::filesystem::create_directories(d);
    ltr::fuzz::write(d / "Shows.json", R"({"shows":[]})");
    return d;
  }();
  ltr::fuzz::write(dir / "Games.ltr", std::span(data, size));
  auto archive = LTRArchive::initWithDirectory(dir);
  if (!archive) return 0;
  for (std::uint64_t i = 0; i < archive->count() + 2 && i < 100000; ++i) {
    auto game = archive->gameAt(i);
    if (game && (game->moves().size() % 4 != 0 || !game->info().is_object())) __builtin_trap();
  }
  return 0;
}
