// Opening an archive from arbitrary bytes and decoding every game. A game
// that decodes has whole move words, 1 to 4096 of them, and its information
// carries the six required strings; decoding twice gives the same game.
#include <algorithm>
#include <cstdint>

#include "base/limits.hpp"
#include "collection/archive.hpp"
#include "support.hpp"

namespace {

bool wellFormed(const LTRGame& game) {
  static const char* required[] = {"id", "players", "event", "source", "url", "license"};
  if (game.moves().size() % 4 != 0 || game.moves().empty() ||
      game.moves().size() > 4 * ltr::MaxPlies)
    return false;
  for (const char* key : required)
    if (!ltr::stringMember(game.info(), key)) return false;
  return true;
}

}  // namespace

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
  if (archive->count() == 0 || 12 + 4 * archive->count() > size) __builtin_trap();
  for (std::uint64_t i = 0; i < archive->count() + 2 && i < 100000; ++i) {
    auto game = archive->gameAt(i);
    if (i >= archive->count() && game) __builtin_trap();
    if (!game) continue;
    auto again = archive->gameAt(i);
    if (!wellFormed(*game) || !again || !std::ranges::equal(again->moves(), game->moves()) ||
        again->info() != game->info())
      __builtin_trap();
  }
  return 0;
}
