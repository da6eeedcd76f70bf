#include "base/dictionary.hpp"

#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/json.hpp"

namespace ltr {

namespace {

// Members in the order of their first appearance, each with the value of its
// last, as the library's own parser leaves them; found in one pass, where the
// library's ordered insert would search the members one by one.
void mergeRepeatedKeys(Dictionary::object_t& members) {
  const std::size_t n = members.size();
  const auto* m = members.data();  // the map's own [] looks keys up
  bool repeated = false;
  if (n <= 16) {
    for (std::size_t i = 1; i < n && !repeated; ++i)
      for (std::size_t j = 0; j < i && !repeated; ++j) repeated = m[i].first == m[j].first;
  } else {
    std::unordered_set<std::string_view> seen;
    seen.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
      if (!seen.insert(m[i].first).second) {
        repeated = true;
        break;
      }
  }
  if (!repeated) return;
  Dictionary::object_t merged;
  merged.reserve(n);
  std::unordered_map<std::string_view, std::size_t> at;
  for (auto& [key, value] : members) {
    auto [found, fresh] = at.try_emplace(key, merged.size());
    if (fresh)
      merged.emplace_back(key, std::move(value));
    else
      merged.data()[found->second].second = std::move(value);
  }
  members = std::move(merged);
}

// The value of one scalar token.
Dictionary scalar(const JSONReader& reader, JSONToken token) {
  switch (token) {
    case JSONToken::String:
      return std::string(reader.text());
    case JSONToken::Unsigned:
      return reader.unsignedValue();
    case JSONToken::Integer:
      return reader.integerValue();
    case JSONToken::Real:
      return reader.realValue();
    case JSONToken::True:
      return true;
    case JSONToken::False:
      return false;
    default:
      return nullptr;
  }
}

}  // namespace

std::optional<Dictionary> parseJSON(std::string_view text, int maxDepth) try {
  JSONReader reader(text, maxDepth > 0 ? static_cast<std::size_t>(maxDepth) : 0);
  struct Open {
    Dictionary value;
    std::string key;  // of the member whose value comes next
  };
  std::vector<Open> open;
  Dictionary done;
  for (;;) {
    const JSONToken token = reader.next();
    Dictionary value;
    switch (token) {
      case JSONToken::Error:
        return std::nullopt;
      case JSONToken::End:
        return done;
      case JSONToken::BeginObject:
      case JSONToken::BeginArray:
        open.push_back(
            {token == JSONToken::BeginObject ? Dictionary::object() : Dictionary::array(), {}});
        continue;
      case JSONToken::Key:
        open.back().key.assign(reader.text());
        continue;
      case JSONToken::EndObject:
        mergeRepeatedKeys(open.back().value.get_ref<Dictionary::object_t&>());
        [[fallthrough]];
      case JSONToken::EndArray:
        value = std::move(open.back().value);
        open.pop_back();
        break;
      default:
        value = scalar(reader, token);
        break;
    }
    if (open.empty()) {
      done = std::move(value);
    } else if (Dictionary& parent = open.back().value; parent.is_array()) {
      parent.get_ref<Dictionary::array_t&>().push_back(std::move(value));
    } else {
      parent.get_ref<Dictionary::object_t&>().emplace_back(std::move(open.back().key),
                                                           std::move(value));
    }
  }
} catch (const std::exception&) {
  return std::nullopt;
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

bool isNumber(const Dictionary& value) {
  return value.is_number() || value.is_boolean();
}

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
