#include "base/dictionary.hpp"

#include <cmath>
#include <limits>

namespace ltr {

namespace {

// Whether some array or object opens deeper than `maxDepth`. Only brackets
// outside strings count; a text that does not balance fails the parse anyway.
bool nestsTooDeep(std::string_view text, int maxDepth) {
  int depth = 0;
  bool inString = false, escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > maxDepth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

}  // namespace

std::optional<Dictionary> parseJSON(std::string_view text, int maxDepth) {
  if (maxDepth > 0 && nestsTooDeep(text, maxDepth)) return std::nullopt;
  Dictionary value = Dictionary::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::optional<Dictionary> parseJSON(std::span<const std::uint8_t> bytes, int maxDepth) {
  return parseJSON(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                   maxDepth);
}

const Dictionary* member(const Dictionary& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<double> numberValue(const Dictionary& value) {
  if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
  if (value.is_number()) return value.get<double>();
  return std::nullopt;
}

std::optional<double> numberValue(const Dictionary& object, std::string_view key) {
  const Dictionary* v = member(object, key);
  return v ? numberValue(*v) : std::nullopt;
}

std::optional<bool> boolValue(const Dictionary& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() != 0;
  if (value.is_number_integer()) return value.get<std::int64_t>() != 0;
  if (value.is_number_float()) return value.get<double>() != 0.0;  // NaN reads as true, as non-zero
  return std::nullopt;
}

std::optional<bool> boolValue(const Dictionary& object, std::string_view key) {
  const Dictionary* v = member(object, key);
  return v ? boolValue(*v) : std::nullopt;
}

bool isNumber(const Dictionary& value) { return value.is_number() || value.is_boolean(); }

std::optional<std::int64_t> integerValue(const Dictionary& value) {
  constexpr auto lo = std::numeric_limits<std::int64_t>::min();
  constexpr auto hi = std::numeric_limits<std::int64_t>::max();
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_number_unsigned()) {
    auto u = value.get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(hi) ? hi : static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) {
    double d = value.get<double>();
    if (std::isnan(d)) return 0;
    if (d <= -9223372036854775808.0) return lo;
    if (d >= 9223372036854775808.0) return hi;
    return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

std::optional<std::int64_t> integerValue(const Dictionary& object, std::string_view key) {
  const Dictionary* v = member(object, key);
  return v ? integerValue(*v) : std::nullopt;
}

const std::string* stringMember(const Dictionary& object, std::string_view key) {
  const Dictionary* v = member(object, key);
  return v && v->is_string() ? v->get_ptr<const std::string*>() : nullptr;
}

}  // namespace ltr
