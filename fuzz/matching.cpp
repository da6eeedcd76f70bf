// Career search with arbitrary queries, invalid UTF-8 included.
#include <cstdint>
#include <string_view>

#include "collection/careers.hpp"
#include "support.hpp"

// Each input is one query against a careers list loaded once and kept between runs; the rows
// returned must be in range and strictly ascending.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto careers = [] {
    auto d = ltr::fuzz::scratch() / "matching";
    ltr::fuzz::writeSmallCollection(d);
    return LTRCareers::initWithDirectory(d, 3);
  }();
  if (!careers) __builtin_trap();
  auto rows = careers->matching(std::string_view(reinterpret_cast<const char*>(data), size));
  if (rows.size() > careers->count()) __builtin_trap();
  // Strict order also rules out repeats: rows 2, 2 trap just as 3, 2 do.
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i] >= careers->count() || (i > 0 && rows[i] <= rows[i - 1])) __builtin_trap();
  return 0;
}
