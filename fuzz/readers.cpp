// The streaming readers against the JSON library's document parser on the
// same bytes. The first byte picks the reader; the rest is its file:
//   0  parseJSON        the same texts accepted, the same document given
//   1  LTRReadShow      \
//   2  Shows.json        | the same result from the bytes as from the
//   3  GameKeys.json     | library's document of them written out plainly
//   4  Careers.json     /  (no repeated member, no white space, no escape
//                          that need not be one)
// A text holding a NUL byte is refused by every reader (the library stops
// there and takes the rest for nothing). The library's ordered document
// inserts members one by one, so large texts are compared through its
// unordered one instead: the same values, members sorted.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "collection/archive.hpp"
#include "collection/careers.hpp"
#include "settings/show.hpp"
#include "support.hpp"

namespace {

using ltr::Dictionary;

constexpr std::size_t SmallText = 100000;

std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

Dictionary readCatalogue(int which, std::string_view text) {
  static const auto dir = [] {
    auto d = ltr::fuzz::scratch() / "readers";
    ltr::fuzz::writeSmallCollection(d);
    return d;
  }();
  static const char* files[] = {"Shows.json", "GameKeys.json", "Careers.json"};
  ltr::fuzz::writeSmallCollection(dir);
  ltr::fuzz::write(dir / files[which], text);
  auto archive = LTRArchive::initWithDirectory(dir);
  if (!archive) return nullptr;
  Dictionary out = Dictionary::array();
  if (which == 0)
    for (const auto& show : archive->shows()) out.push_back(show);
  if (which == 1)
    for (auto i : archive->indicesForIDs(Dictionary::array({"a", "c", "x", "b", "a"})))
      out.push_back(i);
  if (which == 2) {
    auto careers = archive->careers();
    if (!careers) return nullptr;
    for (std::size_t i = 0; i < careers->count(); ++i) out.push_back(careers->entry(i));
    for (auto row : careers->matching("zoe 9")) out.push_back(row);
  }
  return out;
}

// What a reader makes of one file; null when it refuses it.
Dictionary read(int which, std::string_view text) {
  if (which != 1) return readCatalogue(which - 2, text);
  auto show = LTRReadShow(bytesOf(text));
  return show ? *show : nullptr;
}

// The document of `text` by the library, written out plainly, or empty.
std::optional<std::string> libraryText(std::string_view text) {
  if (text.size() < SmallText) {
    auto d = Dictionary::parse(text.begin(), text.end(), nullptr, false);
    if (d.is_discarded()) return std::nullopt;
    return d.dump();
  }
  auto d = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (d.is_discarded()) return std::nullopt;
  return d.dump();
}

// A value written out as `libraryText` writes it.
std::string comparable(const Dictionary& value, std::size_t textSize) {
  if (textSize < SmallText) return value.dump();
  return nlohmann::json::parse(value.dump()).dump();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int which = data[0] % 5;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const bool nul = std::memchr(data + 1, 0, size - 1) != nullptr;
  // Writing a document out recurses once per level: only texts within the
  // readers' depth limit are compared whole.
  const auto limited = ltr::parseJSON(text);
  const auto plain = limited ? libraryText(text) : std::nullopt;
  if (limited && (nul || !plain)) __builtin_trap();  // accepted what the library refuses

  if (which == 0) {
    auto ours = ltr::parseJSON(text, 0);
    if (nul && ours) __builtin_trap();
    if (limited && !ours) __builtin_trap();  // a depth limit only refuses more
    if (plain && comparable(*limited, text.size()) != *plain) __builtin_trap();
    if (!nul && !ours && text.size() < SmallText &&
        !Dictionary::parse(text.begin(), text.end(), nullptr, false).is_discarded())
      __builtin_trap();  // refused what the library accepts
    return 0;
  }
  const Dictionary ours = read(which, text);
  const bool refused = ours.is_null() || (which == 3 && ours.empty());
  if (nul && !refused) __builtin_trap();
  if (!nul && !refused && text.size() < SmallText &&
      Dictionary::parse(text.begin(), text.end(), nullptr, false).is_discarded())
    __builtin_trap();  // took what the library cannot parse
  if (!plain) return 0;
  // The size limits count the bytes as they are, which writing out changes.
  if (plain->size() > 1000000 || text.size() > 1000000) return 0;
  if (comparable(ours, text.size()) != comparable(read(which, *plain), text.size()))
    __builtin_trap();
  return 0;
}
