#include "settings/show.hpp"

#include <unicode/uchar.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <array>
#include <bit>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/table.hpp"

using ltr::Dictionary;

namespace {

constexpr std::size_t MaxShowBytes = 3 * 1024 * 1024;
constexpr std::size_t MaxNameUnits = 80;  // UTF-16 code units
constexpr std::size_t MaxIDs = 100000;
constexpr std::size_t MaxIDLength = 96;

constexpr std::array<bool, 256> IDAlphabet = [] {
  std::array<bool, 256> table{};
  for (unsigned char c :
       std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-_0123456789"))
    table[c] = true;
  return table;
}();

// White space and line breaks as trimmed from a name's ends.
bool isBlank(UChar32 c) {
  switch (u_charType(c)) {
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return true;
    default:
      return (c >= 0x09 && c <= 0x0D) || c == 0x85;
  }
}

// At most 80 UTF-16 code units, not blank once trimmed, no Cc or Cf anywhere.
bool isValidName(const std::string& name) {
  // A code unit takes at most three UTF-8 bytes, so a longer text is too long.
  if (name.size() > 3 * MaxNameUnits) return false;
  const auto* text = reinterpret_cast<const std::uint8_t*>(name.data());
  const auto length = static_cast<std::int32_t>(name.size());
  std::size_t units = 0;
  bool visible = false;
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(text, i, length, c);
    if (c < 0) return false;
    units += U16_LENGTH(c);
    if (units > MaxNameUnits) return false;
    auto type = u_charType(c);
    if (type == U_CONTROL_CHAR || type == U_FORMAT_CHAR) return false;
    visible = visible || !isBlank(c);
  }
  return visible;
}

bool isValidID(const Dictionary& id) {
  const auto* text = id.get_ptr<const std::string*>();
  if (!text || text->empty() || text->size() > MaxIDLength) return false;
  for (unsigned char c : *text)
    if (!IDAlphabet[c]) return false;
  return true;
}

// A set of distinct strings in one flat table (open addressing, linear
// probing): one allocation instead of one node per identifier.
class DistinctStrings {
 public:
  explicit DistinctStrings(std::size_t count) : slots_(std::bit_ceil(2 * count + 1)) {}

  // False when an equal string is already in the set.
  bool insert(const std::string& text) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = std::hash<std::string>{}(text)&mask;; i = (i + 1) & mask) {
      if (!slots_[i]) {
        slots_[i] = &text;
        return true;
      }
      if (*slots_[i] == text) return false;
    }
  }

 private:
  std::vector<const std::string*> slots_;  // never more than half full
};

// 1 to 100,000 well-formed identifiers, no two alike, in one pass.
bool isValidIDList(const Dictionary& ids) {
  if (!ids.is_array() || ids.empty() || ids.size() > MaxIDs) return false;
  DistinctStrings seen(ids.size());
  for (const Dictionary& id : ids) {
    if (!isValidID(id) || !seen.insert(id.get_ref<const std::string&>())) return false;
  }
  return true;
}

// A number that is not a boolean, equal by value to one of the menu's values.
bool isOffered(const Dictionary* value, std::span<const ltr::MenuItem> items) {
  if (!value || !value->is_number()) return false;
  double number = value->get<double>();
  for (const auto& item : items)
    if (number == static_cast<double>(item.value)) return true;
  return false;
}

const ltr::MenuItem* cameraNamed(const Dictionary* value) {
  if (!value || !value->is_string()) return nullptr;
  for (const auto& item : ltr::CameraItems)
    if (value->get_ref<const std::string&>() == item.title) return &item;
  return nullptr;
}

// Adds the presentation's settings to `result`; false when it is malformed.
bool addPresentation(const Dictionary& presentation, Dictionary& result) {
  if (!presentation.is_object()) return false;
  const Dictionary* hold = ltr::member(presentation, "hold");
  const Dictionary* duration = ltr::member(presentation, "duration");
  if (!isOffered(hold, ltr::HoldItems) || !isOffered(duration, ltr::DrawItems)) return false;
  bool flags[4];
  const char* names[4] = {"captions", "shuffle", "minimal", "vary"};
  for (int i = 0; i < 4; ++i) {
    const Dictionary* flag = ltr::member(presentation, names[i]);
    if (!flag || !flag->is_boolean()) return false;
    flags[i] = flag->get<bool>();
  }
  const auto [captions, shuffle, minimal, vary] = flags;
  const ltr::MenuItem* camera = cameraNamed(ltr::member(presentation, "camera"));
  if (!camera) return false;

  result["camera"] = static_cast<std::uint64_t>(camera->value);
  result["hold"] = *hold;
  result["draw"] = *duration;
  result["captions"] = std::int64_t{captions && !minimal ? 1 : 0};
  result["shuffle"] = shuffle;
  // Not varying fixes geometry and look to their first fixed choice: Straight, Neon.
  result["shape"] = std::int64_t{vary ? 0 : 1};
  result["style"] = std::int64_t{vary ? 0 : 1};
  return true;
}

// An ordered object's members live in a vector whose growth copies them
// (their keys are const), which would copy every identifier: room first.
Dictionary objectWithRoom(std::size_t members) {
  Dictionary object = Dictionary::object();
  object.get_ref<Dictionary::object_t&>().reserve(members);
  return object;
}

std::optional<Dictionary> readShow(std::span<const std::uint8_t> data) {
  if (data.empty() || data.size() > MaxShowBytes) return std::nullopt;
  // Members it does not know are ignored however deep they nest; the result
  // is built only from checked strings, so nothing of them is copied.
  auto file = ltr::parseJSON(data, 0);
  if (!file || !file->is_object()) return std::nullopt;
  const std::string* format = ltr::stringMember(*file, "format");
  if (!format || *format != "lumitrace") return std::nullopt;
  const Dictionary* version = ltr::member(*file, "version");
  if (!version || !version->is_number() || version->get<double>() != 1.0) return std::nullopt;
  auto name = file->find("name");
  if (name == file->end() || !name->is_string() ||
      !isValidName(name->get_ref<const std::string&>()))
    return std::nullopt;
  auto ids = file->find("ids");
  if (ids == file->end() || !isValidIDList(*ids)) return std::nullopt;

  Dictionary custom = objectWithRoom(2);
  custom["name"] = std::move(*name);
  custom["ids"] = std::move(*ids);
  Dictionary result = objectWithRoom(9);
  result["custom"] = std::move(custom);
  result["show"] = "custom";
  result["shuffle"] = false;

  const Dictionary* presentation = ltr::member(*file, "presentation");
  if (presentation && !addPresentation(*presentation, result)) return std::nullopt;
  return result;
}

}  // namespace

std::optional<Dictionary> LTRReadShow(std::optional<std::span<const std::uint8_t>> data) {
  if (!data) return std::nullopt;
  try {
    return readShow(*data);
  } catch (...) {
    return std::nullopt;
  }
}
