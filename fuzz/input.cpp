// Bytes of any kind as a game file: compressed or not, UTF-16 or not, the
// reader of game files must end with text or a reason, never crash or hang;
// text that passes the checks untouched must come out exactly as it went in.
#include <cstdint>
#include <cstdio>
#include <string>

#include "input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::FILE* in = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
  if (!in) return 0;
  std::string text, error;
  bool ok = ltr::pack::readText(
      in, [&](std::string_view t) { text += t; }, error);
  std::fclose(in);
  if (!ok && error.empty()) __builtin_trap();
  // Plain text (no magic number, no byte-order mark, no zero byte) is passed on as it is.
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  bool plain = bytes.find('\0') == std::string_view::npos && bytes[0] != '\x1F' &&
               bytes[0] != '\xFF' && bytes[0] != '\xFE' && bytes[0] != '\xFD' &&
               bytes[0] != '\x28' && bytes[0] != 'B';
  if (ok && plain && text != bytes) __builtin_trap();
  return 0;
}
