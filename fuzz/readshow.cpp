// The show file reader on arbitrary bytes.
#include <cstdint>

#include "settings/show.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto show = LTRReadShow(std::span(data, size));
  if (show && (!show->is_object() || (*show)["show"] != "custom")) __builtin_trap();
  return 0;
}
