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

#include "base/json.hpp"
#include "base/limits.hpp"
#include "base/utf8.hpp"
#include "settings/table.hpp"

using ltr::Dictionary;

namespace {

using ltr::MaxIDLength;
using ltr::MaxShowBytes;
using ltr::MaxShowIDs;
using ltr::MaxShowNameUnits;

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

// No two of `ids` alike, in one pass.
bool areDistinct(const Dictionary& ids) {
  DistinctStrings seen(ids.size());
  for (const Dictionary& id : ids)
    if (!seen.insert(id.get_ref<const std::string&>())) return false;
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

// A scalar member as the document would hold it; an array or object, read
// past, stands as an empty array: no rule of a show file takes one there.
bool readMember(ltr::JSONReader& reader, Dictionary& into) {
  const ltr::JSONToken token = reader.next();
  switch (token) {
    case ltr::JSONToken::String:
      into = std::string(reader.text());
      return true;
    case ltr::JSONToken::Unsigned:
      into = reader.unsignedValue();
      return true;
    case ltr::JSONToken::Integer:
      into = reader.integerValue();
      return true;
    case ltr::JSONToken::Real:
      into = reader.realValue();
      return true;
    case ltr::JSONToken::True:
    case ltr::JSONToken::False:
      into = token == ltr::JSONToken::True;
      return true;
    case ltr::JSONToken::Null:
      into = nullptr;
      return true;
    default:
      into = Dictionary::array();
      return reader.skip(token);
  }
}

// The identifiers as they stream in, checked one by one; `ids` stays null
// when the array breaks a rule (the rest of it is read past).
bool readIDs(ltr::JSONReader& reader, Dictionary& ids) {
  ids = nullptr;
  ltr::JSONToken token = reader.next();
  if (token != ltr::JSONToken::BeginArray) return reader.skip(token);
  Dictionary list = Dictionary::array();
  bool valid = true;
  while ((token = reader.next()) != ltr::JSONToken::EndArray) {
    if (valid && token == ltr::JSONToken::String && list.size() < MaxShowIDs &&
        ltr::isIdentifier(reader.text())) {
      list.push_back(std::string(reader.text()));
    } else {
      valid = false;
      if (!reader.skip(token)) return false;
    }
  }
  if (valid && !list.empty()) ids = std::move(list);
  return true;
}

// The members of the presentation object that its rules name; a repeated
// member counts with its last value, as in a parsed document.
bool readPresentation(ltr::JSONReader& reader, Dictionary& presentation) {
  presentation = Dictionary::object();
  for (ltr::JSONToken token; (token = reader.next()) != ltr::JSONToken::EndObject;) {
    if (token != ltr::JSONToken::Key) return false;
    const std::string key(reader.text());
    if (key == "hold" || key == "duration" || key == "captions" || key == "shuffle" ||
        key == "minimal" || key == "vary" || key == "camera") {
      if (!readMember(reader, presentation[key])) return false;
    } else if (!reader.skip(reader.next())) {
      return false;
    }
  }
  return true;
}

// The show file read in one pass: members it does not know are read past
// however deep they nest, and only what its rules name is kept.
std::optional<Dictionary> readShow(std::span<const std::uint8_t> data) {
  if (data.empty() || data.size() > MaxShowBytes) return std::nullopt;
  ltr::JSONReader reader(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  if (reader.next() != ltr::JSONToken::BeginObject) return std::nullopt;
  Dictionary format, version, name, ids, presentation;
  bool hasIDs = false, hasPresentation = false;
  for (ltr::JSONToken token; (token = reader.next()) != ltr::JSONToken::EndObject;) {
    if (token != ltr::JSONToken::Key) return std::nullopt;
    const std::string_view key = reader.text();
    bool read;
    if (key == "format") {
      read = readMember(reader, format);
    } else if (key == "version") {
      read = readMember(reader, version);
    } else if (key == "name") {
      read = readMember(reader, name);
    } else if (key == "ids") {
      read = readIDs(reader, ids);
      hasIDs = true;
    } else if (key == "presentation") {
      token = reader.next();
      hasPresentation = true;
      read = token == ltr::JSONToken::BeginObject ? readPresentation(reader, presentation)
                                                  : (presentation = nullptr, reader.skip(token));
    } else {
      read = reader.skip(reader.next());
    }
    if (!read) return std::nullopt;
  }
  if (reader.next() != ltr::JSONToken::End) return std::nullopt;

  if (!format.is_string() || format.get_ref<const std::string&>() != "lumitrace")
    return std::nullopt;
  if (!version.is_number() || version.get<double>() != 1.0) return std::nullopt;
  if (!name.is_string() || ltr::showNameProblem(name.get_ref<const std::string&>()))
    return std::nullopt;
  if (!hasIDs || ids.is_null() || !areDistinct(ids)) return std::nullopt;

  Dictionary custom = objectWithRoom(2);
  custom["name"] = std::move(name);
  custom["ids"] = std::move(ids);
  Dictionary result = objectWithRoom(9);
  result["custom"] = std::move(custom);
  result["show"] = "custom";
  result["shuffle"] = false;
  if (hasPresentation && !addPresentation(presentation, result)) return std::nullopt;
  return result;
}

}  // namespace

bool ltr::isIdentifier(std::string_view text) {
  if (text.empty() || text.size() > MaxIDLength) return false;
  for (unsigned char c : text)
    if (!IDAlphabet[c]) return false;
  return true;
}

std::optional<std::string> ltr::showNameProblem(std::string_view name) {
  // Faults are named in this order when a name has several.
  if (!isUTF8(name)) return "the name is not UTF-8 text";
  const std::string tooLong =
      "the name is longer than " + std::to_string(MaxShowNameUnits) + " characters";
  // A code unit takes at most three UTF-8 bytes, so a longer text is too long.
  if (name.size() > 3 * MaxShowNameUnits) return tooLong;
  const auto* text = reinterpret_cast<const std::uint8_t*>(name.data());
  const auto length = static_cast<std::int32_t>(name.size());
  std::size_t units = 0;
  bool control = false, visible = false;
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(text, i, length, c);
    units += U16_LENGTH(c);
    auto type = u_charType(c);
    control = control || type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
    visible = visible || !isBlank(c);
  }
  if (units > MaxShowNameUnits) return tooLong;
  if (control) return "the name holds a control or format character";
  if (!visible) return "the name is empty";
  return std::nullopt;
}

std::optional<Dictionary> LTRReadShow(std::optional<std::span<const std::uint8_t>> data) {
  if (!data) return std::nullopt;
  try {
    return readShow(*data);
  } catch (...) {
    return std::nullopt;
  }
}
