// PGN text of any shape through the reader and the packer: no crash, and
// every game it packs must replay into trails and carry a readable record.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string_view>

#include "artwork/path.hpp"
#include "base/dictionary.hpp"
#include "packer.hpp"
#include "pgn.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::size_t chunk = data[0] % 64 + 1;  // the reader must not care how bytes arrive
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::ostringstream log;
  ltr::pack::Packer packer(log);
  packer.beginFile("fuzz.pgn", {"s", "u", "l"});
  ltr::pack::PgnReader reader(packer);
  for (std::size_t at = 0; at < text.size(); at += chunk) reader.feed(text.substr(at, chunk));
  reader.finish();

  const auto& records = packer.records();
  std::uint64_t start = 0;
  for (std::uint64_t end : packer.ends()) {
    const std::uint8_t* r = records.data() + start;
    std::uint32_t n = r[0] | r[1] << 8 | r[2] << 16 | static_cast<std::uint32_t>(r[3]) << 24;
    if (n < 1 || n > ltr::pack::MaxPlies || 4 + 4ull * n >= end - start) __builtin_trap();
    LTRPath path = LTRMakePath(r + 4, n, 3, 10.0f);
    if (path.count == 0) __builtin_trap();
    std::free(path.segments);
    auto info = ltr::parseJSON(std::span(r + 4 + 4 * n, end - start - 4 - 4 * n));
    if (!info || !info->is_object()) __builtin_trap();
    start = end;
  }
  return 0;
}
